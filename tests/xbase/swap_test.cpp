// Replacing a table and its index as one step: a failure at any file call
// of the step, or a stop there, leaves the old pair or the new pair to
// whoever opens the table next, never the table of one with the index of
// the other; a marker not of ours is never acted on.
#include "xbase/swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

const Fields kFields = {{"NAME", 'C', 8, 0, 0, 0}};

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TableOptions exclusive() {
    TableOptions o;
    o.mode = OpenMode::Exclusive;
    o.retry_ms = 0;
    return o;
}

// A table of `rows` at `table` with its index on NAME at `index`.
void make_pair(Env& env, const std::string& table, const std::string& index,
               const std::vector<std::string>& rows) {
    auto t = Table::create(env, table, kFields, exclusive(), true);
    ASSERT_TRUE(t) << t.status().to_string();
    for (const std::string& r : rows) {
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_text("NAME", r));
        ASSERT_TRUE((*t)->write());
    }
    FunctionRegistry none;
    ASSERT_TRUE(reindex(**t, index, "NAME", none));
}

struct Folder {
    TempDir dir{"swap"};
    std::string table = dir.file("T.DBF"), index = dir.file("T.ZIX");
    std::string old_table, old_index, new_table, new_index;
    std::vector<Replacement> set;

    Folder() {
        make_pair(default_env(), table, index, {"B", "A"});
        old_table = slurp(table), old_index = slurp(index);
        // The new pair built beside under the store's names for new files.
        auto bt = create_beside(default_env(), table);
        auto bi = create_beside(default_env(), index);
        EXPECT_TRUE(bt && bi);
        set = {{bi->path, index}, {bt->path, table}};
        bt->file.reset(), bi->file.reset();
        (void)remove_retrying(default_env(), bt->path);
        (void)remove_retrying(default_env(), bi->path);
        make_pair(default_env(), set[1].built, set[0].built, {"C", "D", "E"});
        new_table = slurp(set[1].built), new_index = slurp(set[0].built);
    }

    // What the next reader finds: it opens the table (finishing any swap
    // left standing), then the pair must check clean and be one generation.
    void expect_one_generation(bool must_be_new) {
        auto t = Table::open(default_env(), table, exclusive());
        ASSERT_TRUE(t) << t.status().to_string();
        t->reset();
        EXPECT_FALSE(std::filesystem::exists(swap_marker(table)));
        auto report = check_table_files(default_env(), table, {index});
        ASSERT_TRUE(report) << report.status().to_string();
        EXPECT_TRUE(report->ok()) << report->to_string();
        const std::string tb = slurp(table), ib = slurp(index);
        const bool is_old = tb == old_table && ib == old_index;
        const bool is_new = tb == new_table && ib == new_index;
        EXPECT_TRUE(is_old || is_new);
        if (must_be_new) {
            EXPECT_TRUE(is_new);
        }
    }
};

}  // namespace

// Every file call of the swap failed in turn, once (a passing fault: the
// step goes on or gives up) and for good (the machine stops there).
TEST(SwapSet, AFaultAtAnyCallLeavesOnePairToTheNextOpen) {
    int64_t total = 0;
    {
        Folder f;
        FaultEnv env(default_env());
        bool placed = false;
        ASSERT_TRUE(swap_set(env, f.table, f.set, nullptr, 0, &placed));
        EXPECT_TRUE(placed);
        total = env.calls();
        f.expect_one_generation(true);
    }
    ASSERT_GE(total, 3);  // the marker's write and sync, its rename, the renames, its removal
    for (bool persistent : {false, true}) {
        for (int64_t at = 1; at <= total; ++at) {
            SCOPED_TRACE(::testing::Message() << "call " << at << (persistent ? " for good" : ""));
            Folder f;
            FaultEnv env(default_env());
            env.fail_at(at, persistent);
            bool placed = false;
            Status s = swap_set(env, f.table, f.set, nullptr, 0, &placed);
            EXPECT_TRUE(env.fired());
            if (!placed) {
                // Not begun: the new files are still the caller's, the old pair stands.
                EXPECT_FALSE(s);
                EXPECT_EQ(slurp(f.table), f.old_table);
                EXPECT_EQ(slurp(f.index), f.old_index);
            }
            f.expect_one_generation(s.is_ok());
            if (!placed) {  // still the caller's to remove
                for (const Replacement& r : f.set) EXPECT_TRUE(std::filesystem::exists(r.built));
            }
        }
    }
}

// A stop between the renames, as a killed run leaves it: the next start
// (finish_swaps_in) or an open of the table finishes the swap; an open of
// the index alone does not need to, as every reader opens the table first.
TEST(SwapSet, AMarkerLeftByAKilledRunIsFinishedByTheNextStartOrOpen) {
    for (bool by_start : {false, true}) {
        SCOPED_TRACE(by_start);
        Folder f;
        {
            std::ofstream m(swap_marker(f.table), std::ios::binary);
            m << "xbase swap 1\n";
            for (const Replacement& r : f.set)
                m << std::filesystem::path(r.built).filename().string() << '\t'
                  << std::filesystem::path(r.target).filename().string() << '\n';
            m << "end\n";
        }
        std::filesystem::rename(f.set[0].built, f.index);  // the first rename done
        if (by_start) finish_swaps_in(default_env(), f.dir.path().string(), 0);
        f.expect_one_generation(true);
    }
}

// A marker that does not name new files of this folder under the store's
// names is not ours: nothing is renamed on its word and the table does not
// open (the user sees a damaged file, not a silent rename).
TEST(SwapSet, AForeignMarkerRenamesNothing) {
    for (const char* text :
         {"xbase swap 1\n../x.DBF.0A1B2C3D.new\tT.DBF\nend\n", "xbase swap 1\nOTHER.DBF\tT.DBF\nend\n",
          "xbase swap 1\nend\n", "T.DBF.0A1B2C3D.new\tT.DBF\n", "garbage that is long enough"}) {
        SCOPED_TRACE(text);
        Folder f;
        std::ofstream(swap_marker(f.table), std::ios::binary) << text;
        auto t = Table::open(default_env(), f.table, exclusive());
        EXPECT_FALSE(t);
        EXPECT_EQ(t.status().code(), Code::Corruption);
        EXPECT_EQ(slurp(f.table), f.old_table);
        EXPECT_TRUE(std::filesystem::exists(f.set[1].built));
    }
}

// A marker cut short by a stop while it was written (before any rename):
// removed, and the old pair stands.
TEST(SwapSet, ATornMarkerIsRemovedAndTheOldPairStands) {
    for (std::string text : {"", "xbase sw", "xbase swap 1\n", "xbase swap 1\nT.ZIX.0A1B2C3D.new\tT.Z"}) {
        SCOPED_TRACE(text);
        Folder f;
        std::ofstream(swap_marker(f.table), std::ios::binary) << text;
        auto t = Table::open(default_env(), f.table, exclusive());
        ASSERT_TRUE(t) << t.status().to_string();
        t->reset();
        EXPECT_FALSE(std::filesystem::exists(swap_marker(f.table)));
        EXPECT_EQ(slurp(f.table), f.old_table);
        EXPECT_EQ(slurp(f.index), f.old_index);
    }
}

// Temporary names are recognised as such (never read as data), and the
// files of the folder are not.
TEST(SwapSet, TheTemporaryNameGrammar) {
    for (const char* n : {"IMPOSTO.DBF.0A1B2C3D.new", "INDGCNCM.ZIX.0a1b2c3d.new",
                          "INDGCNCM.ZIX.0A1B2C3D.new.FFFF0000.new", "X.ZIX.12345678.new.run3",
                          "IMPOSTO.DBF.swap"})
        EXPECT_TRUE(is_temporary_name(n)) << n;
    for (const char* n : {"IMPOSTO.DBF", "INDGCNCM.ZIX", "X.DBF.0A1B2C3.new", "X.DBF.0A1B2C3Z.new",
                          "NEW", "X.new.run", ".swap"})
        EXPECT_FALSE(is_temporary_name(n)) << n;
}

namespace {

const Fields kPackFields = {{"NAME", 'C', 8, 0, 0, 0}, {"CODE", 'N', 6, 0, 0, 0}};
const char* const kPackKeys[] = {"NAME", "CODE"};

// A table of 30 records, every third deleted, with two index files kept up
// to date record by record; a pack replaces all three.
struct PackFolder {
    TempDir dir{"pack"};
    std::string table = dir.file("P.DBF");
    std::vector<std::string> indexes = {dir.file("P1.ZIX"), dir.file("P2.ZIX")};

    PackFolder() {
        auto t = Table::create(default_env(), table, kPackFields, exclusive(), true);
        EXPECT_TRUE(t) << t.status().to_string();
        for (size_t i = 0; i < indexes.size(); ++i) {
            auto e = KeyExpr::compile(kPackKeys[i], kPackFields);
            EXPECT_TRUE(e && IndexFile::create(default_env(), indexes[i], *e));
        }
        EXPECT_TRUE(attach(default_env(), **t));
        for (int n = 1; n <= 30; ++n) {
            (*t)->new_record();
            EXPECT_TRUE((*t)->set_text("NAME", "N" + std::to_string(n * 7 % 30)));
            EXPECT_TRUE((*t)->set_int("CODE", 100 - n));
            EXPECT_TRUE((*t)->write());
            if (n % 3 == 0) {
                EXPECT_TRUE((*t)->set_deleted(true));
            }
        }
    }
    Status attach(Env& env, Table& t) const {
        for (const std::string& p : indexes) {
            auto ix = IndexFile::open(env, p, t.fields(), {});
            if (!ix) return ix.status();
            t.attach_index(std::move(ix).value());
        }
        return Status::ok();
    }
    std::vector<std::string> files() const {
        return {slurp(table), slurp(indexes[0]), slurp(indexes[1])};
    }
};

}  // namespace

// A pack failed at each of its file calls in turn, once and for good: the
// next open of the table finds the old table with its old index files or
// the packed one with index files of its record numbers, never a table of
// one generation with an index of the other.
TEST(SwapSet, APackFaultedAtAnyCallLeavesTheOldSetOrTheNewToTheNextOpen) {
    std::vector<std::string> before, after;
    int64_t total = 0;
    {
        PackFolder p;
        before = p.files();
        FaultEnv env(default_env());
        auto t = Table::open(env, p.table, exclusive());
        ASSERT_TRUE(t);
        ASSERT_TRUE(p.attach(env, **t));
        env.fail_at(0);  // counts the pack's calls alone
        ASSERT_TRUE((*t)->pack());
        total = env.calls();
        t->reset();
        after = p.files();
        auto report = check_table_files(default_env(), p.table, p.indexes);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok()) << report->to_string();
        EXPECT_EQ(report->records, 20u);
    }
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NE(before[i], after[i]) << i;
    ASSERT_GT(total, 10);
    for (bool persistent : {false, true}) {
        for (int64_t at = 1; at <= total; ++at) {
            SCOPED_TRACE(::testing::Message() << "call " << at << (persistent ? " for good" : ""));
            PackFolder p;
            Status s;
            {
                FaultEnv env(default_env());
                auto t = Table::open(env, p.table, exclusive());
                ASSERT_TRUE(t);
                ASSERT_TRUE(p.attach(env, **t));
                env.fail_at(at, persistent);
                s = (*t)->pack();
                EXPECT_TRUE(env.fired());
                env.disarm();
            }
            auto t = Table::open(default_env(), p.table, exclusive());
            ASSERT_TRUE(t) << t.status().to_string();
            t->reset();
            EXPECT_FALSE(std::filesystem::exists(swap_marker(p.table)));
            auto report = check_table_files(default_env(), p.table, p.indexes);
            ASSERT_TRUE(report) << report.status().to_string();
            EXPECT_TRUE(report->ok()) << report->to_string();
            const std::vector<std::string> now = p.files();
            EXPECT_TRUE(now == before || now == after);
            if (s) {
                EXPECT_EQ(now, after);
            }
        }
    }
}

// A copy of a table with a memo file onto another such table, failed at each
// of its file calls in turn: the next open of the destination finds its old
// table with its old memo file or the copy with the copy's, never the table
// of one with the memo file of the other.
TEST(SwapSet, ACopyWithItsMemoFaultedAtAnyCallLeavesTheOldPairOrTheNew) {
    TempDir dir("copymemo");
    const std::string src = dir.file("S.DBF"), dest = dir.file("D.DBF");
    const std::string fixture = std::string(ZZ_FIXTURES_DIR) + "/dbf/dbase_83";
    std::filesystem::copy_file(fixture + ".dbf", src);
    std::filesystem::copy_file(fixture + ".dbt", dir.file("S.DBT"));
    auto copy = [&](Env& env, bool all) {
        auto t = Table::open(env, src, exclusive());
        if (!t) return t.status();
        uint32_t n = 0;
        return (*t)->copy_to(dest, [&](const Table&) { return all || ++n == 1; });
    };
    auto pair = [&] { return std::make_pair(slurp(dest), slurp(dir.file("D.DBT"))); };
    // The old pair: one record, and a memo file with a block more at its end.
    ASSERT_TRUE(copy(default_env(), false));
    std::ofstream(dir.file("D.DBT"), std::ios::binary | std::ios::app) << std::string(512, '\0');
    const auto before = pair();
    int64_t total = 0;
    {
        FaultEnv env(default_env());
        ASSERT_TRUE(copy(env, true));
        total = env.calls();
    }
    const auto after = pair();
    ASSERT_NE(before.first, after.first);
    ASSERT_NE(before.second, after.second);
    auto restore = [&] {
        std::ofstream(dest, std::ios::binary) << before.first;
        std::ofstream(dir.file("D.DBT"), std::ios::binary) << before.second;
    };
    for (bool persistent : {false, true}) {
        for (int64_t at = 1; at <= total; ++at) {
            SCOPED_TRACE(::testing::Message() << "call " << at << (persistent ? " for good" : ""));
            restore();
            Status s;
            {
                FaultEnv env(default_env());
                env.fail_at(at, persistent);
                s = copy(env, true);
                EXPECT_TRUE(env.fired());
            }
            auto t = Table::open(default_env(), dest, exclusive());
            ASSERT_TRUE(t) << t.status().to_string();
            t->reset();
            EXPECT_FALSE(std::filesystem::exists(swap_marker(dest)));
            const auto now = pair();
            EXPECT_TRUE(now == before || now == after);
            if (s) {
                EXPECT_EQ(now, after);
            }
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                const std::string n = e.path().filename().string();
                if (n.starts_with("D.") && is_temporary_name(n)) std::filesystem::remove(e.path());
            }
        }
    }
}
