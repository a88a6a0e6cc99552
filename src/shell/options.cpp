/*
 * Turns the words of a command line into an Options value, or into one message saying why they
 * were refused. The words are copied into a C argument vector and scanned by getopt_long, and each
 * option found fills its own field; values that can be judged alone are checked at once.
 * Combinations are checked only after the scan, so the order of the options does not matter. The
 * first failure ends the parse, and callers must look at the error before using the options. The
 * help and version texts are also made here, with the function list taken from the menu table.
 */
#include "shell/options.h"

#include <getopt.h>

#include <cstring>

#include "run/mensagens.h"
#include "shell/menu_table.h"

namespace est {

namespace {

// getopt_long's value of each long option; -h is 'h'.
enum Opt : int {
    // The values start at 1000, above every character code, so none can be mistaken for 'h' or for
    // the ':' and '?' that getopt_long returns on errors.
    kDir = 1000,
    kInit,
    kDemo,
    kReceitas,
    kHeadless,
    kKeys,
    kScreens,
    kWindow,
    kToday,
    kRun,
    kSetPassword,
    kBackup,
    kTo,
    kVerify,
    kRestore,
    kCheckFolder,
    kVersion,
};

// The null third field makes getopt_long return the fourth one as its result instead of storing it
// somewhere. The all-zero last row ends the table for getopt_long and for the loops below, which
// stop at a null name.
constexpr option kLong[] = {
    {"dir", required_argument, nullptr, kDir},
    {"init", required_argument, nullptr, kInit},
    {"demo", no_argument, nullptr, kDemo},
    {"receitas", no_argument, nullptr, kReceitas},
    {"headless", no_argument, nullptr, kHeadless},
    {"keys", required_argument, nullptr, kKeys},
    {"screens", required_argument, nullptr, kScreens},
    {"window", no_argument, nullptr, kWindow},
    {"today", required_argument, nullptr, kToday},
    {"run", required_argument, nullptr, kRun},
    {"set-password", required_argument, nullptr, kSetPassword},
    {"backup", required_argument, nullptr, kBackup},
    {"to", required_argument, nullptr, kTo},
    {"verify", required_argument, nullptr, kVerify},
    {"restore", required_argument, nullptr, kRestore},
    {"conferir", required_argument, nullptr, kCheckFolder},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Gives the spelling shown in messages: kDir becomes "--dir", 'h' becomes "-h", and a value not in
// the table is taken as a one-letter option, so 'x' becomes "-x".
std::string option_name(int val) {
    if (val == 'h') return "-h";
    for (const option* o = kLong; o->name; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return "-" + std::string(1, static_cast<char>(val));
}

// How many long options `arg` ("--na" or "--na=v") abbreviates; 1 when it
// names one exactly.
int long_matches(const std::string& arg) {
    // Keeps what stands between "--" and "=": for "--dir=X" the '=' is at position 5, so 3
    // characters are taken from position 2, "dir". The argument must begin with "--".
    std::string name =
        arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    int count = 0;
    for (const option* o = kLong; o->name; ++o) {
        // An exact name wins over longer ones that begin with it: "--to" is an option of its own
        // although "--today" begins the same way. "--ver" matches both "verify" and "version" and
        // gives 2.
        if (name == o->name) return 1;
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) ++count;
    }
    return count;
}

}  // namespace

std::string run_function_list() {
    std::string s;
    for (const MenuEntry& e : menu_entries()) {
        // Captions line up at column 13: an 8-letter name gets 3 spaces after it, and a name of 11
        // letters or more still gets one.
        std::string name = e.function;
        s += "  " + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ') + e.caption +
             "\n";
    }
    return s;
}

std::string version_text(const std::string& build_commit) {
    return msg::versao(ZZ_VERSION, build_commit);
}

std::string usage_text() {
    return msg::ajuda(run_function_list());
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions p;
    Options& o = p.options;
    // The result is a copy of p with the message set; fields filled before the failure are still
    // in it, so only an empty error means the options can be used.
    auto fail = [&](std::string m) {
        p.error = std::move(m);
        return p;
    };
    // getopt_long works on a C argument vector and keeps its place in the C
    // library's optind; optind = 0 starts a fresh scan (a test parses many
    // command lines in one process).
    std::vector<std::string> store;
    store.reserve(args.size() + 1);
    store.push_back("zoze1vod");
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of store, so store must not grow or change from here
    // until the scan is over. getopt_long wants char*, which data() gives on a non-const string.
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(store.size());
    optind = 0;
    // Stops the library from printing its own messages to stderr; errors leave only through
    // p.error.
    opterr = 0;
    // "+": stop at the first word that is not an option (reported below);
    // ":": a missing value is told apart from an unknown option.
    for (;;) {
        const int c = getopt_long(argc, argv.data(), "+:h", kLong, nullptr);
        if (c == -1) break;
        // optarg is null for an option without a value. An empty value, as in "--dir=", ends up
        // the same as the option not being given, because the fields use "" for absent.
        const std::string v = optarg ? optarg : "";
        switch (c) {
            case 'h':
                o.help = true;
                break;
            case kVersion:
                o.version = true;
                break;
            case kDemo:
                o.demo = true;
                break;
            case kReceitas:
                o.receitas = true;
                break;
            case kHeadless:
                o.headless = true;
                break;
            case kWindow:
                o.window = true;
                break;
            case kDir:
                o.dir = v;
                break;
            case kInit:
                o.init_dir = v;
                break;
            case kKeys:
                o.keys = v;
                break;
            case kScreens:
                o.screens = v;
                break;
            case kBackup:
                o.backup_dir = v;
                break;
            case kTo:
                o.backup_to = v;
                break;
            case kVerify:
                o.verify_file = v;
                break;
            case kCheckFolder:
                o.check_dir = v;
                break;
            case kRun:
                // An unknown name is refused here, with the list of valid ones, before anything
                // starts. The name is kept as typed, so later lookups must ignore case as
                // find_menu_entry does.
                if (!find_menu_entry(v)) return fail(msg::run_desconhecida(v, run_function_list()));
                o.run_function = v;
                break;
            case kToday:
                o.today = base::DateTime::parse_iso(v);
                if (!o.today) return fail(msg::today_invalida(v));
                break;
            case kSetPassword:
                // Exactly one digit from 1 to 5 passes, so "05" and "12" are refused; '3' - '0'
                // then gives 3. The field's 0 is left to mean that the option was not given.
                if (v.size() != 1 || v[0] < '1' || v[0] > '5')
                    return fail(msg::set_password_invalida(v));
                o.set_password = v[0] - '0';
                break;
            case kRestore:
                // The archive is the option's value, the folder the next word.
                if (optind >= argc || argv[optind][0] == '-') return fail(msg::restore_sem_pasta());
                o.restore_file = v;
                // Moving optind past the folder makes the scan go on with the word after it.
                // Otherwise the folder would stop the scan as a word that is no option and be
                // reported as an unexpected argument.
                o.restore_dir = argv[optind++];
                break;
            // optopt holds the table value of the option whose value is missing. For --restore the
            // message about the folder is used, since that option needs two words.
            case ':':
                if (optopt == kRestore) return fail(msg::restore_sem_pasta());
                return fail(msg::opcao_sem_valor(option_name(optopt)));
            default: {
                const std::string bad = store[static_cast<size_t>(optind - 1)];
                if (bad.rfind("--", 0) == 0) {
                    const std::string name = bad.substr(0, bad.find('='));
                    // Sorts out why a long option was refused: several names fit the abbreviation,
                    // a value was given to an option that takes none ("--demo=x"), or no name
                    // fits. In the middle case getopt_long leaves the option's value in optopt;
                    // for an unknown name it leaves 0.
                    const int m = long_matches(bad);
                    if (m > 1) return fail(msg::opcao_ambigua(name));
                    if (m == 1 && optopt != 0)
                        return fail(msg::opcao_sem_valor_esperado(
                            optopt == 'h' ? std::string("--help") : option_name(optopt)));
                    return fail(msg::opcao_desconhecida(name));
                }
                return fail(
                    msg::opcao_desconhecida("-" + std::string(1, static_cast<char>(optopt))));
            }
        }
    }
    // The scan ends at the first word that is not an option, so whatever is left starts with a
    // stray word, and that word is named.
    if (optind < argc) return fail(msg::argumento_inesperado(store[static_cast<size_t>(optind)]));
    // From here on the checks concern options that need or exclude one another, which can only be
    // judged once all of them have been read. They also apply when -h or --version was given.
    if ((o.demo || o.receitas) && o.init_dir.empty()) return fail(msg::demo_sem_init());
    if (!o.backup_to.empty() && o.backup_dir.empty()) return fail(msg::to_sem_backup());
    // Each comparison counts as 0 or 1, so the sum is the number of backup, verify, restore and
    // folder-check requests; two or more of them cannot share a run.
    if ((!o.backup_dir.empty()) + (!o.verify_file.empty()) + (!o.restore_file.empty()) +
            (!o.check_dir.empty()) >
        1)
        return fail(msg::um_por_vez());
    // --keys and --headless are accepted only together, and a headless run cannot also ask for a
    // window.
    if (!o.keys.empty() && !o.headless) return fail(msg::keys_sem_headless());
    if (o.headless && o.keys.empty()) return fail(msg::headless_sem_keys());
    if (o.headless && o.window) return fail(msg::janela_e_headless());
    return p;
}

}  // namespace est
