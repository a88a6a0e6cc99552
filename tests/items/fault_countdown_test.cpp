// The countdown fault loop over the system's own functions (register,
// update, entry, exit, count, delete, restore, the monthly rollover): through
// the Run's Env the nth counted I/O call of the whole journey fails, n = 1,
// 2, ... until one runs through; after every trial the stock table and its
// index files check clean (a failed change is taken back from the table and
// from every index) and the item is wholly old or wholly new. A rollover
// stopped by a failure is completed by running it again and must shift the
// item exactly once. And after the next start's journal recovery, the
// movement journal agrees with the items: no movement without its row, no
// row without its movement.
#include <gtest/gtest.h>

#include <filesystem>

#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "journal_check.h"
#include "manutencao_fixture.h"
#include "movements/contaest.h"
#include "movements/ensaiest.h"
#include "movements/remanest.h"
#include "xbase/check.h"

using namespace est;
using namespace est::testing;

namespace {

// The index files the maintenance functions keep (INDEFORN is not among them).
std::vector<std::string> stock_indexes(const TestFolder& f) {
    std::vector<std::string> v;
    for (const char* name : index_set_maintenance())
        v.push_back(f.file(name + std::string(".ZIX")));
    return v;
}

struct Journey {
    const char* name;
    void (*fn)(Run&);
    std::string keys;
    // The item `code`'s `field` as `xbase dump` shows it, before and after
    // the journey; "" when the item does not exist.
    int code;
    const char* field;
    const char* before;
    const char* after;
    // Set-up beyond the two items, made before the trial's Run.
    void (*prepare)(const TestFolder&) = nullptr;
    // After a failed trial the journey is run again without faults and must
    // reach `after` (a rollover that stopped half way is completed once).
    bool rerun = false;
    // The function word of the journal row the journey writes; nullptr: none.
    const char* word = nullptr;
};

std::string field_of(const TestFolder& f, const Journey& j, const std::string& trial) {
    auto item = with_code(dump_stock(f), j.code);
    EXPECT_LE(item.size(), 1u) << trial;
    return item.empty() ? "" : item[0].at(j.field);
}

// The month's control file, the rollover's stamp, and month 0 totals on
// item 7 (a rollover writes only items with something to shift).
void prepare_rollover(const TestFolder& f) {
    std::filesystem::copy_file(f.file("ESMMAAAA.DBF"), f.file("ES122026.DBF"),
                               std::filesystem::copy_options::overwrite_existing);
    auto t = open_stock_exclusive(f.dir());
    ASSERT_TRUE(t->go_top());
    ASSERT_TRUE(t->set_decimal("EENT0", base::Decimal::of(4)));
    ASSERT_TRUE(t->write());
}

// Item 8 deleted, to be restored.
void prepare_restore(const TestFolder& f) {
    auto t = open_stock_exclusive(f.dir());
    ASSERT_TRUE(t->go_to(2));
    ASSERT_TRUE(t->set_deleted(true));
}

// The trials: every counted call n from 1 until one runs through, or, past
// the first `kDense`, every `kStride`th call (each kind of call shows among
// the first ones) and always the last (the journey's final sync).
constexpr int64_t kDense = 120;
constexpr int64_t kStride = 7;

void countdown(const Journey& j) {
    SCOPED_TRACE(j.name);
    bool completed = false;
    int64_t last_failed = 0;
    auto trial_at = [&](int64_t n) {
        const std::string trial = "trial " + std::to_string(n);
        TestFolder f;
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "ACUCAR").bar("12345670")});
        if (j.prepare) j.prepare(f);
        Station s(f, j.keys);
        s.run->state.esarquivo = "ES122026";
        xbase::FaultEnv env(*s.run->env);
        s.run->env = &env;
        env.fail_at(n);
        bool ended = false;
        try {
            s.go(j.fn);
        } catch (const ProgramEnd&) {
            ended = true;  // the failure went to the error handler, which ended the run
        }
        const bool fired = env.fired();
        env.disarm();
        const bool through = !fired && !ended;
        EXPECT_TRUE(!ended || fired) << trial << "\n" << s.tail();
        auto r = xbase::check_table_files(xbase::default_env(), f.file(kEstoque), stock_indexes(f),
                                          s.run->functions);
        EXPECT_TRUE(r) << trial << ": " << r.status().to_string();
        if (r) {
            EXPECT_TRUE(r->ok()) << trial << "\n" << r->to_string();
        }
        std::string value = field_of(f, j, trial);
        EXPECT_TRUE(value == j.before || value == j.after) << trial << ": " << value;
        if (!through && j.rerun) {
            Station again(f, j.keys);
            again.run->state.esarquivo = "ES122026";
            // Run again unless the failure came after the work was done (the
            // journal empty, the item shifted): the screen then shows this
            // month's rollover made, and running it again is a new rollover.
            if (interrupted_since(*again.run) || value == j.before) {
                try {
                    again.go(j.fn);
                } catch (const ProgramEnd&) {
                    ADD_FAILURE() << trial << ": the run after the failure ended\n" << again.tail();
                }
            }
            value = field_of(f, j, trial);
        }
        if (through || j.rerun) {
            EXPECT_EQ(value, j.after) << trial;
        }
        // The next start resolves what the failure left pending.
        Station next(f, "");
        recover_journal(*next.run);
        EXPECT_EQ(journal_disagreement(f.dir().string(), {{1, base::Decimal::of(12)}}), "")
            << trial;
        auto rows = xbase_dump(f.file(kHistmovi));
        if (through && j.word) {
            EXPECT_FALSE(rows.empty()) << trial;
            if (!rows.empty()) {
                EXPECT_EQ(dumped_text(rows.back(), "MFUNC"), j.word) << trial;
                EXPECT_EQ(dumped_text(rows.back(), "MSITU"), "F") << trial;
            }
        }
        if (!j.word) {
            EXPECT_TRUE(rows.empty()) << trial;
        }
        return through;
    };
    for (int64_t n = 1; n < 5000 && !completed; ++n) {
        if (n > kDense && n % kStride != 0) continue;
        completed = trial_at(n);
        if (!completed) last_failed = n;
    }
    EXPECT_TRUE(completed);
    // The sampled sweep may have stepped over the last calls before the one
    // that ran through: those are tried too.
    for (int64_t n = last_failed + 1; completed && n < 5000; ++n)
        if (trial_at(n)) break;
}

std::vector<Journey> journeys() {
    std::string update = "7{ENTER}{ENTER}CAFE NOVO NOME{ENTER}";
    for (int i = 0; i < 13; ++i) update += "{ENTER}";
    update += "30{ENTER}{ENTER}5{ENTER}{ENTER}s0{ENTER}{ENTER}";
    const char* kEnd = "{ENTER}{ENTER}";  // the item lookup ended
    return {
        {"register", cadasest, "710{ENTER}" + new_item_keys("ITEM NOVO", "3", "500") + "sn0{ENTER}",
         710, "ENOME", "", "\"ITEM NOVO\"", nullptr, false, "CADASTRO"},
        {"update", atualest, update, 7, "ENOME", "\"CAFE TORRADO\"", "\"CAFE NOVO NOME\"", nullptr,
         false, "ATUALIZA"},  // the name (a key) and the prices
        // 5 in, the prices kept, no labels
        {"entry", ensaiest,
         std::string("E7{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}5{ENTER}SN") + kEnd, 7, "EQTDE",
         "12.000", "17.000", nullptr, false, "ENTRADA"},
        {"exit", ensaiest, std::string("S7{ENTER}5{ENTER}S") + kEnd, 7, "EQTDE", "12.000", "7.000",
         nullptr, false, "SAIDA"},
        {"count", contaest, "7{ENTER}20{ENTER}SN{ENTER}", 7, "EQTDE", "12.000", "20.000", nullptr,
         false, "CONTAGEM"},
        {"delete", excluest, "7{ENTER}s0{ENTER}", 7, "_deleted", "false", "true", nullptr, false,
         "EXCLUSAO"},
        {"restore", excluest, "8{ENTER}r{ENTER}0{ENTER}", 8, "_deleted", "true", "false",
         prepare_restore, false, "RESTAURA"},
        {"rollover", remanest, "E{ENTER}", 7, "EENT1", "null", "4.000", prepare_rollover, true},
    };
}

class FaultCountdown : public ::testing::TestWithParam<size_t> {};

}  // namespace

// One test per function, each within the per-test time limit.
TEST_P(FaultCountdown, ThroughTheRunsEnv) {
    countdown(journeys().at(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(StockFunctions, FaultCountdown,
                         ::testing::Range<size_t>(0, journeys().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(journeys().at(i.param).name);
                         });
