/*
 * Turns the command line into an Options record or a single error text, and supplies the help
 * text. parse_options walks the arguments once, lets value options take the argument after them,
 * and checks combinations only when the walk is over, so a flag may come before or after the one
 * it depends on. It stops at the first problem, and the caller must look at error before using the
 * options, which may be half filled.
 */
#include "shell/options.h"

#include <cstdlib>

namespace est {

// The list is kept by hand beside parse_options: a new option needs a line here and a branch
// there.
std::string usage_text() {
    return "Usage: zoze1vod [options]\n"
           "\n"
           "  --dir DIR             working folder with the tables (default: current folder)\n"
           "  --init DIR            create a new working folder DIR and stop\n"
           "  --demo                with --init: fill it with a demo shop's items\n"
           "  --receitas            with --init: a bakery whose main use is recipes\n"
           "  --headless            run on an in-memory screen fed by --keys\n"
           "  --keys FILE           key script for --headless (see README)\n"
           "  --screens FILE        write the screen to FILE each time input is awaited\n"
           "  --window              show the screens in a desktop window, not the terminal\n"
           "  --today DATE[THH:MM]  fix the clock (YYYY-MM-DD), for tests and demos\n"
           "  --run NAME            after start-up go straight to menu function NAME\n"
           "  --set-password N      set the standard password of entry N (1-5)\n"
           "  --version             print the version and stop\n"
           "  --help                print this text and stop\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions p;
    Options& o = p.options;
    // Returns a copy of the result with the message set, so a check can end the parse in one
    // statement.
    auto fail = [&](std::string msg) {
        p.error = std::move(msg);
        return p;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index past the value, so that it is not read as an option. The
        // value is taken as it stands: "--dir --demo" names a folder "--demo".
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this flag, so an unknown option later on still gives an error.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--receitas") {
            o.receitas = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--dir" || a == "--init" || a == "--keys" || a == "--screens" ||
                   a == "--today" || a == "--run" || a == "--set-password") {
            if (!value(v)) return fail("option " + a + " needs a value");
            if (a == "--dir") {
                o.dir = v;
            } else if (a == "--init") {
                o.init_dir = v;
            } else if (a == "--keys") {
                o.keys = v;
            } else if (a == "--screens") {
                o.screens = v;
            } else if (a == "--run") {
                o.run_function = v;
            } else if (a == "--today") {
                o.today = base::DateTime::parse_iso(v);
                if (!o.today)
                    return fail("--today wants YYYY-MM-DD or YYYY-MM-DDTHH:MM, not '" + v + "'");
            } else {
                // Exactly one character from '1' to '5' passes, so "05" and "12" are refused. '3'
                // - '0' then stores 3, and 0 stays free to mean that the option was not given.
                if (v.size() != 1 || v[0] < '1' || v[0] > '5')
                    return fail("--set-password wants an entry number from 1 to 5, not '" + v +
                                "'");
                o.set_password = v[0] - '0';
            }
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    if ((o.demo || o.receitas) && o.init_dir.empty())
        return fail("--demo and --receitas go with --init DIR");
    if (!o.keys.empty() && !o.headless) return fail("--keys goes with --headless");
    if (o.headless && o.keys.empty()) return fail("--headless needs --keys FILE");
    if (o.headless && o.window) return fail("--window and --headless exclude each other");
    return p;
}

}  // namespace est
