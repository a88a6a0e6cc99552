// Power cuts in the middle of the system's own functions (register, entry,
// exit, count, the monthly rollover): the run's every write, sync, rename
// and truncate is recorded through the Run's Env, and the states a power cut
// or a kill could leave are rebuilt from the trace (crash_states.h). On each
// state the program starts (the journal's pending rows decided, the tables
// it owns set right), an interrupted rollover is completed, and then:
//   - the movement journal agrees with the items (every done row chains);
//   - the item is wholly as before or as after (a rollover: every item
//     shifted exactly once);
//   - after the reindex, `xbase check` finds every table and index sound.
// With synced writes on, the state right after the function said it was
// done keeps its change however the cut falls.
#include <gtest/gtest.h>

#include <filesystem>

#include "crash_states.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "journal_check.h"
#include "manutencao_fixture.h"
#include "movements/contaest.h"
#include "movements/ensaiest.h"
#include "movements/indexest.h"
#include "movements/movimento.h"
#include "movements/remanest.h"
#include "run/folder.h"
#include "scratch_dir.h"
#include "xbase/check.h"

using namespace est;
using namespace est::testing;

namespace {

using base::Decimal;

template <class F>
void run_to_end(F&& f) {
    try {
        f();
    } catch (const screen::InputEnded&) {
    }
}

constexpr const char* kTotalFields[8] = {"EENT0", "ESAI0", "EENT1", "ESAI1",
                                         "EENT2", "ESAI2", "EENT3", "ESAI3"};

// Month totals of the rollover's items: distinct in every month, so that a
// shift done twice, half done or not done shows.
std::array<const char*, 8> totals_of(int i) {
    static const char* k[][8] = {
        {"4", "5", "23", "2", "12", "7", "3", "1"},
        {"11", "0.5", "9", "8", "7", "6", "5", "4"},
        {"2", "3", "4", "5", "6", "7", "8", "9"},
    };
    return {k[i % 3][0], k[i % 3][1], k[i % 3][2], k[i % 3][3],
            k[i % 3][4], k[i % 3][5], k[i % 3][6], k[i % 3][7]};
}

constexpr int kRolloverItems = 14;

struct Journey {
    const char* name;
    void (*fn)(Run&);
    std::string keys;
    int code;           // the item the journey changes
    const char* field;  // its field as `xbase dump` shows it
    const char* before;
    const char* after;
    bool rollover = false;
};

// The rollover last (the synced-writes test leaves it out).
std::vector<Journey> journeys() {
    const char* kEnd = "{ENTER}{ENTER}";  // the item lookup ended
    return {
        {"register", cadasest, "710{ENTER}" + new_item_keys("ITEM NOVO", "3", "500") + "sn0{ENTER}",
         710, "EQTDE", "", "3.000"},
        {"entry", ensaiest,
         std::string("E7{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}5{ENTER}SN") + kEnd, 7, "EQTDE",
         "12.000", "17.000"},
        {"exit", ensaiest, std::string("S7{ENTER}5{ENTER}S") + kEnd, 7, "EQTDE", "12.000", "7.000"},
        {"count", contaest, "7{ENTER}20{ENTER}SN{ENTER}", 7, "EQTDE", "12.000", "20.000"},
        {"rollover", remanest, "E{ENTER}", 0, "", "", "", true},
    };
}

// Items 7 (12 in stock) and 8, and for the rollover kRolloverItems more with
// totals in every month, and the month's control file; a start has left
// the journal's checked mark past its rows, so the starts after the cut
// read only the rows the journey wrote.
void prepare(const TestFolder& f, bool rollover) {
    std::vector<TestItem> items = {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                                   TestItem(8, "ACUCAR").bar("12345670")};
    if (rollover)
        for (int i = 0; i < kRolloverItems; ++i)
            items.push_back(TestItem(100 + i, "ITEM DO REMANEJAMENTO"));
    put_items(f.dir(), items);
    std::filesystem::copy_file(f.file("ESMMAAAA.DBF"), f.file("ES122026.DBF"),
                               std::filesystem::copy_options::overwrite_existing);
    {
        auto r = make_run(f.dir(), "");
        auto t = open_stock(*r);
        ASSERT_TRUE(t && go_code(*t, 8));
        LEREGESTOQ(*r, *t);
        ASSERT_TRUE(write_movement(*r, *t, t->recno(), Movement::Entry, Decimal::of(1)));
        t.reset();
        recover_journal(*r);
    }
    EXPECT_TRUE(std::filesystem::exists(f.file(folder::kJournalMark)));
    if (!rollover) return;
    auto t = open_stock_exclusive(f.dir());
    for (int i = 0; i < kRolloverItems; ++i) {
        ASSERT_TRUE(t->go_to(3 + static_cast<uint32_t>(i)));
        auto tot = totals_of(i);
        for (int m = 0; m < 8; ++m) ASSERT_TRUE(t->set_decimal(kTotalFields[m], D(tot[m])));
        ASSERT_TRUE(t->write());
    }
}

// totals_of(i) after one shift.
std::array<Decimal, 8> shifted_totals(int i) {
    auto t = totals_of(i);
    return {Decimal::units(0, 3),
            Decimal::units(0, 3),
            D(t[0]),
            D(t[1]),
            D(t[2]),
            D(t[3]),
            D(t[4]),
            D(t[5])};
}

std::string value_of(const std::string& dir, const Journey& j) {
    for (const DumpRow& d : xbase_dump(dir + "/" + kEstoque))
        if (d.at("_deleted") != "true" && d.count("ECODI") &&
            d.at("ECODI") == std::to_string(j.code))
            return d.at(j.field);
    return "";
}

// "" when every rollover item holds its totals shifted once, else the first
// that does not; `unshifted` accepts the totals as they were too.
std::string rollover_disagreement(const std::string& dir, bool unshifted) {
    for (const DumpRow& d : xbase_dump(dir + "/" + kEstoque)) {
        int code = static_cast<int>(dumped_number(d, "ECODI").whole());
        if (code < 100) continue;
        const int i = code - 100;
        std::array<Decimal, 8> now;
        for (int m = 0; m < 8; ++m) now[m] = dumped_number(d, kTotalFields[m]);
        std::array<Decimal, 8> was;
        auto t = totals_of(i);
        for (int m = 0; m < 8; ++m) was[m] = D(t[m]);
        if (now == shifted_totals(i) || (unshifted && now == was)) continue;
        std::string s = "item " + std::to_string(code) + ":";
        for (const Decimal& v : now) s += " " + v.str();
        return s;
    }
    return "";
}

// Every table of the folder and the stock table's index files, checked.
std::string check_folder(const std::string& dir) {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".DBF") continue;
        // A label queue is the run's own, and a later start sweeps it away.
        if (name.size() == 12 && name.rfind("ET", 0) == 0 && name != "ETIQUETA.DBF") continue;
        std::vector<std::string> indexes;
        if (name == kEstoque)
            for (const IndexDef& d : estoque_indexes())
                indexes.push_back(dir + "/" + d.file + kIndexExt);
        auto r = xbase::check_table_files(xbase::default_env(), e.path().string(), indexes);
        if (!r) {
            out += name + ": " + r.status().to_string() + "\n";
        } else if (!r->ok()) {
            out += name + ":\n" + r->to_string();
        }
    }
    return out;
}

struct StatesOutcome {
    int states = 0;
    int failed = 0;
    std::string first;  // what the first failed state showed
};

// Runs the journey once through a recording Env, then checks every state
// rebuilt from its trace.
StatesOutcome run_states(const Journey& j, bool synced, const zz_test::CrashOptions& o) {
    StatesOutcome out;
    TestFolder f;
    prepare(f, j.rollover);
    const zz_test::FolderImage before = zz_test::read_folder(f.dir());
    const auto ids = zz_test::file_ids(f.dir());
    std::vector<xbase::TraceOp> trace;
    {
        Station s(f, j.keys);
        s.run->state.esarquivo = "ES122026";
        s.run->profile.gravacao_sincronizada = synced;
        xbase::FaultEnv env(*s.run->env);
        s.run->env = &env;
        env.record_trace(true);
        s.go(j.fn);
        trace = env.trace();
        s.run->env = &env.base();
    }
    const std::string dir_after = f.dir().string();
    const std::string after_value = j.rollover ? "" : value_of(dir_after, j);
    EXPECT_EQ(after_value, j.after) << j.name << ": the journey itself";
    auto states = zz_test::crash_states(before, ids, trace, o);
    zz_test::ScratchDir scratch("crash-state-");
    const std::string dir = (scratch.path() / "pasta").string();
    for (const zz_test::CrashState& st : states) {
        ++out.states;
        zz_test::write_folder(dir, st.files);
        std::string why;
        auto fail = [&](const std::string& w) {
            if (why.empty()) why = w;
        };
        try {
            {
                auto run = make_run(dir, "");
                run->state.esarquivo = "ES122026";
                run->retry_ms = 20;
                recover_journal(*run);
                repair_rollover_journal(*run);
            }
            if (j.rollover) {
                auto probe = make_run(dir, "");
                probe->state.esarquivo = "ES122026";
                const bool interrupted = interrupted_since(*probe).has_value();
                probe.reset();
                if (interrupted || rollover_disagreement(dir, false) != "") {
                    auto run = make_run(dir, "E{ENTER}");
                    run->state.esarquivo = "ES122026";
                    run->retry_ms = 20;
                    run_to_end([&] { remanest(*run); });
                }
                fail(rollover_disagreement(dir, false));
            } else {
                const std::string v = value_of(dir, j);
                if (v != j.before && v != j.after) fail(std::string(j.field) + " is " + v);
                if (synced && st.op == trace.size() && v != j.after)
                    fail("the change shown as done was lost: " + std::string(j.field) + " is " + v);
            }
            fail(journal_disagreement(dir, {{1, Decimal::of(12)}}));
            {
                auto run = make_run(dir, "S{ENTER}{ENTER}");
                run->retry_ms = 20;
                run_to_end([&] { indexest(*run); });
            }
            fail(check_folder(dir));
        } catch (const ProgramEnd&) {
            fail("the program ended");
        }
        if (!why.empty()) {
            if (out.failed++ == 0) out.first = st.label + ":\n" + why;
        }
    }
    return out;
}

class CrashStates : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(CrashStates, EveryStateStartsSoundAndKeepsTheJournal) {
    const Journey j = journeys().at(GetParam());
    zz_test::CrashOptions o;
    o.seed = 37 + static_cast<unsigned>(GetParam());
    o.limit = 90;
    o.torn = 6;
    StatesOutcome r = run_states(j, false, o);
    EXPECT_GT(r.states, 5);
    EXPECT_EQ(r.failed, 0) << r.failed << " of " << r.states << " states; the first:\n" << r.first;
}

INSTANTIATE_TEST_SUITE_P(StockFunctions, CrashStates,
                         ::testing::Range<size_t>(0, journeys().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(journeys().at(i.param).name);
                         });

// Synced writes: what the function said was done is on the disk, however
// the cut falls after it. (The rollover syncs every step in any case.)
class CrashStatesSynced : public ::testing::TestWithParam<size_t> {};

TEST_P(CrashStatesSynced, NothingShownDoneIsLost) {
    const Journey j = journeys().at(GetParam());
    zz_test::CrashOptions o;
    o.seed = 137 + static_cast<unsigned>(GetParam());
    o.limit = 40;
    o.kills = 10;
    o.torn = 6;
    StatesOutcome r = run_states(j, true, o);
    EXPECT_EQ(r.failed, 0) << r.failed << " of " << r.states << " states; the first:\n" << r.first;
}

INSTANTIATE_TEST_SUITE_P(StockFunctions, CrashStatesSynced,
                         ::testing::Range<size_t>(0, journeys().size() - 1),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(journeys().at(i.param).name);
                         });
