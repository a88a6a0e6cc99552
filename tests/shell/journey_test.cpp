// Journeys through the program shell on a headless terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "run_fixture.h"
#include "shell/functions.h"
#include "shell/menu_table.h"
#include "shell/zoze1vod.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;

namespace {
// Runs the program's main loop until the script is used up; true when it
// left by itself.
bool run_until_done(Run& run) {
    try {
        zoze1vod(run);
        return true;
    } catch (const screen::InputEnded&) {
        return false;
    }
}
}  // namespace

TEST(ShellJourney, EntryScreenAndLeavingWithLowerCaseS) {
    TestFolder f;
    auto run = make_run(f.dir(), "s");
    EXPECT_TRUE(run_until_done(*run));
    // the control file is made only on the way into the menu
    EXPECT_FALSE(std::filesystem::exists(f.file("ES122026.DBF")));
}

TEST(ShellJourney, EnterCreatesTheMonthsControlFileWithTheAlert) {
    TestFolder f;
    auto run = make_run(f.dir(), "{ENTER}");
    EXPECT_FALSE(run_until_done(*run));
    EXPECT_TRUE(std::filesystem::exists(f.file("ES122026.DBF")));
    EXPECT_EQ(run->state.esarquivo, "ES122026");
    std::string s = screen_text(*run);
    EXPECT_NE(s.find("            A V I S O            "), std::string::npos) << s;
    EXPECT_NE(s.find("Ainda não foi feito o remanejamento"), std::string::npos);
    // the second way in finds the file: the alert with the X
    auto again = make_run(f.dir(), "{ENTER}");
    EXPECT_FALSE(run_until_done(*again));
    EXPECT_NE(screen_text(*again).find("A V I S O    X"), std::string::npos);
}

#include <sys/wait.h>

#include <fstream>

#include "base/cp1252.h"
#include "recipes/recipes.h"
#include "run/tables.h"
#include "shell/instance.h"
#include "shell/menu.h"
#include "shell/profile.h"

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the zoze1vod program headless on `dir`; returns its exit status.
int run_program(const std::string& dir, const std::string& keys, const std::string& screens,
                const std::vector<std::string>& extra = {}) {
    std::string keyfile = dir + "/keys.txt";
    std::ofstream(keyfile) << keys;
    std::string cmd = std::string(ZZ_BINARY_DIR) + "/zoze1vod --dir '" + dir +
                      "' --headless --keys '" + keyfile + "' --screens '" + screens +
                      "' --today 2026-12-22T09:00";
    for (const auto& e : extra) cmd += " " + e;
    int st = std::system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void set_instance_dir(TestFolder& f, const std::string& d) {
    ProfileLoad l = load_profile(f.file(kProfileFile));
    ASSERT_TRUE(l.profile) << l.error;
    l.profile->instance_dir = d;
    ASSERT_EQ(save_profile(f.file(kProfileFile), *l.profile), "");
}
}  // namespace

TEST(ShellJourney, ASecondCopyIsRefusedWithTheMessageBox) {
    TestFolder f;
    std::string inst = (f.dir() / "inst").string();
    std::filesystem::create_directories(inst);
    set_instance_dir(f, inst);
    std::string screens = f.file("screens.txt");
    // alone: the entry screen, then "s" leaves
    EXPECT_EQ(run_program(f.dir().string(), "s", screens), 0);
    {
        InstanceLock first(inst);  // another copy runs
        ASSERT_EQ(first.count(), 1);
        EXPECT_EQ(run_program(f.dir().string(), "{ENTER}", screens), 3);
    }
    std::string s = slurp(screens);
    EXPECT_NE(s.find("Voravora do Ridudiv"), std::string::npos);
    EXPECT_NE(s.find("O programa Voravora do Ridudiv já está sendo"), std::string::npos) << s;
    EXPECT_NE(s.find("Verifique se está minimizado na tela."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(f.file("ES122026.DBF")));  // no data touched
}

// A single-instance folder that cannot be used (missing, or a plain file)
// stops the start before the entry screen, with the reason on stderr.
TEST(ShellJourney, UnusableSingleInstanceFolderStopsTheStart) {
    TestFolder f;
    std::ofstream(f.file("plain")) << "x";
    for (const std::string& inst : {f.file("missing"), f.file("plain")}) {
        set_instance_dir(f, inst);
        std::string screens = f.file("screens.txt");
        std::filesystem::remove(screens);
        std::string keyfile = f.file("keys.txt");
        std::ofstream(keyfile) << "s";
        std::string err = f.file("stderr.txt");
        std::string cmd = std::string(ZZ_BINARY_DIR) + "/zoze1vod --dir '" + f.dir().string() +
                          "' --headless --keys '" + keyfile + "' --screens '" + screens +
                          "' --today 2026-12-22T09:00 >/dev/null 2>'" + err + "'";
        int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << inst;
        EXPECT_NE(slurp(err).find("a trava de execução única não pode ser usada"), std::string::npos)
            << slurp(err);
        EXPECT_EQ(slurp(screens).find("Tecle"), std::string::npos);  // no entry screen
    }
}

TEST(ShellJourney, RunOptionGoesStraightIntoAMenuFunctionThroughItsGate) {
    TestFolder f;
    // a copy of the program the user runs meanwhile must not count as a second copy
    std::string inst = (f.dir() / "inst").string();
    std::filesystem::create_directories(inst);
    set_instance_dir(f, inst);
    std::string screens = f.file("screens.txt");
    // --run GRNOVASEN: the gate of entry 5 asks the standard password first
    int st = run_program(f.dir().string(), "{ENTER}" + f.password(5) + "N", screens,
                         {"--run", "GRNOVASEN"});
    EXPECT_EQ(st, 4);  // waits for more keys at the end
    std::string s = slurp(screens);
    EXPECT_NE(s.find("A C E S S O    R E S T R I T O"), std::string::npos);
    EXPECT_NE(s.find("* DEFINICAO DE SENHAS *"), std::string::npos) << s;
}

TEST(ShellJourney, MenuHoverHighlightsTheButtonUnderTheMouse) {
    TestFolder f;
    // the last button of the menu (never the one highlighted at the start);
    // a long caption wraps, so its cell is found by its first line (the
    // caption less its last words)
    std::string last;
    for (const MenuEntry& e : menu_entries())
        if (*e.group) last = e.caption;
    ASSERT_FALSE(last.empty());
    auto probe = make_run(f.dir(), "");
    try {
        main_menu(*probe);
    } catch (const screen::InputEnded&) {
    }
    int row = -1, col = -1;
    auto& t = est::testing::headless(*probe);
    for (std::string caption = last; row < 0 && caption.find(' ') != std::string::npos;
         caption.erase(caption.rfind(' ')))
        for (int rr = 0; rr < t.screen().rows() && row < 0; ++rr) {
            auto c = t.row(rr).find(caption + "  ");
            if (c != std::string::npos) {
                row = rr;
                col = static_cast<int>(base::from_utf8(t.row(rr).substr(0, c)).size()) + 2;
            }
        }
    ASSERT_GE(row, 0) << screen_text(*probe);
    EXPECT_NE(t.attr(row, col).bg, screen::Color::Yellow);
    auto h = make_run(f.dir(), "{HOVER " + std::to_string(row) + "," + std::to_string(col) + "}");
    try {
        main_menu(*h);
    } catch (const screen::InputEnded&) {
    }
    EXPECT_EQ(est::testing::headless(*h).attr(row, col).bg, screen::Color::Yellow);
}

namespace {
// The caption of the menu button drawn in the focus colour after `keys`
// ("" when none is), and whether any other is.
std::string menu_focus_after(TestFolder& f, const std::string& keys) {
    auto run = make_run(f.dir(), keys);
    try {
        main_menu(*run);
    } catch (const screen::InputEnded&) {
    }
    auto& t = est::testing::headless(*run);
    std::string focused;
    std::vector<std::string> captions;
    for (const MenuEntry& e : menu_entries()) captions.push_back(e.caption);
    captions.push_back("Sair");
    for (const std::string& full : captions) {
        // a long caption wraps: found by its first line
        bool found = false;
        for (std::string caption = full; !found; caption.erase(caption.rfind(' '))) {
            for (int r = 0; r < t.screen().rows() && !found; ++r) {
                // the caption, or its first line, followed by the button's blanks
                const std::string line = t.row(r);
                auto c = line.find(caption + "  ");
                if (c == std::string::npos) continue;
                found = true;
                const int col = static_cast<int>(base::from_utf8(line.substr(0, c)).size());
                if (t.attr(r, col).bg == screen::Color::Blue)
                    focused += (focused.empty() ? "" : " + ") + full;
            }
            if (caption.find(' ') == std::string::npos) break;
        }
        EXPECT_TRUE(found) << full;
    }
    return focused;
}
}  // namespace

// The button with the focus is marked as in the other pop-ups, and the
// arrows move over the screen: Up and Down within a column, Left and Right
// to the nearest button of the column beside.
TEST(ShellJourney, MenuMarksTheFocusAndTheArrowsMoveAcrossTheColumns) {
    TestFolder f;
    const struct {
        const char* keys;
        const char* focused;
    } cases[] = {
        {"", "Cadastrar item de Estoque"},
        {"{UP}", "Cadastrar item de Estoque"},
        {"{DOWN}{DOWN}",
         "Registrar Entrada /Sa\xc3\xad"
         "da de Estoque"},
        {"{RIGHT}{RIGHT}", "Imprimir Relat\xc3\xb3rio de Estoque"},
        {"{RIGHT}{RIGHT}{RIGHT}", "Imprimir Relat\xc3\xb3rio de Estoque"},
        {"{RIGHT}{RIGHT}{DOWN}", "Imprimir Lista de Pre\xc3\xa7os"},
        {"{DOWN}{RIGHT}", "Verificar Rela\xc3\xa7\xc3\xa3o de Estoque na tela"},
        {"{RIGHT}{RIGHT}{DOWN}{LEFT}", "Verificar Rela\xc3\xa7\xc3\xa3o de Estoque na tela"},
        {"{RIGHT}{DOWN}{DOWN}",
         "Configura\xc3\xa7\xc3\xb5"
         "es / Prefer\xc3\xaa"
         "ncias"},
        {"{RIGHT}{LEFT}", "Cadastrar item de Estoque"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(menu_focus_after(f, c.keys), c.focused);
    }
}

TEST(ShellJourney, F9ShowsTheSupportScreenAndTheEntryPromptGoesOn) {
    TestFolder f;
    auto r = make_run(f.dir(), "{F9}");
    try {
        zoze1vod(*r);
    } catch (const screen::InputEnded&) {
    }
    std::string s = screen_text(*r);
    EXPECT_NE(s.find("SUPORTE TÉCNICO PARA ESTE SISTEMA:"), std::string::npos) << s;
    EXPECT_NE(s.find("1) E-mail: suporte@exemplo.com.br"), std::string::npos);
    auto back = make_run(f.dir(), "{F9}{ENTER}s");
    EXPECT_TRUE(run_until_done(*back));
}

TEST(ShellJourney, ReceitasExitStepRecalculatesOnlyAfterChangesAndExportsEvenOnN) {
    TestFolder f(true, true);
    // no change during the run: CONFIREC read, nothing recalculated or exported
    auto quiet = make_run(f.dir(), "s");
    EXPECT_TRUE(run_until_done(*quiet));
    EXPECT_EQ(quiet->state.qualpriorcalculo, "F");
    {
        auto t = open_table(*quiet, kItensest);
        EXPECT_EQ(*t->record_count(), 0u);
    }
    // recalcreceita "P" (the demo's setting) answered N: the export still runs
    auto changed = make_run(f.dir(), "N");
    changed->state.haatualizacao = "Sim";
    exit_step(*changed);
    {
        auto t = open_table(*changed, kItensest);
        EXPECT_GT(*t->record_count(), 50u);
        auto rec = open_table(*changed, kReceitas);
        ASSERT_TRUE(rec->go_top());
        EXPECT_TRUE(rec->get_datetime("RDATA").empty());  // not recalculated
    }
    // answered S: recalculated
    auto yes = make_run(f.dir(), "S{ENTER}");
    yes->state.haatualizacao = "Sim";
    exit_step(*yes);
    auto rec = open_table(*yes, kReceitas);
    ASSERT_TRUE(rec->go_top());
    EXPECT_FALSE(rec->get_datetime("RDATA").empty());
    EXPECT_GT(rec->get_decimal("RCUST").sign(), 0);
}

// The recipes settings are read on leaving in the Receitas mode only: with
// CONFIREC missing, that mode reports the missing file and the others
// report nothing.
TEST(ShellJourney, OutsideReceitasModeConfirecIsNeverOpened) {
    for (bool receitas : {false, true}) {
        SCOPED_TRACE(receitas);
        TestFolder f(true, receitas);
        std::filesystem::remove(f.file("CONFIREC.DBF"));
        est::testing::RunOptions o;
        o.install_erros = false;
        auto r = make_run(f.dir(), "", o);
        r->state.haatualizacao = "Sim";
        std::vector<ErrorReport> reports;
        r->erros = [&](const ErrorReport& e) {
            reports.push_back(e);
            return Outcome::End;
        };
        bool ended = false;
        try {
            exit_step(*r);
        } catch (const ProgramEnd&) {
            ended = true;
        }
        EXPECT_EQ(ended, receitas);
        if (!receitas) {
            EXPECT_TRUE(reports.empty()) << reports[0].operation;
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].number, kErrMissingFile);
        EXPECT_NE(reports[0].operation.find("CONFIREC"), std::string::npos) << reports[0].operation;
    }
}

// After a power cut the start lists what it set right before the entry
// screen: here the last demo item's registration, whose record never
// reached the disk (the table ends one record short).
TEST(ShellJourney, TheStartListsWhatAPowerCutLeftAndGoesOn) {
    TestFolder f;
    const std::string path = f.file("ESTOQUE.DBF");
    std::string code;
    {
        auto t = xbase::Table::open(xbase::default_env(), path);
        ASSERT_TRUE(t);
        const uint32_t n = *(*t)->record_count();
        ASSERT_TRUE((*t)->go_to(n));
        code = std::to_string((*t)->get_int("ECODI"));
        const uint64_t end = (*t)->header().record_offset(n);
        t->reset();
        std::filesystem::resize_file(path, end);
    }
    // Enter after the list goes on to the entry screen, where s leaves.
    std::ostringstream shown;
    auto r = make_run(f.dir(), "{ENTER}s", {}, &shown);
    EXPECT_TRUE(run_until_done(*r));
    const std::string s = shown.str();
    EXPECT_NE(s.find("O sistema foi interrompido (queda de energia?) e corrigiu:"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("Item " + code +
                     ": o cadastro não chegou ao disco (queda de energia); cadastre-o novamente."),
              std::string::npos)
        << s;
    // The next start has nothing to tell.
    std::ostringstream later;
    auto again = make_run(f.dir(), "s", {}, &later);
    EXPECT_TRUE(run_until_done(*again));
    EXPECT_EQ(later.str().find("queda de energia"), std::string::npos) << later.str();
}
