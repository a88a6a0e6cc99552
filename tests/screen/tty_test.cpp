// The tty driver for real: the demo program runs in a tmux pane, keys go in
// with send-keys, and the pane is read back with capture-pane. Every wait
// polls the pane until the expected text shows, for at most 15 seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class TmuxPane {
  public:
    // One tmux server per test, on a socket of its own.
    TmuxPane()
        : socket_("zzscreen-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    ~TmuxPane() { run(tmux() + " kill-server 2>/dev/null"); }

    bool start(const std::string& command, int cols, int rows) {
        std::string cmd = tmux() + " -f /dev/null new-session -d -s demo -x " +
                          std::to_string(cols) + " -y " + std::to_string(rows) + " " +
                          quote(command) + " 2>&1";
        std::string out = run(cmd);
        if (!out.empty()) ADD_FAILURE() << out;
        return out.empty();
    }
    std::string capture() { return run(tmux() + " capture-pane -p -t demo 2>/dev/null"); }
    std::string display(const std::string& format) {
        std::string s =
            run(tmux() + " display-message -p -t demo " + quote(format) + " 2>/dev/null");
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    void keys(const std::string& args) { run(tmux() + " send-keys -t demo " + args); }
    void literal(const std::string& text) { run(tmux() + " send-keys -t demo -l " + quote(text)); }
    void resize(int cols, int rows) {
        run(tmux() + " resize-window -t demo -x " + std::to_string(cols) + " -y " +
            std::to_string(rows));
    }
    // Polls the pane until `text` shows; false after the time limit.
    bool wait_for(const std::string& text, std::string* pane = nullptr) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string last;
        while (std::chrono::steady_clock::now() < until) {
            last = capture();
            if (last.find(text) != std::string::npos) {
                if (pane) *pane = last;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "waited for \"" << text << "\"; the pane shows:\n" << last;
        return false;
    }

  private:
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string socket_;
};

// The set-up installs tmux (tools/debian-packages.txt): without it these
// tests fail rather than pass unrun.
bool have_tmux() {
    return run("command -v tmux").find("tmux") != std::string::npos;
}
constexpr const char* kNoTmux = "tmux is not installed: run tools/setup.sh packages";

std::string demo_command(const std::string& pidfile, const std::string& mode = "") {
    // After the demo ends, its status and the terminal's line mode show in
    // the pane ("MODE=line" when restored, "MODE=raw" when left raw), which
    // stays open a little.
    return "env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + quote(ZZ_TTY_DEMO) + " " + quote(pidfile) + " " +
           mode +
           "; echo EXIT=$?; if stty -a | grep -q -e -icanon; then echo MODE=raw; else echo "
           "MODE=line; fi; sleep 20";
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/zz_tty_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(Tty, TypesPromptsAndFormInARealTerminal) {
    ASSERT_TRUE(have_tmux()) << kNoTmux;
    TempDir dir;
    TmuxPane pane;
    ASSERT_TRUE(pane.start(demo_command((dir.path / "pid").string()), 170, 60));
    ASSERT_TRUE(pane.wait_for("* DEMONSTRACAO DO TERMINAL *"));
    EXPECT_TRUE(pane.wait_for("Nome ......."));
    // The main window's caption is the terminal's title.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pane.display("#{pane_title}") != "Sistema Voravora do Ridudiv" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pane.display("#{pane_title}"), "Sistema Voravora do Ridudiv");

    // Accented text goes in as UTF-8 and comes back; Ctrl-C is an ordinary key.
    pane.literal("José");
    pane.keys("C-c " + quote("C-\\") + " C-z Enter");
    ASSERT_TRUE(pane.wait_for("Preco ......"));
    pane.literal("12,5");
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Confirma (S/N)"));
    pane.literal("x");
    ASSERT_TRUE(pane.wait_for("Digite S ou N"));
    pane.literal("s");
    ASSERT_TRUE(pane.wait_for("Nome: [José] Preco: [12,50] Resposta: [S]"));

    // The form: Tab to the second button, Enter presses it.
    ASSERT_TRUE(pane.wait_for("Escolha um botao:"));
    std::string shown;
    ASSERT_TRUE(pane.wait_for("Primeiro", &shown));
    EXPECT_NE(shown.find("\u250c"), std::string::npos);  // drawn with box lines
    pane.keys("Tab Enter");
    ASSERT_TRUE(pane.wait_for("Formulario: 2"));

    // A terminal smaller than the screen pans and says how large it should be.
    pane.resize(80, 24);
    ASSERT_TRUE(pane.wait_for("aumente para 161x55", &shown));
    EXPECT_NE(shown.find("Tecle <enter>"), std::string::npos);  // the cursor's line stays in sight
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("EXIT=0"));
}

TEST(Tty, MouseClickAndHoverInAForm) {
    ASSERT_TRUE(have_tmux()) << kNoTmux;
    TempDir dir;
    TmuxPane pane;
    ASSERT_TRUE(pane.start(demo_command((dir.path / "pid").string()), 170, 60));
    ASSERT_TRUE(pane.wait_for("Nome ......."));
    pane.keys("Enter Enter s");
    std::string shown;
    // The button itself, not the caption drawn before it.
    ASSERT_TRUE(pane.wait_for("Segundo", &shown));
    // Find the second button on the pane and point at it, then click it.
    int row = -1, col = -1, r = 0;
    size_t start = 0;
    while (start < shown.size()) {
        size_t end = shown.find('\n', start);
        std::string line =
            shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t at = line.find("Segundo");
        if (at != std::string::npos) {
            row = r;
            // Columns count characters; the line holds UTF-8 box lines before the button.
            std::string before = line.substr(0, at);
            col = 0;
            for (unsigned char c : before)
                if ((c & 0xc0) != 0x80) ++col;
        }
        ++r;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ASSERT_GE(row, 0);
    // X10 mouse reports (as tmux sends to a program that asked for them):
    // ESC [ M, then button + 32, column + 33, row + 33.
    auto report = [](int button, int x, int y) {
        std::string s = "\033[M";
        s += static_cast<char>(button + 32);
        s += static_cast<char>(x + 33);
        s += static_cast<char>(y + 33);
        return s;
    };
    pane.literal(report(35, col + 1, row));  // motion, no button
    ASSERT_TRUE(pane.wait_for("Sobre: Segundo"));
    pane.literal(report(0, col + 1, row) + report(3, col + 1, row));  // press, release
    ASSERT_TRUE(pane.wait_for("Formulario: 2"));
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("EXIT=0"));
}

TEST(Tty, HangUpEndsCleanlyAndRestoresTheTerminal) {
    ASSERT_TRUE(have_tmux()) << kNoTmux;
    TempDir dir;
    TmuxPane pane;
    std::string pidfile = (dir.path / "pid").string();
    ASSERT_TRUE(pane.start(demo_command(pidfile), 170, 60));
    ASSERT_TRUE(pane.wait_for("Nome ......."));
    std::string pid;
    std::ifstream(pidfile) >> pid;
    ASSERT_FALSE(pid.empty());
    pane.literal("abc");
    run("kill -HUP " + pid);
    std::string shown;
    ASSERT_TRUE(pane.wait_for("EXIT=129"));
    ASSERT_TRUE(pane.wait_for("MODE=", &shown));
    // Back on the normal screen in line mode: the demo's screen is gone.
    EXPECT_EQ(shown.find("DEMONSTRACAO"), std::string::npos);
    EXPECT_NE(shown.find("MODE=line"), std::string::npos);
}

TEST(Tty, CrashRestoresTheTerminal) {
    ASSERT_TRUE(have_tmux()) << kNoTmux;
    TempDir dir;
    TmuxPane pane;
    ASSERT_TRUE(pane.start(demo_command((dir.path / "pid").string(), "abort"), 170, 60));
    ASSERT_TRUE(pane.wait_for("Nome ......."));
    pane.keys("Enter");
    std::string shown;
    ASSERT_TRUE(pane.wait_for("EXIT=134"));
    ASSERT_TRUE(pane.wait_for("MODE=", &shown));
    EXPECT_EQ(shown.find("DEMONSTRACAO"), std::string::npos);
    EXPECT_NE(shown.find("MODE=line"), std::string::npos);
}

// The program itself on the real driver: a working folder whose INDECODI
// is missing, the reindex from start-up, the menu, and out.
TEST(Tty, TheProgramReindexesAFolderAndEnds) {
    ASSERT_TRUE(have_tmux()) << kNoTmux;
    TempDir dir;
    const std::string folder = (dir.path / "loja").string();
    ASSERT_EQ(
        run(quote(ZZ_PROGRAM) + " --init " + quote(folder) + " --demo >/dev/null 2>&1; echo $?"),
        "0\n");
    const std::filesystem::path index = std::filesystem::path(folder) / "INDECODI.ZIX";
    ASSERT_TRUE(std::filesystem::remove(index));
    TmuxPane pane;
    // Its own single-instance folder: a copy of the program running elsewhere
    // on this machine must not make it refuse to start.
    ASSERT_TRUE(pane.start("env XDG_RUNTIME_DIR=" + quote(dir.path.string()) +
                               " LANG=C.UTF-8 LC_ALL=C.UTF-8 " + quote(ZZ_PROGRAM) + " --dir " +
                               quote(folder) +
                               " --today 2026-12-22 --run indexest; echo EXIT=$?; "
                               "sleep 20",
                           170, 60));
    ASSERT_TRUE(pane.wait_for("A V I S O"));  // last month's rollover not done
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("* INDEXACAO DE ARQUIVO *"));
    ASSERT_TRUE(pane.wait_for("Deseja executar esta rotina agora (S/N)"));
    pane.literal("s");
    ASSERT_TRUE(pane.wait_for("Os arquivos foram reindexados."));
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Reindexação de Arquivos"));  // the main menu
    pane.keys("Escape");
    ASSERT_TRUE(pane.wait_for("Tecle <enter> p/ entrar no programa, S p/ sair"));
    pane.literal("S");
    ASSERT_TRUE(pane.wait_for("EXIT=0"));
    const std::string tables = quote(folder + "/ESTOQUE.DBF");
    std::string indexes;
    for (const char* name :
         {"INDECODI", "INDECODB", "INDENOME", "INDEFORN", "INDEGRUC", "INDEGRUN"})
        indexes += " " + quote(folder + "/" + name + ".ZIX");
    EXPECT_EQ(run(quote(ZZ_XBASE) + " check " + tables + indexes + " 2>&1").substr(0, 3), "ok:");
}

}  // namespace
