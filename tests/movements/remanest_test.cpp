// The monthly rollover: its screen, the shift, the stamp, and what a crash
// in the middle leaves for the next run.
#include "movements/remanest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "child_process.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "lock_probe.h"
#include "movements/contaest.h"
#include "movements/ensaiest.h"
#include "movements_fixture.h"

using namespace est;
using namespace est::testing;

namespace {

MonthTotals totals_of(int i) {
    // Distinct and non-zero in every month, with decimals.
    return {Decimal::of(i),     Decimal::of(i + 1), Decimal::of(2 * i), D("0.5"),
            Decimal::of(3 * i), Decimal::of(7),     Decimal::of(4 * i), D("1.25")};
}

// Items 1..n with totals_of(code); every tenth has nothing to move.
std::vector<ItemRow> many(int n) {
    std::vector<ItemRow> rows;
    for (int i = 1; i <= n; ++i) {
        MonthTotals t = i % 10 == 0 ? MonthTotals{} : totals_of(i);
        rows.push_back({i, "ITEM DE TESTE", Decimal::of(100 + i), t});
    }
    return rows;
}

// totals_of(code) after one rollover, worked out by hand: month 0 cleared,
// month 0 -> -1, -1 -> -2, -2 -> -3 (month -3 dropped).
MonthTotals expected_after(int code) {
    if (code % 10 == 0) return MonthTotals{};
    const int i = code;
    return {Decimal::of(0),     Decimal::of(0), Decimal::of(i),     Decimal::of(i + 1),
            Decimal::of(2 * i), D("0.5"),       Decimal::of(3 * i), Decimal::of(7)};
}

uint32_t journal_rows(const TestFolder& f) {
    auto j = xbase::Table::open(xbase::default_env(), f.file(kRemanejo));
    if (!j) return 0;
    return *(*j)->record_count();
}

base::DateTime stamp_of(const TestFolder& f, const std::string& control = "ES122026.DBF") {
    auto t = xbase::Table::open(xbase::default_env(), f.file(control));
    EXPECT_TRUE(t.is_ok());
    if (!t) return {};
    EXPECT_TRUE((*t)->go_top());
    return (*t)->get_datetime("REMANEJOU");
}

void expect_each_shifted_once(const TestFolder& f, int n) {
    std::map<int, Stored> all = stored_all(f);
    for (int code = 1; code <= n; ++code) {
        const Stored& s = all[code];
        ASSERT_TRUE(s.found) << code;
        EXPECT_EQ(s.totals, expected_after(code)) << "item " << code;
        EXPECT_EQ(s.qty, Decimal::of(100 + code)) << "item " << code;
    }
}

struct Fresh {
    Fresh() {
        make_control_file(f);
        auto setup = control_run(f, "");
        add_items(*setup, {{900001,
                            "ITEM DO EXEMPLO",
                            Decimal::of(55),
                            {Decimal::of(10), Decimal::of(1), Decimal::of(20), Decimal::of(2),
                             Decimal::of(30), Decimal::of(3), Decimal::of(40), Decimal::of(4)}}});
    }
    TestFolder f;
};

}  // namespace

TEST(Remanest, ShiftsEveryLiveItemAndStampsTheMonth) {
    Fresh x;
    // A deleted item keeps its totals as they were when it was deleted.
    {
        auto setup = control_run(x.f, "");
        add_items(*setup, {{900002,
                            "ITEM EXCLUIDO",
                            Decimal::of(1),
                            {Decimal::of(5), Decimal::of(6), Decimal::of(7), Decimal::of(8),
                             Decimal::of(9), Decimal::of(10), Decimal::of(11), Decimal::of(12)}}});
        auto t = stock(*setup);
        ASSERT_TRUE(seek_number(*t, Decimal::of(900002)).value());
        ASSERT_TRUE(t->set_deleted(true));
    }
    Stored before = stored(x.f, 900001);
    Stored deleted_before = stored(x.f, 900002, true);
    auto run = control_run(x.f, "E{ENTER}");
    EXPECT_TRUE(run_to_end([&] { remanest(*run); }));

    Stored after = stored(x.f, 900001);
    const MonthTotals want = {Decimal::of(0),  Decimal::of(0), Decimal::of(10), Decimal::of(1),
                              Decimal::of(20), Decimal::of(2), Decimal::of(30), Decimal::of(3)};
    EXPECT_EQ(after.totals, want);
    EXPECT_EQ(after.qty, Decimal::of(55));
    // Only the month totals changed in the record.
    const size_t totals_at = estoque_fields()[29].offset;  // EENT0, then the other seven
    EXPECT_EQ(before.record.substr(0, totals_at), after.record.substr(0, totals_at));
    EXPECT_EQ(stored(x.f, 900002, true).record, deleted_before.record);
    // Demo items shifted as well.
    Stored demo = stored(x.f, 1);
    ASSERT_TRUE(demo.found);
    EXPECT_TRUE(demo.totals[0].is_zero() && demo.totals[1].is_zero());

    EXPECT_EQ(stamp_of(x.f), *base::DateTime::parse_iso("2026-12-22T09:00"));
    EXPECT_EQ(journal_rows(x.f), 0u);
    std::string s = screen_text(*run);
    EXPECT_NE(s.find("Entradas e saidas remanejadas."), std::string::npos) << s;
    check_tables(x.f, {kEstoque, "ES122026.DBF", kRemanejo});
    EXPECT_NE(dump_json(x.f, "ES122026.DBF").find("\"REMANEJOU\":\"2026-12-22T09:00:00\""),
              std::string::npos);
}

TEST(Remanest, ScreenLinesAndAnswers) {
    Fresh x;
    Stored before = stored(x.f, 900001);
    // "x" shows the screen again; Enter alone leaves with nothing changed.
    auto run = control_run(x.f, "x");
    EXPECT_FALSE(run_to_end([&] { remanest(*run); }));
    std::string s = screen_text(*run);
    for (const char* line :
         {"* ROTINA P/ REMANEJAMENTO DE ENTRADAS/SAIDAS (rotina mensal) *",
          "Este programa faz o remanejamento das ENTRADAS  e SAIDAS registradas no",
          "arquivo Estoque para os meses anteriores, e as entradas e saidas do mes",
          "atual ficam zeradas.", "Portanto: meses 0 --> -1,  -1 --> -2,  -2 --> -3",
          "As Entradas e Saidas atuais (mes 0), que voce ve na ficha de item serao",
          " transportadas para o mes-1.",
          "As Entradas e Saidas do mes anterior (mes -1) serao transportadas para o mes -2.",
          "As Entradas e Saidas do mes -2 serao transportadas para o mes -3.",
          "Obs.: as Entradas e Saidas dos meses -1, -2 e -3 podem ser verificados nas telas",
          "      e no Relatorio de Entradas e Saidas.",
          "Data do último remanejamento neste mes:", " Tecle E p/ executar, <enter> p/ retornar"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
    EXPECT_EQ(s.find("interrompido"), std::string::npos);
    // The screen was drawn again after the x: its answer field is empty.
    const std::string row = headless(*run).row(20);
    EXPECT_EQ(row.substr(row.find("retornar") + 8), "") << row;
    // E green, <enter> orange.
    auto& h = headless(*run);
    EXPECT_EQ(h.attr(20, 3 + 7).fg, run->tela().tone(screen::Tone::Green).fg);
    EXPECT_EQ(h.attr(20, 3 + 22).fg, run->tela().tone(screen::Tone::Orange).fg);

    auto leave = control_run(x.f, "x{ENTER}");
    EXPECT_TRUE(run_to_end([&] { remanest(*leave); }));
    EXPECT_EQ(stored(x.f, 900001).record, before.record);
    EXPECT_TRUE(stamp_of(x.f).empty());
    EXPECT_FALSE(std::filesystem::exists(x.f.file(kRemanejo)));
}

TEST(Remanest, SecondRunInTheMonthShowsTheFirstOnesDateAndShiftsAgain) {
    Fresh x;
    RunOptions first_time;
    first_time.today = "2026-12-03T08:15";
    auto first = control_run(x.f, "E{ENTER}", first_time);
    EXPECT_TRUE(run_to_end([&] { remanest(*first); }));
    auto second = control_run(x.f, "");
    EXPECT_FALSE(run_to_end([&] { remanest(*second); }));
    EXPECT_NE(screen_text(*second).find("Data do último remanejamento neste mes: 03/12/2026 08:15"),
              std::string::npos)
        << screen_text(*second);
    auto again = control_run(x.f, "E{ENTER}");
    EXPECT_TRUE(run_to_end([&] { remanest(*again); }));
    const MonthTotals want = {Decimal::of(0),  Decimal::of(0), Decimal::of(0),  Decimal::of(0),
                              Decimal::of(10), Decimal::of(1), Decimal::of(20), Decimal::of(2)};
    EXPECT_EQ(stored(x.f, 900001).totals, want);
    EXPECT_EQ(stamp_of(x.f), *base::DateTime::parse_iso("2026-12-22T09:00"));
}

TEST(Remanest, MissingControlFileIsReportedAndNothingShifts) {
    Fresh x;
    std::filesystem::remove(x.f.file("ES122026.DBF"));
    Stored before = stored(x.f, 900001);
    RunOptions o;
    o.install_erros = false;
    auto run = control_run(x.f, "E{ENTER}", o);
    std::vector<int> numbers;
    run->erros = [&](const ErrorReport& e) {
        numbers.push_back(e.number);
        return Outcome::Continue;
    };
    EXPECT_TRUE(run_to_end([&] { remanest(*run); }));
    EXPECT_EQ(numbers, std::vector<int>{kErrMissingFile});
    EXPECT_EQ(stored(x.f, 900001).record, before.record);
}

// A second workstation that starts the rollover while one runs is told the
// journal is in use and shifts nothing; the first finishes on its own.
TEST(Remanest, TwoWorkstationsNeverShiftAtOnce) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(150));
    auto a = control_run(f, "E{ENTER}");
    std::vector<int> b_errors;
    bool b_ran = false;
    RolloverProbe probe = [&](RolloverPoint p, int) {
        if (p != RolloverPoint::Journaled || b_ran) return;
        b_ran = true;
        RunOptions o;
        o.install_erros = false;
        auto b = control_run(f, "E{ENTER}", o);
        b->retry_ms = 0;
        b->erros = [&](const ErrorReport& e) {
            b_errors.push_back(e.number);
            return Outcome::Continue;
        };
        EXPECT_TRUE(run_to_end([&] { remanest(*b); }));
        EXPECT_NE(screen_text(*b).find("Remanejamento nao terminado"), std::string::npos);
    };
    EXPECT_TRUE(run_to_end([&] { remanest(*a, probe); }));
    EXPECT_TRUE(b_ran);
    EXPECT_EQ(b_errors, std::vector<int>{kErrFileInUse});
    expect_each_shifted_once(f, 150);
}

// Once the month is stamped every item is shifted: a journal that then cannot
// be emptied must not send the user to run the rollover again (with the
// journal already emptied, that would be a second rollover of the month). The
// rows it keeps make the next run a completion that shifts nothing twice.
TEST(Remanest, AJournalThatCannotBeEmptiedAfterTheStampStillEndsTheRun) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(20));
    RunOptions o;
    o.install_erros = false;
    auto a = control_run(f, "E{ENTER}", o);
    xbase::FaultEnv fault(*a->env);
    a->env = &fault;
    std::vector<int> errors;
    a->erros = [&](const ErrorReport& e) {
        errors.push_back(e.number);
        return Outcome::Continue;
    };
    RolloverProbe probe = [&](RolloverPoint p, int) {
        if (p == RolloverPoint::Stamped) fault.fail_at(1, true);  // every call from here
    };
    EXPECT_TRUE(run_to_end([&] { remanest(*a, probe); }));
    ASSERT_TRUE(fault.fired()) << screen_text(*a);
    EXPECT_FALSE(errors.empty());
    const std::string shown = screen_text(*a);
    EXPECT_NE(shown.find("Entradas e saidas remanejadas."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Remanejamento nao terminado"), std::string::npos) << shown;
    fault.disarm();
    a.reset();
    expect_each_shifted_once(f, 20);
    // Whatever the journal kept, the next run leaves every item shifted once.
    auto b = control_run(f, "E{ENTER}");
    EXPECT_TRUE(run_to_end([&] { remanest(*b); }));
    expect_each_shifted_once(f, 20);
}

// A record another workstation holds is reported; going on leaves that item
// as it was and shifts the others.
TEST(Remanest, HeldRecordIsReportedAndTheRestShifts) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(3));
    auto holder = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
    ASSERT_TRUE(holder.is_ok());
    uint32_t held = stored(f, 2).recno;
    ASSERT_TRUE((*holder)->lock_record(held));
    RunOptions o;
    o.install_erros = false;
    auto run = control_run(f, "E{ENTER}", o);
    run->retry_ms = 0;
    std::vector<int> numbers;
    run->erros = [&](const ErrorReport& e) {
        numbers.push_back(e.number);
        return Outcome::Continue;
    };
    EXPECT_TRUE(run_to_end([&] { remanest(*run); }));
    EXPECT_EQ(numbers, std::vector<int>{kErrRecordLock});
    EXPECT_EQ(stored(f, 1).totals, expected_after(1));
    EXPECT_EQ(stored(f, 2).totals, totals_of(2));
    EXPECT_EQ(stored(f, 3).totals, expected_after(3));
    EXPECT_EQ(journal_rows(f), 0u);
    // the end screen names the item that was left (code and name), and only it
    std::string screen = est::testing::screen_text(*run);
    EXPECT_NE(screen.find("Itens nao remanejados (estavam em uso em outra estacao):"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("     2 ITEM DE TESTE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("     1 ITEM DE TESTE"), std::string::npos);
    EXPECT_EQ(screen.find("     3 ITEM DE TESTE"), std::string::npos);
}

// Once the last item is written, no record is still locked,
// those with nothing to move included, and an item that another
// workstation deleted after the list was made is left as it is.
TEST(Remanest, LeavesNoLockBehindAndSkipsAnItemDeletedMeanwhile) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(150));
    const uint32_t late = stored(f, 101).recno;
    auto run = control_run(f, "E{ENTER}");
    bool deleted = false, checked = false;
    EXPECT_TRUE(run_to_end([&] {
        remanest(*run, [&](RolloverPoint p, int written) {
            if (p == RolloverPoint::Journaled && !deleted) {
                deleted = true;  // item 101 is in the second batch: not read again yet
                auto other = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
                ASSERT_TRUE(other.is_ok());
                ASSERT_TRUE((*other)->go_to(late));
                ASSERT_TRUE((*other)->set_deleted(true));
            }
            // The last of the 134 items left to shift written, the table still open.
            if (p == RolloverPoint::ItemWritten && written == 134) {
                checked = true;
                EXPECT_TRUE(zz_test::lock_range_free(f.file(kEstoque)));
            }
        });
    }));
    EXPECT_TRUE(deleted && checked);
    Stored gone = stored(f, 101, true);
    EXPECT_TRUE(gone.deleted);
    EXPECT_EQ(gone.totals, totals_of(101));
    for (int code : {1, 10, 100, 102, 150}) EXPECT_EQ(stored(f, code).totals, expected_after(code));
}

// ---- crashes ---------------------------------------------------------------

namespace {

// Runs the rollover in a child process that kills itself at `point` after
// `after` items; returns true when it died by the signal.
bool killed_child(const TestFolder& f, RolloverPoint point, int after) {
    pid_t pid = zz_test::fork_child();
    if (pid == 0) {
        auto run = control_run(f, "E{ENTER}");
        remanest(*run, [&](RolloverPoint p, int written) {
            if (p == point && written >= after) ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The record count in a table's header, read from the file's bytes (the
// child holds the journal for exclusive use, so it cannot be opened).
uint32_t header_count(const std::string& path) {
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return 0;
    unsigned char h[8] = {};
    size_t got = std::fread(h, 1, sizeof h, fp);
    std::fclose(fp);
    if (got < 8) return 0;
    return h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
}

void complete_and_check(const TestFolder& f, int n) {
    auto run = control_run(f, "E{ENTER}");
    bool saw_line = false;
    EXPECT_TRUE(run_to_end([&] {
        remanest(*run, [&](RolloverPoint, int) {
            saw_line = saw_line || screen_text(*run).find(
                                       "Remanejamento interrompido em 22/12/2026 09:00: "
                                       "tecle E p/ completa-lo.") != std::string::npos;
        });
    }));
    EXPECT_TRUE(saw_line || n == 0) << screen_text(*run);
    expect_each_shifted_once(f, n);
    EXPECT_EQ(journal_rows(f), 0u);
    EXPECT_EQ(stamp_of(f), *base::DateTime::parse_iso("2026-12-22T09:00"));
    check_tables(f, {kEstoque, "ES122026.DBF", kRemanejo});
}

}  // namespace

TEST(RemanestCrash, KilledAtEveryStageIsCompletedOnce) {
    struct Case {
        RolloverPoint point;
        int after;
    };
    const Case cases[] = {
        {RolloverPoint::Journaled, 0},     // first batch journaled, nothing written
        {RolloverPoint::ItemWritten, 1},   // one item of the first batch
        {RolloverPoint::ItemWritten, 64},  // the whole first batch written
        {RolloverPoint::ItemWritten, 80},  // inside the second batch
        {RolloverPoint::Journaled, 128},   // last batch journaled, not written
        {RolloverPoint::ItemsShifted, 0},  // every item, no stamp
        {RolloverPoint::Stamped, 0},       // stamped, journal not emptied
    };
    // 150 items, 15 of them with nothing to move: 135 written, in 3 batches.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "point " << static_cast<int>(c.point) << " after " << c.after);
        TestFolder f(false);
        make_control_file(f);
        add_items(*control_run(f, ""), many(150));
        ASSERT_TRUE(killed_child(f, c.point, c.after));
        EXPECT_GT(journal_rows(f), 0u);
        complete_and_check(f, 150);
    }
}

// A rollover killed after its first batch was journaled and before any
// shifted record reached the disk: an entry, a count or an update of one of
// those items would make the completion take it for shifted, and an item
// registered meanwhile would have its new month shifted. Each function
// refuses, naming the rollover and what waits, until it is completed; the
// completion then shifts every item once.
TEST(RemanestCrash, MovementsAndItemChangesWaitForAnInterruptedRollover) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(150));
    ASSERT_TRUE(killed_child(f, RolloverPoint::Journaled, 0));
    struct Case {
        void (*fn)(est::Run&);
        const char* waits;   // the end of the message (UTF-8, as the screen shows it)
        const char* screen;  // a text of the function's own screen
    };
    const Case cases[] = {
        {ensaiest, "registrar entradas, saídas ou contagens", "REGISTRO DE"},
        {contaest, "registrar entradas, saídas ou contagens", "REGISTRO DE"},
        {cadasest, "cadastrar itens", "CADASTRAMENTO DE ESTOQUE"},
        {atualest, "atualizar itens", "ATUALIZACAO DE ESTOQUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        auto run = control_run(f, "");  // the keys end at the message's pause
        EXPECT_FALSE(run_to_end([&] { c.fn(*run); }));
        const std::string text = screen_text(*run);
        EXPECT_NE(text.find("Remanejamento de Entradas/Saidas interrompido em 22/12/2026 09:00."),
                  std::string::npos)
            << text;
        EXPECT_NE(
            text.find(std::string("Conclua-o no menu (Remanejamento) antes de ") + c.waits + "."),
            std::string::npos)
            << text;
        EXPECT_EQ(text.find(c.screen), std::string::npos) << text;
    }
    complete_and_check(f, 150);
}

// Movements recorded between the crash and the completion are kept: on an
// item already shifted they stay in month 0; on one not yet reached they
// move to month -1 with the rest.
TEST(RemanestCrash, MovementsAfterTheCrashAreKept) {
    TestFolder f(false);
    make_control_file(f);
    add_items(*control_run(f, ""), many(150));
    ASSERT_TRUE(killed_child(f, RolloverPoint::ItemWritten, 80));
    {
        auto w = control_run(f, "");
        auto t = stock(*w);
        for (int code : {5, 145}) {
            ASSERT_TRUE(seek_number(*t, Decimal::of(code)).value());
            ASSERT_TRUE(t->set_decimal("EENT0", t->get_decimal("EENT0") + Decimal::of(7)));
            ASSERT_TRUE(t->write());
        }
    }
    auto run = control_run(f, "E{ENTER}");
    EXPECT_TRUE(run_to_end([&] { remanest(*run); }));
    // Item 5 was shifted before the crash: the new 7 stays in month 0.
    const MonthTotals five = {Decimal::of(7),  Decimal::of(0), Decimal::of(5),  Decimal::of(6),
                              Decimal::of(10), D("0.5"),       Decimal::of(15), Decimal::of(7)};
    EXPECT_EQ(stored(f, 5).totals, five);
    // Item 145 was not reached: month 0 (145 + 7 entries) moves to month -1.
    const MonthTotals late = {Decimal::of(0),   Decimal::of(0), Decimal::of(152), Decimal::of(146),
                              Decimal::of(290), D("0.5"),       Decimal::of(435), Decimal::of(7)};
    EXPECT_EQ(stored(f, 145).totals, late);
    for (int code : {1, 79, 80, 81, 150}) EXPECT_EQ(stored(f, code).totals, expected_after(code));
}

// The same with a real kill from outside, at whatever moment the child has
// got to once its journal holds the first batch.
TEST(RemanestCrash, KilledFromOutsideMidRun) {
    int n = 1500;
    for (int attempt = 0; attempt < 3; ++attempt, n *= 2) {
        TestFolder f(false);
        make_control_file(f);
        add_items(*control_run(f, ""), many(n));
        pid_t pid = zz_test::fork_child();
        if (pid == 0) {
            auto run = control_run(f, "E{ENTER}");
            remanest(*run);
            ::_exit(0);
        }
        bool killed = false;
        for (;;) {
            if (header_count(f.file(kRemanejo)) >= 2 + kRolloverBatch) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) break;  // finished first
            ::usleep(200);
        }
        if (!killed) continue;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) continue;  // it had just finished
        auto run = control_run(f, "E{ENTER}");
        EXPECT_TRUE(run_to_end([&] { remanest(*run); }));
        expect_each_shifted_once(f, n);
        EXPECT_EQ(journal_rows(f), 0u);
        check_tables(f, {kEstoque, "ES122026.DBF", kRemanejo});
        return;
    }
    FAIL() << "the rollover always finished before it could be killed";
}

// Tills left open: workstations that were already in "Registrar
// Entrada/Saída", the count or the update when the rollover was killed are
// not stopped by the check at the functions' start, and record their
// changes on items the killed run journaled. Whether the item had been
// shifted or not, the completion shifts it exactly once and keeps the
// change: on a shifted item it stays in month 0, on one not yet shifted it
// moves to month -1 with the rest.
// The update of item 77: its name, then the purchase price 30 and sale
// price 5, confirmed, no labels.
std::string update_keys() {
    std::string k = "77{ENTER}{ENTER}ITEM ATUALIZADO{ENTER}";
    for (int i = 0; i < 13; ++i) k += "{ENTER}";
    k += "30{ENTER}{ENTER}5{ENTER}{ENTER}{ENTER}";
    for (int i = 0; i < 8; ++i) k += "{ENTER}";
    return k + "s0{ENTER}{ENTER}";
}

TEST(RemanestCrash, ChangesFromFunctionsOpenBeforeTheKillAreShiftedOnceAndKept) {
    const std::string kUpdate = update_keys();
    struct Case {
        RolloverPoint point;
        int after;
    };
    for (const Case& c :
         {Case{RolloverPoint::Journaled, 0}, Case{RolloverPoint::ItemWritten, 30}}) {
        SCOPED_TRACE(static_cast<int>(c.point));
        TestFolder f(false);
        make_control_file(f);
        add_items(*control_run(f, ""), many(150));
        struct Change {
            void (*fn)(est::Run&);
            int code;
            std::string keys;
        };
        // Exits of 5 and 6, a count to 40 and an update of name and prices.
        const std::vector<Change> changes = {
            {ensaiest, 3, "S3{ENTER}5{ENTER}S{ENTER}{ENTER}"},
            {contaest, 12, "12{ENTER}40{ENTER}SN{ENTER}"},
            {ensaiest, 51, "S51{ENTER}6{ENTER}S{ENTER}{ENTER}"},
            {atualest, 77, kUpdate},
        };
        bool killed = false;
        std::map<int, MonthTotals> before_change, after_change;
        std::map<int, std::string> record_before;
        // Each workstation opens its function and, at its first key, the
        // next one opens its own; the last kills the rollover. Then each
        // types its change, the last one first.
        std::function<void(size_t)> open = [&](size_t i) {
            const Change& ch = changes[i];
            auto ws = control_run(f, "{F12}" + ch.keys);
            // The settings the update's keys are typed for.
            ws->settings.usatributacao = "N";
            ws->profile.usavendaatacado = "N";
            ws->settings.usaefatd = "S";
            ws->settings.usaepeso = ws->settings.usaevolu = ws->settings.usaecomp =
                ws->settings.usaearea = "N";
            ws->settings.qtcasasdec = 3;
            ws->tela().bind(screen::KeyKind::F12, [&, i] {
                if (i + 1 < changes.size())
                    open(i + 1);
                else
                    killed = killed_child(f, c.point, c.after);
                before_change[ch.code] = stored(f, ch.code).totals;
                record_before[ch.code] = stored(f, ch.code).record;
            });
            run_to_end([&] { ch.fn(*ws); });
            after_change[ch.code] = stored(f, ch.code).totals;
            EXPECT_NE(stored(f, ch.code).record, record_before[ch.code])
                << ch.code << screen_text(*ws);
        };
        open(0);
        ASSERT_TRUE(killed);
        ASSERT_TRUE(interrupted_since(*control_run(f, "")).has_value());
        auto run = control_run(f, "E{ENTER}");
        EXPECT_TRUE(run_to_end([&] { remanest(*run); }));
        std::map<int, Stored> all = stored_all(f);
        for (int code = 1; code <= 150; ++code) {
            auto it = after_change.find(code);
            if (it == after_change.end()) {
                EXPECT_EQ(all[code].totals, expected_after(code)) << "item " << code;
                continue;
            }
            const bool was_shifted = before_change[code] == expected_after(code);
            EXPECT_EQ(all[code].totals, was_shifted ? it->second : shifted(it->second))
                << "item " << code;
        }
        EXPECT_EQ(journal_rows(f), 0u);
        check_tables(f, {kEstoque, "ES122026.DBF", kRemanejo});
    }
}
