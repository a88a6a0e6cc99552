// Each error number of the error handler provoked for real: a missing
// table, a damaged table, a record lock and an exclusive open held by
// another workstation, a printer queue that is stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cups_scheduler.h"
#include "items/manutencao.h"
#include "print/printout.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "shell/app.h"
#include "shell/confiest.h"
#include "shell/menu.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

using namespace est;
using est::testing::make_run;
using est::testing::RunOptions;
using est::testing::TestFolder;

namespace {
// Runs `body`; returns the screens shown and whether the run ended
// (ProgramEnd), continued to its end, or ran out of keys.
enum class Ending { Ended, Finished, KeysUsedUp };
Ending run(const std::function<void()>& body) {
    try {
        body();
        return Ending::Finished;
    } catch (const ProgramEnd&) {
        return Ending::Ended;
    } catch (const screen::InputEnded&) {
        return Ending::KeysUsedUp;
    }
}
}  // namespace

TEST(ErrosJourney, MissingAndDamagedTablesEndTheProgramWithTheirTexts) {
    TestFolder f;
    std::filesystem::remove(f.file("CONFIEST.DBF"));
    std::ostringstream screens;
    RunOptions no_settings;
    no_settings.load_settings = false;
    auto r = make_run(f.dir(), "{ENTER}", no_settings, &screens);
    EXPECT_EQ(run([&] { zoze1vod(*r); }), Ending::Ended);
    EXPECT_NE(screens.str().find("Erro: Arquivo inexistente: USE CONFIEST.DBF  (1)"),
              std::string::npos)
        << screens.str();
    EXPECT_NE(screens.str().find("Anote e notifique o responsavel. Tecle <enter>"),
              std::string::npos);

    std::ofstream(f.file("CONFIEST.DBF"), std::ios::binary | std::ios::trunc)
        << "not a table at all";
    std::ostringstream screens2;
    auto d = make_run(f.dir(), "{ENTER}", no_settings, &screens2);
    EXPECT_EQ(run([&] { zoze1vod(*d); }), Ending::Ended);
    EXPECT_NE(screens2.str().find("Erro: Arquivo defeituoso: USE CONFIEST.DBF  (15)"),
              std::string::npos)
        << screens2.str();
}

TEST(ErrosJourney, RecordLockHeldElsewhereIsReportedAndTheFunctionGoesOn) {
    TestFolder f;
    // another workstation holds the settings record
    auto other = xbase::Table::open(xbase::default_env(), f.file("CONFIEST.DBF"));
    ASSERT_TRUE(other);
    ASSERT_TRUE((*other)->lock_record(1));
    std::ostringstream screens;
    // the settings screens answered with Enter/their current values, then the lock message
    auto r = make_run(f.dir(),
                      ","
                      "NNNNN"
                      "{ENTER}"
                      "{ENTER}"                       // screen 1: profit alert, pause
                      "{ENTER}{ENTER}{ENTER}{ENTER}"  // screen 2: three answers kept, pause
                      "{ENTER}{ENTER}{ENTER}"         // screen 3: two answers kept, pause
                      "{ENTER}"                       // the record-lock message
                      "{ENTER}",                      // no printout
                      {}, &screens);
    r->retry_ms = 50;
    r->settings.querconfig = "Sim";
    EXPECT_EQ(run([&] { confiest(*r); }), Ending::Finished);
    EXPECT_NE(screens.str().find("Erro: Registro esta sendo usado na rede  (109)"),
              std::string::npos)
        << screens.str();
    EXPECT_NE(screens.str().find("Tente mais tarde. Tecle <enter>"), std::string::npos);
}

// A calculation past the range of exact arithmetic abandons its function:
// the windows it opened close, the handler names the function, and the
// program goes on (nothing the function had not yet written is written).
TEST(ErrosJourney, ACalculationPastExactArithmeticIsReportedAndTheProgramGoesOn) {
    TestFolder f;
    std::ostringstream screens;
    auto r = make_run(f.dir(), "{ENTER}", {}, &screens);
    r->item.yeqtde = base::Decimal::of(7);
    const screen::WindowId under = r->tela().active();
    SystemFunction squares = [](est::Run& run) {
        run.tela().activate(run.janelas.telapadrao);
        base::Decimal v = base::Decimal::of(INT64_MAX);
        v = v * v;  // about 8.5 x 10^37, still in range
        v = v * v;  // past 2^127
        run.item.yeqtde = v;
    };
    EXPECT_EQ(run([&] { run_system_function(*r, squares, "CALCULO"); }), Ending::Finished);
    EXPECT_NE(screens.str().find("Comando causador do erro: CALCULO"), std::string::npos)
        << screens.str();
    EXPECT_NE(screens.str().find("Erro: Valor grande demais para o calculo  (9998)"),
              std::string::npos);
    EXPECT_EQ(r->tela().active(), under);
    EXPECT_EQ(r->item.yeqtde, base::Decimal::of(7));
}

TEST(ErrosJourney, FileHeldExclusivelyCountsNineRetriesThenGoesOnSilently) {
    TestFolder f;
    xbase::TableOptions exclusive;
    exclusive.mode = xbase::OpenMode::Exclusive;
    auto other = xbase::Table::open(xbase::default_env(), f.file("ESMMAAAA.DBF"), exclusive);
    ASSERT_TRUE(other);
    std::ostringstream screens;
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "{ENTER}";
    auto r = make_run(f.dir(), nine, {}, &screens);
    r->retry_ms = 0;
    EXPECT_EQ(run([&] { monthly_control_check(*r); }), Ending::Finished);
    std::string s = screens.str();
    EXPECT_NE(
        s.find("Erro: Arquivo aberto por outro processo, neste ou em outro computador.  (1705)"),
        std::string::npos)
        << s;
    EXPECT_NE(s.find("N. de tentativas restantes: 9"), std::string::npos);
    EXPECT_NE(s.find("N. de tentativas restantes: 1"), std::string::npos);
    EXPECT_EQ(r->state.contaerro, 0);  // the tenth went on silently and reset the count
}

TEST(ErrosJourney, StoppedPrinterIsNotReadyAndRetriedAsTheUserSays) {
    TestFolder f;
    std::ostringstream screens;
    auto r = make_run(f.dir(), "{ENTER}", {}, &screens);
    ProfileLoad l = load_profile(f.file(kProfileFile));
    r->printers = make_printers(*l.profile, f.dir(), true);
    print::Printout out(print::a4());
    out.say(0, 0, "teste");
    // "zzstop" is the private CUPS queue that is stopped and rejects jobs
    EXPECT_EQ(run([&] { r->print_document(out.document(), "zzstop"); }), Ending::KeysUsedUp);
    std::string s = screens.str();
    EXPECT_NE(s.find("Erro: Impressora nao esta pronta  (125)"), std::string::npos) << s;
    EXPECT_NE(s.find("Corrija e tecle <enter>"), std::string::npos);
    // after the key it tried again and met the same stopped queue
    EXPECT_NE(s.find("Impressora nao esta pronta", s.find("Impressora nao esta pronta") + 1),
              std::string::npos);
}

namespace {
// The jobs the private scheduler completed on `queue` since it started.
int completed_jobs(const std::string& queue) {
    std::string cmd = "lpstat -W completed -o " + queue + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(p)) != EOF;) lines += c == '\n';
    ::pclose(p);
    return lines;
}
}  // namespace

// A new item's labels printed from the preview on the spooler's default
// queue, the scheduler stopping while the printer choice is open: the print
// is a printer not ready (125), not a missing file that ends the program;
// the labels stay queued, and after the scheduler is back and the user
// answers, they print once and the queue is removed.
TEST(ErrosJourney, LabelsSurviveAPrintSystemThatStopsAndPrintOnceWhenItIsBack) {
    TestFolder f;
    const std::string kOut = std::string(ZZ_CUPS_DIR) + "/out/zzfile.pdf";
    std::ostringstream screens;
    const std::string card =
        "{ENTER}CAFE NOVO{ENTER}UN{ENTER}{ENTER}1{ENTER}{ENTER}{ENTER}10{ENTER}{ENTER}50{ENTER}"
        "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}2{ENTER}{ENTER}{ENTER}{ENTER}";
    // register 500 with its labels, leave, choose the labels, print from the
    // preview: F12 in the printer choice stops the scheduler, F12 at the
    // error's prompt starts it again
    auto r = make_run(f.dir(),
                      "500{ENTER}" + card + "ss" + "0{ENTER}" + "{DOWN}{ENTER}" + "I{F12}{ENTER}" +
                          "{F12}{ENTER}" + "{ESC}",
                      {}, &screens);
    r->settings.usatributacao = "N";
    r->profile.usavendaatacado = "N";
    r->settings.usaefatd = "S";
    r->settings.usaepeso = r->settings.usaevolu = r->settings.usaecomp = r->settings.usaearea = "N";
    r->settings.qtcasasdec = 3;
    r->settings.opprveneti = "S";
    ProfileLoad l = load_profile(f.file(kProfileFile));
    r->printers = make_printers(*l.profile, f.dir(), true);
    zz_test::SchedulerStopped* stopped = nullptr;
    std::unique_ptr<zz_test::SchedulerStopped> held;
    r->tela().bind(screen::KeyKind::F12, [&] {
        if (!held) {
            held = std::make_unique<zz_test::SchedulerStopped>();
            stopped = held.get();
            EXPECT_TRUE(stopped->stopped());
        } else {
            EXPECT_TRUE(stopped->restart());
            EXPECT_FALSE(std::filesystem::exists(kOut));
        }
    });
    EXPECT_EQ(run([&] { cadasest(*r); }), Ending::Finished) << screens.str();
    const std::string s = screens.str();
    EXPECT_NE(s.find("Erro: Impressora nao esta pronta  (125)"), std::string::npos) << s;
    EXPECT_EQ(s.find("Arquivo inexistente"), std::string::npos) << s;
    EXPECT_TRUE(std::filesystem::exists(kOut));
    EXPECT_EQ(completed_jobs("zzfile"), 1);
    for (const auto& e : std::filesystem::directory_iterator(f.dir())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.size() == 12 && name.rfind("ET", 0) == 0 && name.substr(8) == ".DBF")
            << name << " (the label queue) is left";
    }
}

namespace {
// The machine's files, with another workstation acting just before this
// one puts a new file in place.
class RacingEnv final : public xbase::ForwardingEnv {
  public:
    using ForwardingEnv::ForwardingEnv;
    std::function<void()> before_rename_new;
    base::Status rename_new(const std::string& a, const std::string& b) override {
        if (before_rename_new) std::exchange(before_rename_new, nullptr)();
        return base().rename_new(a, b);
    }
};
}  // namespace

// Workstations starting together in a new month: the one that finds the
// control file made (and even stamped) by another meanwhile keeps that
// file and goes on without an error.
TEST(ErrosJourney, AMonthControlFileMadeMeanwhileElsewhereIsKept) {
    TestFolder f;
    std::ostringstream screens;
    auto r = make_run(f.dir(), "{ENTER}{ENTER}{ENTER}", {}, &screens);
    const std::string name = control_file_name(r->clock->today()) + ".DBF";
    ASSERT_FALSE(std::filesystem::exists(f.file(name)));
    const auto stamp = *base::DateTime::parse_iso("2026-01-02T03:04:05");
    RacingEnv env(*r->env);
    env.before_rename_new = [&] {
        auto tpl = xbase::Table::open(xbase::default_env(), f.file("ESMMAAAA.DBF"));
        ASSERT_TRUE(tpl);
        ASSERT_TRUE((*tpl)->copy_to(f.file(name)));
        auto c = xbase::Table::open(xbase::default_env(), f.file(name));
        ASSERT_TRUE(c);
        ASSERT_TRUE((*c)->go_top());
        if ((*c)->eof()) {
            ASSERT_TRUE((*c)->append_blank());
        }
        ASSERT_TRUE((*c)->set_datetime("REMANEJOU", stamp));
        ASSERT_TRUE((*c)->write());
    };
    r->env = &env;
    EXPECT_NE(run([&] { monthly_control_check(*r); }), Ending::Ended);
    EXPECT_EQ(screens.str().find("Erro:"), std::string::npos) << screens.str();
    auto c = xbase::Table::open(xbase::default_env(), f.file(name));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->go_top());
    ASSERT_FALSE((*c)->eof());
    EXPECT_EQ((*c)->get_datetime("REMANEJOU"), stamp);
    for (const auto& e : std::filesystem::directory_iterator(f.dir()))
        EXPECT_EQ(e.path().filename().string().rfind(name + ".", 0), std::string::npos) << e.path();
}

// A file printer whose folder is a plain file cannot print: the printer-not-
// ready retry, not the end of the program.
TEST(ErrosJourney, FilePrinterWhoseFolderIsAFileIsNotReady) {
    TestFolder f;
    std::ofstream(f.file("impressos.txt")) << "a file";
    std::ostringstream screens;
    auto r = make_run(f.dir(), "{ENTER}", {}, &screens);
    print::FilePrinter fp;
    fp.name = "ARQUIVO";
    fp.folder = f.file("impressos.txt");
    r->printers = std::make_unique<print::Printers>(
        std::vector<print::FilePrinter>{fp}, std::map<std::string, print::LabelOffset>{}, false);
    print::Printout out(print::a4());
    out.say(0, 0, "teste");
    EXPECT_EQ(run([&] { r->print_document(out.document(), "ARQUIVO"); }), Ending::KeysUsedUp);
    std::string s = screens.str();
    EXPECT_NE(s.find("Erro: Impressora nao esta pronta  (125)"), std::string::npos) << s;
    EXPECT_NE(s.find("Impressora nao esta pronta", s.find("Impressora nao esta pronta") + 1),
              std::string::npos);
}
