/*
 * Turns a command line into one action and an exit status. run_program parses the options and
 * takes the first request that matches, in a fixed order: help, version, a new working folder, a
 * password change, backup work, a folder check. Each of these returns before the instance lock or
 * a terminal is set up. Without such a request it loads the profile, takes the lock, builds the
 * Run, attaches one terminal (key script, window or tty) and adds the printers, and then hands
 * control to zoze1vod. A ProgramEnd or InputEnded thrown from there is turned into the exit status
 * here.
 */
#include "shell/app.h"

#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "backup/backup.h"
#include "base/cp1252.h"
#include "run/folder.h"
#include "run/mensagens.h"
#include "run/run.h"
#include "screen/headless.h"
#include "screen/tty.h"
#if ZZ_HAVE_WINDOW
#include "screen/qt/window_terminal.h"
#endif
#include "shell/init.h"
#include "shell/instance.h"
#include "shell/options.h"
#include "shell/password_hash.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

namespace est {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<base::Clock> make_clock(const Options& o) {
    if (o.today) return base::make_fixed_clock(*o.today);
    return base::make_system_clock();
}

// One line from standard input, not echoed when it is a terminal.
std::string read_secret(const char* prompt) {
    // Piped input gets neither a prompt nor a change of terminal settings, so a script can feed
    // the two answers as two plain lines.
    bool tty = ::isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &old);
        // The copy keeps the other terminal flags as they were; the untouched original is what
        // gets put back after the read.
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed either, so the cursor is still on the prompt's line.
        std::cerr << "\n";
    }
    // getline drops the "\n" but not the "\r" of a CRLF line, which would otherwise become part of
    // the password. At the end of input the line is simply empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asks twice, checks, and saves only when both checks have passed, so a refused password leaves
// the profile file as it was. Status 2 means the profile did not load; 1 means the entries differ,
// have the wrong form, or could not be saved.
int set_password(const Options& o) {
    std::string path = (fs::path(o.dir.empty() ? "." : o.dir) / kProfileFile).string();
    ProfileLoad l = load_profile(path);
    if (!l.profile) {
        std::cerr << "zoze1vod: " << l.error << "\n";
        return 2;
    }
    // Both entries are put in capitals before they are compared and hashed, so "abc" and "ABC"
    // count as the same password. Code that checks a typed password against this hash has to do
    // the same.
    std::string a = base::upper_ascii(read_secret(msg::pergunta_senha_nova().c_str()));
    std::string b = base::upper_ascii(read_secret(msg::pergunta_senha_de_novo().c_str()));
    if (a != b) {
        std::cerr << "zoze1vod: " << msg::senhas_diferem() << "\n";
        return 1;
    }
    if (!is_standard_password_form(a)) {
        std::cerr << "zoze1vod: " << msg::forma_da_senha() << "\n";
        return 1;
    }
    Profile p = *l.profile;
    // The option counts from 1, and 0 means it was not given (run_program tests that), so a value
    // of 1 writes element 0.
    p.senha_padrao[o.set_password - 1] = hash_password(a);
    std::string err = save_profile(path, p);
    if (!err.empty()) {
        std::cerr << "zoze1vod: " << err << "\n";
        return 1;
    }
    std::cerr << msg::senha_trocada(o.set_password);
    return 0;
}

// --backup, --verify, --restore: command-line work on a folder or an
// archive, for a nightly job as much as for a person at the terminal.
int backup_command(const Options& o) {
    // Declared before the Env that is built on it, so it is destroyed after it.
    const std::unique_ptr<base::Clock> clock = make_clock(o);
    const std::unique_ptr<xbase::Env> files = xbase::make_posix_env(*clock);
    xbase::Env& env = *files;
    if (!o.backup_dir.empty()) {
        const base::DateTime now = clock->now();
        std::string to = o.backup_to;
        if (to.empty()) {
            // 5 March 2024 at 14:07:09 gives "estoque-20240305-140709.zip". The zero padding makes
            // names sort by time; the 27 characters and the end mark fit in the 40.
            char name[40];
            std::snprintf(name, sizeof name, "estoque-%04d%02d%02d-%02d%02d%02d.zip",
                          now.date.year(), now.date.month(), now.date.day(), now.hour, now.minute,
                          now.second);
            to = name;
        }
        backup::BackupOptions bo;
        bo.taken_at = now.iso();
        // Progress is written only when standard error is a terminal, so a nightly job's log does
        // not collect it. The closing summary goes to standard output either way.
        bo.progress_tty = ::isatty(STDERR_FILENO);
        bo.progress = bo.progress_tty ? &std::cerr : nullptr;
        backup::BackupSummary sum;
        std::string err = backup::backup_folder(env, o.backup_dir, to, bo, &sum);
        if (!err.empty()) {
            std::cerr << "zoze1vod: " << msg::backup_falhou(to, err) << "\n";
            return 1;
        }
        std::cout << msg::backup_gravado(to, sum.files, sum.bytes, sum.locked_ms);
        return 0;
    }
    if (!o.verify_file.empty()) {
        backup::BackupSummary sum;
        std::string err = backup::verify_archive(env, o.verify_file, &sum);
        if (!err.empty()) {
            std::cerr << "zoze1vod: " << msg::arquivo_nao_integro(err) << "\n";
            return 1;
        }
        std::cout << msg::arquivo_integro(o.verify_file, sum.files, sum.bytes);
        return 0;
    }
    // No test is needed here: run_program calls this only when one of the three requests is
    // present, and the other two have returned by now.
    std::string err = backup::restore_archive(env, o.restore_file, o.restore_dir, std::cout);
    if (!err.empty()) {
        std::cerr << "zoze1vod: " << err << "\n";
        return 1;
    }
    return 0;
}

// --conferir: the working folder checked by its declaration, a line a file;
// status 1 when a table is damaged or missing.
int check_folder_command(const Options& o) {
    const std::unique_ptr<base::Clock> clock = make_clock(o);
    const std::unique_ptr<xbase::Env> files = xbase::make_posix_env(*clock);
    // The age of a per-run file is the file system's: the real clock's,
    // whatever --today says.
    auto c = folder::check_folder(*files, o.check_dir, static_cast<int64_t>(std::time(nullptr)));
    if (!c) {
        std::cerr << "zoze1vod: " << msg::conferencia_falhou(o.check_dir, msg::falha(c.status()))
                  << "\n";
        return 1;
    }
    // Entries are listed before the status is decided, so a folder with a damaged table still gets
    // its full list and summary. Status 1 also covers a check that could not be carried out.
    for (const folder::FolderEntry& e : c->entries) std::cout << msg::conferencia(e);
    std::cout << msg::conferencia_resumo(o.check_dir, *c);
    return c->ok() ? 0 : 1;
}

}  // namespace

// Splits the profile's printers in two: an entry with a folder becomes a file printer carrying its
// own offset, while an entry without one only records a label offset under its name. If two such
// entries share a name, the later offset replaces the earlier.
std::unique_ptr<print::Printers> make_printers(const Profile& p, const fs::path& dir,
                                               bool use_cups) {
    std::vector<print::FilePrinter> files;
    std::map<std::string, print::LabelOffset> offsets;
    // Goes through whole thousandths of a millimetre: 2.5 mm is 2500 units, which gives 2.5.
    auto mm = [](const base::Decimal& d) { return static_cast<double>(d.scaled_units(3)) / 1000; };
    for (const PrinterSetting& s : p.printers) {
        print::LabelOffset off{mm(s.offset_x_mm), mm(s.offset_y_mm)};
        std::string name = base::to_utf8(s.name);
        if (s.folder.empty()) {
            offsets[name] = off;
            continue;
        }
        print::FilePrinter f;
        f.name = name;
        f.root = dir.string();
        f.folder = base::to_utf8(s.folder);
        // PDF is the fallback, so an empty or unknown format ends there too.
        f.format = s.format == "grid"   ? print::JobFormat::Grid
                   : s.format == "xlsx" ? print::JobFormat::Xlsx
                   : s.format == "csv"  ? print::JobFormat::Csv
                                        : print::JobFormat::Pdf;
        f.paper = print::paper_named(s.paper);
        // An empty name marks a paper that was not found; A4 takes its place.
        if (f.paper.name.empty()) f.paper = print::a4();
        f.offset = off;
        // Must be read before the push_back: the list is empty only for the first file printer,
        // which becomes the default. Entries without a folder that come earlier do not count.
        f.is_default = files.empty();
        files.push_back(std::move(f));
    }
    return std::make_unique<print::Printers>(std::move(files), std::move(offsets), use_cups);
}

// The order of the tests is the precedence of the options: --help given along with a backup
// request only prints the help.
int run_program(const std::vector<std::string>& args, const std::string& build_commit) {
    ParsedOptions parsed = parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "zoze1vod: " << parsed.error << "\n" << msg::dica_ajuda() << "\n";
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::cout << usage_text();
        return 0;
    }
    if (o.version) {
        std::cout << version_text(build_commit);
        return 0;
    }
    if (!o.init_dir.empty()) {
        InitOptions io;
        io.demo = o.demo;
        io.receitas = o.receitas;
        // A Run of the new folder only for its Env: the one seam for files.
        Run boot(o.init_dir, make_clock(o));
        std::string err = init_working_folder(*boot.env, o.init_dir, io, std::cout);
        if (!err.empty()) {
            std::cerr << "zoze1vod: " << err << "\n";
            return 1;
        }
        return 0;
    }
    // These return before the instance lock below is taken, so the one-copy test does not apply to
    // them.
    if (o.set_password != 0) return set_password(o);
    if (!o.backup_dir.empty() || !o.verify_file.empty() || !o.restore_file.empty())
        return backup_command(o);
    if (!o.check_dir.empty()) return check_folder_command(o);

    fs::path dir = o.dir.empty() ? fs::path(".") : fs::path(o.dir);
    ProfileLoad l = load_profile((dir / kProfileFile).string());
    if (!l.profile) {
        std::cerr << "zoze1vod: " << l.error << "\n";
        return 2;
    }
    const Profile& profile = *l.profile;
    // A second copy on this machine is refused before anything is touched. A
    // lock folder that cannot be used stops the start: running on would turn
    // the one-copy guard off without a word.
    InstanceLock instance(profile.instance_dir);
    // The lock object is declared before the Run, so it outlives it and is still there when
    // isexerunning looks at it further down.
    if (!instance.error().empty()) {
        std::cerr << "zoze1vod: "
                  << msg::instancia_inutilizavel(instance.error(), (dir / kProfileFile).string())
                  << "\n";
        return 2;
    }

    Run run(dir, make_clock(o));
    std::ofstream screens;
    if (o.headless) {
        if (!o.screens.empty()) {
            screens.open(o.screens, std::ios::binary | std::ios::trunc);
            if (!screens) {
                std::cerr << "zoze1vod: " << msg::screens_nao_gravavel(o.screens) << "\n";
                return 2;
            }
        }
        auto t =
            screen::HeadlessTerminal::from_file(o.keys, o.screens.empty() ? nullptr : &screens);
        if (!t) {
            // A key script's own faults (a key name it does not know ...) are
            // for the test's writer, who reads the detail.
            const base::Status& st = t.status();
            std::cerr << "zoze1vod: "
                      << (st.code() == base::Code::InvalidArgument
                              ? msg::roteiro_invalido(o.keys, st.detail())
                              : msg::falha(st))
                      << "\n";
            return 2;
        }
        run.attach_terminal(std::move(t).value());
    } else if (o.window) {
#if ZZ_HAVE_WINDOW
        screen::WindowOptions wo;
        wo.pictures = dir;
        wo.icon = "ESTOQUEG.ICO";
        wo.rows = kScreenRows;
        wo.cols = kScreenCols;
        auto t = screen::WindowTerminal::open(wo);
        if (!t) {
            std::cerr << "zoze1vod: " << msg::janela_indisponivel() << "\n";
            return 2;
        }
        run.attach_terminal(std::move(t).value());
#else
        std::cerr << "zoze1vod: " << msg::sem_janela() << "\n";
        return 2;
#endif
    } else {
        // make_tty_terminal refuses this case too; testing it first gives the user a message of
        // its own, apart from an unusable terminal type.
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
            std::cerr << "zoze1vod: " << msg::sem_terminal() << "\n";
            return 2;
        }
        auto t = screen::make_tty_terminal();
        if (!t) {
            std::cerr << "zoze1vod: " << msg::terminal_indisponivel() << "\n";
            return 2;
        }
        run.attach_terminal(std::move(t).value());
    }
    run.printers = make_printers(profile, dir, true);
    try {
        // Waits until a terminal is attached because the refusal is a message box. It sits inside
        // the try because input may also end while the box is up.
        if (isexerunning(instance) > 1) {
            run.tela().message_box(
                "Voravora do Ridudiv",
                base::W("O programa Voravora do Ridudiv já está sendo executado! "
                        "Verifique se está minimizado na tela."));
            return kExitAlreadyRunning;
        }
        apply_profile(run, profile);
        zoze1vod(run, o.run_function);
        return 0;
    } catch (const ProgramEnd& e) {
        return e.status;
    } catch (const screen::InputEnded& e) {
        return e.exit_status();
    }
}

}  // namespace est
