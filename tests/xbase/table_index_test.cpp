// Tables and their index files together: rebuilds, the xbase command on
// indexes, the countdown fault loop with indexes attached, eight processes
// writing one table and its indexes, a killed writer, two opens in one
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/cp1252.h"
#include "child_process.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/table.h"
#include "xbase/tool.h"

using namespace xbase;
using base::Code;
using base::Decimal;
using xbase_test::kill_and_collect;
using xbase_test::TempDir;
namespace fs = std::filesystem;

namespace {

TableOptions opts(OpenMode m, int64_t retry_ms = 0) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = retry_ms;
    return o;
}

Fields fields() {
    return {{"ecodi", 'N', 6, 0, 0, 0}, {"enome", 'C', 30, 0, 0, 0}, {"eqtde", 'N', 11, 3, 0, 0}};
}

struct IndexDef {
    const char* file;
    const char* expression;
};
const std::vector<IndexDef> kIndexes = {
    {"I_CODI.ZIX", "ECODI"},
    {"I_NOME.ZIX", "UPPER(ENOME)"},
    {"I_QTNM.ZIX", "STR(EQTDE,11,3)+ENOME"},
};

std::vector<std::string> index_paths(const TempDir& d) {
    std::vector<std::string> v;
    for (const auto& x : kIndexes) v.push_back(d.file(x.file));
    return v;
}

// Records 1..n: code i, name "ITEM i", quantity i; every third one deleted.
void fill(Table& t, int first, int last) {
    for (int i = first; i <= last; ++i) {
        t.new_record();
        ASSERT_TRUE(t.set_int("ecodi", i));
        ASSERT_TRUE(t.set_text("enome", "ITEM " + std::to_string(i)));
        ASSERT_TRUE(t.set_decimal("eqtde", Decimal::of(i)));
        ASSERT_TRUE(t.write());
        if (i % 3 == 0) {
            ASSERT_TRUE(t.set_deleted(true));
        }
    }
}

// A table of n records with the three index files built over it.
void build(const TempDir& d, const std::string& path, int n) {
    auto t = Table::create(default_env(), path, fields(), opts(OpenMode::Exclusive), true);
    ASSERT_TRUE(t) << t.status().to_string();
    fill(**t, 1, n);
    for (const auto& x : kIndexes) {
        Status s = reindex(**t, d.file(x.file), x.expression, {});
        ASSERT_TRUE(s) << s.to_string();
    }
}

// Attaches the three index files (opened through `env`); the first controls the order.
Status attach(Env& env, Table& t, const TempDir& d, int64_t wait_ms = 0) {
    for (const auto& x : kIndexes) {
        IndexOptions io;
        io.lock_wait_ms = wait_ms;
        auto ix = IndexFile::open(env, d.file(x.file), t.fields(), {}, io);
        if (!ix) return ix.status();
        t.attach_index(std::move(ix).value());
    }
    return t.set_order(1);
}

CheckReport check_all(const TempDir& d, const std::string& path) {
    auto r = check_table_files(default_env(), path, index_paths(d));
    EXPECT_TRUE(r) << r.status().to_string();
    return r ? *r : CheckReport{};
}

// Every entry of an index file in order, as (key, recno).
std::vector<std::pair<std::string, uint32_t>> entries(const std::string& path) {
    std::vector<std::pair<std::string, uint32_t>> v;
    auto ix = IndexFile::open(default_env(), path, fields(), {});
    EXPECT_TRUE(ix) << ix.status().to_string();
    if (!ix) return v;
    auto r = (*ix)->verify([&](const Entry& e) {
        v.emplace_back(e.key, e.recno);
        return Status::ok();
    });
    EXPECT_TRUE(r) << r.status().to_string();
    return v;
}

using Rows = std::vector<std::tuple<int64_t, std::string, std::string, bool>>;
Rows rows_of(const std::string& path) {
    Rows rows;
    auto t = Table::open(default_env(), path, opts(OpenMode::ReadOnly));
    EXPECT_TRUE(t) << t.status().to_string();
    if (!t) return rows;
    for (Status s = (*t)->go_top(); s && !(*t)->eof(); s = (*t)->skip(1))
        rows.emplace_back((*t)->get_int("ecodi"), std::string(base::rtrim((*t)->get_text("enome"))),
                          (*t)->get_decimal("eqtde").str(), (*t)->deleted());
    return rows;
}

// Rebuilds the three indexes from the table (the repair), then checks clean.
void repair_and_check(const TempDir& d, const std::string& path, const std::string& trace) {
    {
        auto t = Table::open(default_env(), path, opts(OpenMode::Exclusive));
        ASSERT_TRUE(t) << trace << ": " << t.status().to_string();
        for (const auto& x : kIndexes) {
            Status s = reindex(**t, d.file(x.file), x.expression, {});
            ASSERT_TRUE(s) << trace << ": " << s.to_string();
        }
    }
    CheckReport r = check_all(d, path);
    EXPECT_TRUE(r.ok()) << trace << " after the rebuild\n" << r.to_string();
}

// True when every fault of `r` is one of an index lagging the table at
// record `recno` (the change in flight), none about the table itself nor a
// damaged index file.
bool only_lag_at(const CheckReport& r, uint32_t recno) {
    const std::string rn = "registro " + std::to_string(recno);
    for (const auto& f : r.faults) {
        const bool lag = f.find(rn + " não está no índice") != std::string::npos ||
                         f.find("entrada do " + rn + " tem a chave") != std::string::npos;
        if (!lag || f.find("danificado") != std::string::npos) return false;
    }
    return true;
}

int run_tool(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
    std::string e;
    out->clear();
    return run_xbase_tool(default_env(), args, out, err ? err : &e);
}

std::vector<int> recnos_of_dump(const std::string& out) {
    std::vector<int> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) v.push_back(std::stoi(line.substr(line.find(':') + 1)));
    return v;
}

}  // namespace

TEST(TableIndex, ReindexBuildsEveryRecordBesideAndRenamesOver) {
    TempDir d("reix");
    std::string p = d.file("T.DBF");
    build(d, p, 9);
    // Every record, deleted ones included, in key order.
    auto e = entries(d.file("I_NOME.ZIX"));
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].second, 1u);  // "ITEM 1"
    EXPECT_EQ(e[1].second, 2u);
    EXPECT_TRUE(check_all(d, p).ok()) << check_all(d, p).to_string();
    EXPECT_FALSE(fs::exists(d.file("I_NOME.ZIX.new")));

    // A shared open may not rebuild: others would keep writing the old file.
    {
        auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
        ASSERT_TRUE(t);
        Status s = reindex(**t, d.file("I_NOME.ZIX"), "UPPER(ENOME)", {});
        EXPECT_EQ(s.code(), Code::InvalidArgument) << s.to_string();
    }
    {  // A bad expression is refused before anything is written.
        auto t = Table::open(default_env(), p, opts(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        EXPECT_EQ(reindex(**t, d.file("I_X.ZIX"), "NOFIELD", {}).code(), Code::InvalidArgument);
        EXPECT_FALSE(fs::exists(d.file("I_X.ZIX")));
    }

    // An index left behind: records appended and renamed by an open that
    // had only I_CODI attached. check names the records; a rebuild repairs.
    {
        auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
        ASSERT_TRUE(t);
        auto ix = IndexFile::open(default_env(), d.file("I_CODI.ZIX"), (*t)->fields(), {});
        ASSERT_TRUE(ix);
        (*t)->attach_index(std::move(ix).value());
        fill(**t, 10, 10);
        ASSERT_TRUE((*t)->go_to(2));
        ASSERT_TRUE((*t)->set_text("enome", "RENAMED"));
        ASSERT_TRUE((*t)->write());
    }
    CheckReport r = check_all(d, p);
    EXPECT_FALSE(r.ok());
    const std::string all = r.to_string();
    EXPECT_NE(all.find("I_NOME.ZIX: o registro 10 não está no índice"), std::string::npos) << all;
    EXPECT_NE(all.find("I_NOME.ZIX: a entrada do registro 2 tem a chave 'ITEM 2"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("I_CODI.ZIX:"), std::string::npos) << all;  // kept up to date

    // A damaged index file (a page's bytes changed) is reported, never walked.
    {
        std::fstream f(d.file("I_QTNM.ZIX"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8192 + 100);
        f.write("XXXX", 4);
    }
    r = check_all(d, p);
    EXPECT_NE(r.to_string().find("I_QTNM.ZIX: danificado"), std::string::npos) << r.to_string();
    // A missing one is a fault too.
    fs::remove(d.file("I_CODI.ZIX"));
    r = check_all(d, p);
    EXPECT_NE(r.to_string().find("I_CODI.ZIX: "), std::string::npos) << r.to_string();
    repair_and_check(d, p, "repair");
    EXPECT_EQ(entries(d.file("I_CODI.ZIX")).size(), 10u);
}

TEST(TableIndex, ReindexAttachedSwapsTheHandlesAndKeepsThePosition) {
    TempDir d("reatt");
    std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto t = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    ASSERT_TRUE(t);
    Table& x = **t;
    ASSERT_TRUE(attach(default_env(), x, d));
    ASSERT_TRUE(x.set_order(2));  // by name
    ASSERT_TRUE(x.go_to(5));
    const std::string name_index = x.index(2)->path();
    struct stat before {};
    ASSERT_EQ(::stat(name_index.c_str(), &before), 0);
    ASSERT_TRUE(reindex_attached(x, {}));
    struct stat after {};
    ASSERT_EQ(::stat(name_index.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(x.order(), 2);
    EXPECT_EQ(x.recno(), 5u);
    ASSERT_TRUE(x.skip(1));
    EXPECT_EQ(x.recno(), 6u);  // "ITEM 5" < "ITEM 6"
    // The new files are the ones kept up to date: a handle left on the old
    // file would write where nobody reads, and the check below would find
    // the new file short of the rows 10 to 19 and of the renamed record.
    fill(x, 10, 10);
    ASSERT_TRUE(x.go_to(1));
    ASSERT_TRUE(x.set_text("enome", "ZZZ"));
    ASSERT_TRUE(x.write());
    ASSERT_TRUE(x.go_bottom());
    EXPECT_EQ(x.recno(), 1u);
    t->reset();
    EXPECT_TRUE(check_all(d, p).ok()) << check_all(d, p).to_string();
    // A table whose attached index is no index file cannot be rebuilt this way.
    auto u = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    ASSERT_TRUE(u);
    (*u)->attach_index(std::make_unique<xbase_test::MemIndex>("mem", 1, 6));
    EXPECT_EQ(reindex_attached(**u, {}).code(), Code::NotSupported);
}

TEST(TableIndex, XbaseCommandIndexSeekDumpInOrderAndCheck) {
    TempDir d("tool");
    std::string p = d.file("T.DBF"), out, err;
    {
        auto t = Table::create(default_env(), p, fields(), opts(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        fill(**t, 1, 9);
        // Names in an order unlike the record order.
        for (uint32_t n = 1; n <= 9; ++n) {
            ASSERT_TRUE((*t)->go_to(n));
            ASSERT_TRUE((*t)->set_text(
                "enome", std::string(1, static_cast<char>('a' + (n * 5) % 9)) + base::W(" ação")));
            ASSERT_TRUE((*t)->write());
        }
    }
    const std::string ix = d.file("I_NOME.ZIX"), ic = d.file("I_CODI.ZIX");
    ASSERT_EQ(run_tool({"index", p, ix, "UPPER(ENOME)"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "índice: " + ix + " sobre UPPER(ENOME), 9 registros\n");
    ASSERT_EQ(run_tool({"index", p, ic, "ECODI"}, &out, &err), 0) << err;
    ASSERT_EQ(run_tool({"check", p, ix, ic}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("ok: 9 registros, 0 falhas"), std::string::npos) << out;

    // dump --order: name order, deleted ones only with --with-deleted.
    ASSERT_EQ(run_tool({"dump", p, "--order", ix, "--json"}, &out, &err), 0) << err;
    EXPECT_EQ(recnos_of_dump(out), (std::vector<int>{2, 4, 8, 1, 5, 7}));
    ASSERT_EQ(run_tool({"dump", p, "--with-deleted", "--order", ix, "--json"}, &out), 0);
    EXPECT_EQ(recnos_of_dump(out), (std::vector<int>{9, 2, 4, 6, 8, 1, 3, 5, 7}));

    // seek: by number, by text prefix (UTF-8 on the command line), deleted hidden.
    ASSERT_EQ(run_tool({"seek", p, ic, "4", "--json"}, &out, &err), 0) << err;
    EXPECT_EQ(recnos_of_dump(out), (std::vector<int>{4}));
    EXPECT_NE(out.find("\"ENOME\":\"c a\xC3\xA7\xC3\xA3o\""), std::string::npos) << out;
    EXPECT_EQ(run_tool({"seek", p, ic, "3"}, &out, &err), 1);  // deleted
    EXPECT_NE(err.find("nenhum registro com a chave '3'"), std::string::npos) << err;
    ASSERT_EQ(run_tool({"seek", p, ic, "3", "--with-deleted", "--json"}, &out), 0);
    EXPECT_EQ(recnos_of_dump(out), (std::vector<int>{3}));
    ASSERT_EQ(run_tool({"seek", p, ix, "C A\xC3\x87", "--json"}, &out, &err), 0) << err;
    EXPECT_EQ(recnos_of_dump(out), (std::vector<int>{4}));
    EXPECT_EQ(run_tool({"seek", p, ix, "Z"}, &out), 1);
    EXPECT_EQ(run_tool({"seek", p, ic, "abc"}, &out), 1);  // not a number

    // check names what is wrong and exits 1.
    {
        auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
        ASSERT_TRUE(t);
        fill(**t, 10, 10);  // no index attached: both fall behind
    }
    EXPECT_EQ(run_tool({"check", p, ix}, &out), 1);
    EXPECT_NE(out.find("falha: " + ix + ": o registro 10 não está no índice"), std::string::npos)
        << out;
    EXPECT_EQ(run_tool({"check", p}, &out), 0) << out;  // the table itself is fine
    EXPECT_EQ(run_tool({"check", p, d.file("NONE.ZIX")}, &out), 1);
    EXPECT_EQ(run_tool({"check", p, p}, &out), 1);  // a table is no index
    ASSERT_EQ(run_tool({"index", p, ix, "UPPER(ENOME)"}, &out, &err), 0) << err;
    EXPECT_EQ(run_tool({"check", p, ix}, &out), 0) << out;

    // Refusals: a bad expression, a table held by another open, usage.
    EXPECT_EQ(run_tool({"index", p, ix, "UPPER("}, &out, &err), 1);
    {
        auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
        ASSERT_TRUE(t);
        EXPECT_EQ(run_tool({"index", p, ix, "ECODI"}, &out, &err), 1);
        EXPECT_NE(err.find("Arquivo em uso exclusivo"), std::string::npos) << err;
    }
    EXPECT_EQ(entries(ix).size(), 10u);  // still the name index
    EXPECT_EQ(run_tool({"index", p, ix}, &out), 2);
    EXPECT_EQ(run_tool({"seek", p, ix}, &out), 2);
    EXPECT_EQ(run_tool({"dump", p, "--order", d.file("NONE.ZIX")}, &out), 1);
}

// The countdown loop with indexes attached: the nth counted I/O call (table
// and index files alike) of the operation fails, n = 1, 2, ... until it
// runs through. After each trial the table checks clean by itself, and with
// its indexes clean (one failed call: the change is taken back everywhere)
// or, when every later call fails too, with one index lagging at the record
// in flight (reported, and repaired by a rebuild); the rows are the old or
// the new.
struct FaultCase {
    const char* name;
    OpenMode mode;
    bool rebuild;    // the operation is a rebuild of every attached index
    uint32_t recno;  // the record the operation changes
    std::function<Status(Table&)> op;
};

void countdown(const FaultCase& c, bool persistent) {
    SCOPED_TRACE(std::string(c.name) + (persistent ? " (persistent faults)" : ""));
    TempDir base_dir("fbase"), d("fault");
    const std::string base = base_dir.file("T.DBF"), p = d.file("T.DBF");
    build(base_dir, base, 9);
    if (c.rebuild) {
        // Give the rebuild something to repair: record 9 renamed behind the indexes' back.
        auto t = Table::open(default_env(), base, opts(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->go_to(9));
        ASSERT_TRUE((*t)->set_text("enome", "NINE"));
        ASSERT_TRUE((*t)->write());
    }
    auto restore = [&] {
        for (const auto& e : fs::directory_iterator(d.path())) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(base_dir.path()))
            fs::copy_file(e.path(), d.path() / e.path().filename());
    };
    restore();
    const Rows before = rows_of(p);
    {
        auto t = Table::open(default_env(), p, opts(c.mode));
        ASSERT_TRUE(t);
        ASSERT_TRUE(attach(default_env(), **t, d));
        Status s = c.op(**t);
        ASSERT_TRUE(s) << s.to_string();
    }
    const Rows after = rows_of(p);
    ASSERT_TRUE(check_all(d, p).ok()) << check_all(d, p).to_string();
    ASSERT_TRUE(c.rebuild || before != after);
    FaultEnv env(default_env());
    for (int64_t n = 1; n < 400; ++n) {
        const std::string trial = "trial " + std::to_string(n);
        restore();
        Status s;
        bool fired = false;
        {
            env.fail_at(n, persistent);
            auto t = Table::open(env, p, opts(c.mode));
            if (t) s = attach(env, **t, d);
            if (t && s) s = c.op(**t);
            if (!t) s = t.status();
            fired = env.fired();
            env.disarm();
        }
        if (!s) {
            EXPECT_TRUE(fired) << trial << ": " << s.to_string();
        }
        auto tr = check_table(default_env(), p);
        ASSERT_TRUE(tr);
        EXPECT_TRUE(tr->ok()) << trial << "\n" << tr->to_string();
        Rows now = rows_of(p);
        if (persistent && !c.rebuild) {
            for (const auto& r : now)
                EXPECT_TRUE(std::find(before.begin(), before.end(), r) != before.end() ||
                            std::find(after.begin(), after.end(), r) != after.end())
                    << trial << ": record " << std::get<0>(r);
        } else {
            EXPECT_TRUE(now == before || now == after) << trial;
        }
        CheckReport r = check_all(d, p);
        if (s && !c.rebuild) {
            EXPECT_TRUE(r.ok()) << trial << " (succeeded)\n" << r.to_string();
        } else if (c.rebuild) {
            // Each index is the old (lagging at record 9) or the new (clean):
            // a rebuild never makes anything worse.
            EXPECT_TRUE(only_lag_at(r, 9)) << trial << "\n" << r.to_string();
            if (s) {
                EXPECT_TRUE(r.ok()) << trial << " (succeeded)\n" << r.to_string();
            }
        } else if (!persistent) {
            // One failed call, the disk answering again: the change was taken
            // back from the table and every index, so they agree.
            EXPECT_TRUE(r.ok()) << trial << " (failed once)\n" << r.to_string();
        } else {
            EXPECT_TRUE(only_lag_at(r, c.recno)) << trial << "\n" << r.to_string();
        }
        if (!r.ok()) repair_and_check(d, p, trial);
        if (s && !fired) return;  // ran through without a fault
    }
    ADD_FAILURE() << "the operation never completed";
}

TEST(TableIndex, CountdownOverReindexUpdateAndAppendWithIndexesAttached) {
    const std::vector<FaultCase> cases = {
        {"reindex", OpenMode::Exclusive, true, 0, [](Table& t) { return reindex_attached(t, {}); }},
        {"update of a key field", OpenMode::Shared, false, 4,
         [](Table& t) {
             Status s = t.go_to(4);
             if (s) s = t.set_text("enome", "A NEW NAME");
             if (s) s = t.set_decimal("eqtde", *Decimal::parse_field("77.5"));
             return s ? t.write() : s;
         }},
        {"update of a non-key field only", OpenMode::Shared, false, 5,
         [](Table& t) {
             Status s = t.go_to(5);
             return s ? t.set_deleted(true) : s;
         }},
        {"append", OpenMode::Shared, false, 10,
         [](Table& t) {
             t.new_record();
             Status s = t.set_int("ecodi", 100);
             if (s) s = t.set_text("enome", "ITEM 100");
             if (s) s = t.set_decimal("eqtde", Decimal::of(100));
             return s ? t.write() : s;
         }},
    };
    for (const FaultCase& c : cases) {
        countdown(c, false);
        countdown(c, true);
    }
}

namespace {

constexpr int kProcs = 8;
constexpr int kRounds = 120;

Fields conc_fields() {
    return {{"who", 'N', 3, 0, 0, 0},
            {"seq", 'N', 6, 0, 0, 0},
            {"count", 'N', 10, 0, 0, 0},
            {"state", 'C', 12, 0, 0, 0}};
}
const std::vector<IndexDef> kConcIndexes = {
    {"C_WHO.ZIX", "STR(WHO,3)+STR(SEQ,6)"},  // one entry per appended record
    {"C_COUNT.ZIX", "COUNT"},                // record 1's key moves every round
    {"C_STATE.ZIX", "STATE+STR(WHO,3)"},     // appended records change key once
};

// One workstation: each round appends its record (who, seq) as "NEW", adds
// one to the shared counter in record 1 (lock, re-read, merge, write: the
// counter's index moves), and marks its previous record "DONE".
int workstation(const TempDir& d, const std::string& path, int proc) {
    auto t = Table::open(default_env(), path, opts(OpenMode::Shared, 20000));
    if (!t) return 10;
    Table& x = **t;
    for (const auto& ix : kConcIndexes) {
        auto f = IndexFile::open(default_env(), d.file(ix.file), x.fields(), {},
                                 {.lock_wait_ms = 20000});
        if (!f) return 11;
        x.attach_index(std::move(f).value());
    }
    const int who = x.field_index("who"), seq = x.field_index("seq"),
              count = x.field_index("count"), state = x.field_index("state");
    uint32_t mine = 0;
    for (int r = 0; r < kRounds; ++r) {
        x.new_record();
        if (!x.set_int(who, proc) || !x.set_int(seq, r) || !x.set_text(state, "NEW") || !x.write())
            return 12;
        const uint32_t added = x.recno();
        if (!x.go_to(1) || !x.lock_record(1)) return 13;
        if (!x.reread()) return 14;
        if (!x.set_decimal(count, x.get_decimal(count) + Decimal::of(1)) || !x.write()) return 15;
        if (!x.unlock_record(1)) return 16;
        if (mine) {
            if (!x.go_to(mine) || !x.set_text(state, "DONE") || !x.write()) return 17;
        }
        mine = added;
    }
    return 0;
}

}  // namespace

TEST(TableIndex, EightProcessesAppendAndUpdateTableAndIndexes) {
    TempDir d("conc");
    const std::string p = d.file("T.DBF");
    {
        auto t = Table::create(default_env(), p, conc_fields(), opts(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_int("who", 999));
        ASSERT_TRUE((*t)->set_int("count", 0));
        ASSERT_TRUE((*t)->set_text("state", "COUNTER"));
        ASSERT_TRUE((*t)->write());
        for (const auto& ix : kConcIndexes)
            ASSERT_TRUE(reindex(**t, d.file(ix.file), ix.expression, {}));
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcs; ++i) {
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(workstation(d, p, i));
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "exit " << WEXITSTATUS(status);
    }
    std::vector<std::string> ips;
    for (const auto& ix : kConcIndexes) ips.push_back(d.file(ix.file));
    auto r = check_table_files(default_env(), p, ips);
    ASSERT_TRUE(r) << r.status().to_string();
    EXPECT_TRUE(r->ok()) << r->to_string();
    EXPECT_TRUE(r->notes.empty()) << r->to_string();

    auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(t);
    Table& x = **t;
    for (const auto& ix : kConcIndexes)
        x.attach_index(
            std::move(IndexFile::open(default_env(), d.file(ix.file), x.fields(), {})).value());
    EXPECT_EQ(*x.record_count(), 1u + kProcs * kRounds);
    ASSERT_TRUE(x.go_to(1));
    EXPECT_EQ(x.get_int("count"), kProcs * kRounds);  // no lost update
    // By (who, seq): every appended record once, in order.
    ASSERT_TRUE(x.set_order(1));
    std::set<std::pair<int64_t, int64_t>> seen;
    for (Status s = x.go_top(); s && !x.eof(); s = x.skip(1))
        if (x.recno() != 1) {
            EXPECT_TRUE(seen.insert({x.get_int("who"), x.get_int("seq")}).second)
                << "duplicate at record " << x.recno();
        }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kRounds));
    // The counter's index finds record 1 by its final value.
    ASSERT_TRUE(x.set_order(2));
    auto key =
        dynamic_cast<IndexFile*>(x.index(2))->key_expr().seek_key(Decimal::of(kProcs * kRounds));
    ASSERT_TRUE(key);
    ASSERT_TRUE(*x.seek(*key));
    EXPECT_EQ(x.recno(), 1u);
    // Each workstation's last record is the only one still "NEW".
    ASSERT_TRUE(x.set_order(3));
    int fresh = 0;
    auto found = x.seek("NEW");
    ASSERT_TRUE(found);
    while (!x.eof() && base::rtrim(x.get_text("state")) == "NEW") {
        EXPECT_EQ(x.get_int("seq"), kRounds - 1) << "record " << x.recno();
        ++fresh;
        ASSERT_TRUE(x.skip(1));
    }
    EXPECT_EQ(fresh, kProcs);
}

// A writer with the three indexes attached appends and renames records,
// reporting each committed operation on a pipe, and is killed at a random
// moment. Every reported record is in the table, whole; the table checks
// clean by itself; an index may lag at the one record in flight, and a
// rebuild makes every index whole.
TEST(TableIndex, KilledWriterWithIndexesLosesNoCommittedRecord) {
    TempDir d("crash");
    const std::string p = d.file("T.DBF");
    build(d, p, 1);
    std::mt19937 rng(4242);
    std::map<int64_t, std::string> committed;  // code -> name last reported
    int next_code = 1000;
    int lagging = 0;
    for (int round = 0; round < 8; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int first_code = next_code;
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
            if (!t || !attach(default_env(), **t, d, 2000)) ::_exit(2);
            for (int i = 0;; ++i) {
                const int code = first_code + i;
                (*t)->new_record();
                Status s = (*t)->set_int("ecodi", code);
                if (s) s = (*t)->set_text("enome", "N" + std::to_string(code));
                if (s) s = (*t)->set_decimal("eqtde", Decimal::of(code));
                if (s) s = (*t)->write();
                if (!s) ::_exit(3);
                std::string line = std::to_string(code) + " N" + std::to_string(code) + "\n";
                if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(4);
                // Rename an earlier record of this round: every index key moves.
                s = (*t)->go_to((*t)->recno() - static_cast<uint32_t>(i % 3));
                const int64_t c = (*t)->get_int("ecodi");
                const std::string name = "R" + std::to_string(code);
                if (s) s = (*t)->set_text("enome", name);
                if (s) s = (*t)->write();
                if (!s) ::_exit(5);
                line = std::to_string(c) + " " + name + "\n";
                if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(4);
            }
        }
        ::close(fds[1]);
        ::usleep(5000 + rng() % 40000);
        int status = 0;
        std::string log = kill_and_collect(pid, fds[0], &status);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << WEXITSTATUS(status);
        std::istringstream in(log);
        int64_t code;
        std::string name;
        int max_code = first_code - 1;
        while (in >> code >> name) {
            committed[code] = name;
            max_code = std::max<int>(max_code, static_cast<int>(code));
        }
        next_code = max_code + 2;  // one more may have landed unreported
        std::map<int64_t, std::string> on_disk;
        for (const auto& [c, nm, qty, del] : rows_of(p)) on_disk[c] = nm;
        for (const auto& [c, want] : committed) {
            auto it = on_disk.find(c);
            ASSERT_NE(it, on_disk.end()) << "committed record " << c << " missing";
            // The reported name, or a later one written but not yet reported.
            EXPECT_TRUE(it->second == want || (it->second[0] == 'R' && want[0] == 'N') ||
                        std::stoll(it->second.substr(1)) >= std::stoll(want.substr(1)))
                << "record " << c << ": " << it->second << " after " << want;
        }
        auto tr = check_table(default_env(), p);
        ASSERT_TRUE(tr);
        EXPECT_TRUE(tr->ok()) << "round " << round << "\n" << tr->to_string();
        CheckReport r = check_all(d, p);
        if (!r.ok()) {
            ++lagging;
            // At most the record in flight: all faults name one record.
            std::set<std::string> recs;
            for (const auto& f : r.faults) {
                EXPECT_EQ(f.find("danificado"), std::string::npos) << f;
                auto at = f.find("registro ");
                ASSERT_NE(at, std::string::npos) << f;
                recs.insert(f.substr(at + 9, f.find(' ', at + 9) - at - 9));
            }
            EXPECT_EQ(recs.size(), 1u) << "round " << round << "\n" << r.to_string();
            repair_and_check(d, p, "round " + std::to_string(round));
        }
    }
    EXPECT_GT(committed.size(), 8u);
    std::printf("rounds whose kill left an index one change behind: %d of 8\n", lagging);
}

// Two opens of one table with its indexes, in one process, behave like two
// workstations: each sees the other's changes at its next access, and
// their locks conflict.
TEST(TableIndex, TwoOpensWithIndexesInOneProcessAreTwoWorkstations) {
    TempDir d("two");
    const std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto a = Table::open(default_env(), p, opts(OpenMode::Shared));
    auto b = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(attach(default_env(), **a, d));
    ASSERT_TRUE(attach(default_env(), **b, d));
    ASSERT_TRUE((*a)->set_order(2));
    ASSERT_TRUE((*b)->set_order(2));
    ASSERT_TRUE(*(*b)->seek("ITEM 4"));  // b has read the name index
    // a renames record 4 and appends record 10.
    ASSERT_TRUE((*a)->go_to(4));
    ASSERT_TRUE((*a)->set_text("enome", "AAA FIRST"));
    ASSERT_TRUE((*a)->write());
    fill(**a, 10, 10);
    // b sees both at its next access.
    EXPECT_FALSE(*(*b)->seek("ITEM 4"));
    ASSERT_TRUE((*b)->go_top());
    EXPECT_EQ((*b)->recno(), 4u);
    ASSERT_TRUE(*(*b)->seek("ITEM 10"));
    EXPECT_EQ((*b)->recno(), 10u);
    // A record lock of a refuses b's write of that record (no wait).
    ASSERT_TRUE((*a)->lock_record(10));
    ASSERT_TRUE((*b)->set_text("enome", "B WAS HERE"));
    Status s = (*b)->write();
    EXPECT_EQ(s.code(), Code::Locked) << s.to_string();
    EXPECT_FALSE((*b)->refuses_writes());
    ASSERT_TRUE((*a)->unlock_record(10));
    ASSERT_TRUE((*b)->write());
    // a's name order has record 10 under its new name.
    ASSERT_TRUE(*(*a)->seek("B WAS"));
    EXPECT_EQ((*a)->recno(), 10u);
    ASSERT_TRUE((*a)->skip(1));
    EXPECT_EQ((*a)->recno(), 1u);  // "ITEM 1"
    // Exclusive use, and so a rebuild, is refused while the other is open.
    auto c = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    EXPECT_FALSE(c);
    a->reset();
    b->reset();
    EXPECT_TRUE(check_all(d, p).ok()) << check_all(d, p).to_string();
}

namespace {

// An index file whose next insert first runs a hook (another workstation
// acting at that moment).
class HookedIndex final : public KeyedIndex {
  public:
    explicit HookedIndex(std::unique_ptr<IndexFile> ix) : ix_(std::move(ix)) {}
    std::function<void()> before_insert;
    const std::string& path() const override { return ix_->path(); }
    const std::string& expression() const override { return ix_->expression(); }
    uint32_t key_length() const override { return ix_->key_length(); }
    std::string key_of(std::string_view record) const override { return ix_->key_of(record); }
    Status insert(std::string_view key, uint32_t recno) override {
        if (before_insert) std::exchange(before_insert, nullptr)();
        return ix_->insert(key, recno);
    }
    Status erase(std::string_view key, uint32_t recno) override { return ix_->erase(key, recno); }
    Result<Entry> first() override { return ix_->first(); }
    Result<Entry> last() override { return ix_->last(); }
    Result<Entry> seek(std::string_view key) override { return ix_->seek(key); }
    Result<Entry> next(const Entry& from) override { return ix_->next(from); }
    Result<Entry> prev(const Entry& from) override { return ix_->prev(from); }
    std::optional<uint64_t> entries_seen() const override { return ix_->entries_seen(); }
    Result<uint64_t> entries_now() override { return ix_->entries_now(); }
    Status hold_for_write() override { return ix_->hold_for_write(); }
    void release_hold() override { ix_->release_hold(); }

  private:
    std::unique_ptr<IndexFile> ix_;
};

}  // namespace

// An appended record is in the table before its index entries are: until
// they are, its lock is held, so another workstation cannot change it and
// have its new entry joined by the appender's older one.
TEST(TableIndex, AnAppendedRecordStaysLockedUntilItsEntriesAreIn) {
    TempDir d("hold");
    const std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto a = Table::open(default_env(), p, opts(OpenMode::Shared));
    auto b = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(a && b);
    auto ixa = IndexFile::open(default_env(), d.file("I_NOME.ZIX"), (*a)->fields(), {});
    auto ixb = IndexFile::open(default_env(), d.file("I_NOME.ZIX"), (*b)->fields(), {});
    ASSERT_TRUE(ixa && ixb);
    auto hooked = std::make_unique<HookedIndex>(std::move(ixa).value());
    HookedIndex* h = hooked.get();
    (*a)->attach_index(std::move(hooked));
    (*b)->attach_index(std::move(ixb).value());
    Status during;
    h->before_insert = [&] {
        // Record 10 is in the file now; its entry is not in the index yet.
        during = (*b)->go_to(10);
        if (during) during = (*b)->set_text("enome", "B CHANGED IT");
        if (during) during = (*b)->write();
    };
    fill(**a, 10, 10);
    EXPECT_EQ(during.code(), Code::Locked) << during.to_string();
    ASSERT_TRUE((*b)->write());  // now it goes through
    ASSERT_TRUE((*a)->set_order(1));
    ASSERT_TRUE(*(*a)->seek("B CHANGED"));
    EXPECT_EQ((*a)->recno(), 10u);
    EXPECT_FALSE(*(*a)->seek("ITEM 10"));
    a->reset();
    b->reset();
    auto r = check_table_files(default_env(), p, {d.file("I_NOME.ZIX")});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok()) << r->to_string();
}

// An append holds each index's write lock from the check of its count to
// its entry, and commits on what it read then: another workstation's commit
// to that index in between must wait (here it does not wait and is refused),
// or the append's entry would be written over it.
TEST(TableIndex, AnAppendKeepsOtherCommitsOutOfItsIndexesUntilItsEntriesAreIn) {
    TempDir d("held");
    const std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto a = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(a);
    auto ixa = IndexFile::open(default_env(), d.file("I_NOME.ZIX"), (*a)->fields(), {});
    IndexOptions no_wait;
    no_wait.lock_wait_ms = 0;
    auto ixb = IndexFile::open(default_env(), d.file("I_NOME.ZIX"), (*a)->fields(), {}, no_wait);
    ASSERT_TRUE(ixa && ixb);
    auto hooked = std::make_unique<HookedIndex>(std::move(ixa).value());
    HookedIndex* h = hooked.get();
    (*a)->attach_index(std::move(hooked));
    std::string item4 = "ITEM 4", other = "ANOTHER NAME";
    item4.resize(30, ' ');
    other.resize(30, ' ');
    Status during;
    h->before_insert = [&] { during = (*ixb)->replace(item4, other, 4); };
    fill(**a, 10, 10);
    EXPECT_EQ(during.code(), Code::Locked) << during.to_string();
    a->reset();
    std::string item10 = "ITEM 10";
    item10.resize(30, ' ');
    auto e = entries(d.file("I_NOME.ZIX"));
    EXPECT_EQ(e.size(), 10u);
    EXPECT_TRUE(std::count(e.begin(), e.end(), std::make_pair(item10, 10u)) == 1);
    EXPECT_TRUE(std::count(e.begin(), e.end(), std::make_pair(item4, 4u)) == 1);
    auto r = check_table_files(default_env(), p, {d.file("I_NOME.ZIX")});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok()) << r->to_string();
}

// An append waiting for a table lock held elsewhere holds no index: the
// holder's writes, which commit to the indexes, go through, and the append
// follows once the table lock is let go.
TEST(TableIndex, AnAppendWaitingForATableLockLeavesTheIndexesToItsHolder) {
    TempDir d("tablelock");
    const std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto a = Table::open(default_env(), p, opts(OpenMode::Shared, 5000));
    auto b = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(attach(default_env(), **a, d, 5000));
    ASSERT_TRUE(attach(default_env(), **b, d, 1000));
    ASSERT_TRUE((*b)->lock_table());
    std::thread appender([&] { fill(**a, 10, 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a waits for the table
    ASSERT_TRUE((*b)->go_to(4));
    ASSERT_TRUE((*b)->set_text("enome", "B RENAMED IT"));
    Status s = (*b)->write();
    EXPECT_TRUE(s) << s.to_string();
    ASSERT_TRUE((*b)->unlock_table());
    appender.join();
    EXPECT_EQ(*(*b)->record_count(), 10u);
    a->reset();
    b->reset();
    EXPECT_TRUE(check_all(d, p).ok()) << check_all(d, p).to_string();
}

// A rebuild tells its progress: records read so far out of the table's,
// every hundredth of the table (here every 2 of 250 records), then once at
// the end with every record read; an empty table gets only the end.
TEST(TableIndex, RebuildReportsRecordsReadOutOfAll) {
    TempDir d("progress");
    const std::string p = d.file("T.DBF");
    for (uint32_t n : {250u, 0u}) {
        SCOPED_TRACE(n);
        {
            auto t = Table::create(default_env(), p, fields(), opts(OpenMode::Exclusive), true);
            ASSERT_TRUE(t);
            for (uint32_t i = 1; i <= n; ++i) ASSERT_TRUE((*t)->append_blank());
        }
        auto t = Table::open(default_env(), p, opts(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        ASSERT_TRUE(
            reindex(**t, d.file("I.ZIX"), "ECODI", {}, {},
                    [&](uint32_t done, uint32_t total) { calls.emplace_back(done, total); }));
        std::vector<std::pair<uint32_t, uint32_t>> want;
        for (uint32_t done = 2; done < n; done += 2) want.emplace_back(done, n);
        want.emplace_back(n, n);
        EXPECT_EQ(calls, want);
    }
}

// Other programs on the network change the table without our index files.
// A lookup through such an index must not land on the wrong record or miss
// a record: it is reported as damaged, and no append goes through it.
TEST(TableIndex, ATableChangedWithoutItsIndexesIsDamagedForLookupsAndAppends) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> foreign;
        bool count_changed;
    } cases[] = {
        {"foreign append",
         [](const std::string& p) {
             auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
             ASSERT_TRUE(t);
             fill(**t, 10, 10);
         },
         true},
        {"foreign pack",  // records 3, 6, 9 go, the others move up
         [](const std::string& p) {
             auto t = Table::open(default_env(), p, opts(OpenMode::Exclusive));
             ASSERT_TRUE(t);
             ASSERT_TRUE((*t)->pack());
         },
         true},
        {"cut in the middle of record 8",
         [](const std::string& p) {
             auto t = Table::open(default_env(), p, opts(OpenMode::ReadOnly));
             ASSERT_TRUE(t);
             const uint64_t cut = (*t)->header().record_offset(8) + 7;
             t->reset();
             fs::resize_file(p, cut);
         },
         true},
        {"foreign change of a name",
         [](const std::string& p) {
             auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
             ASSERT_TRUE(t);
             ASSERT_TRUE((*t)->go_to(2));
             ASSERT_TRUE((*t)->set_text("enome", "ITEM 2 RENAMED"));
             ASSERT_TRUE((*t)->write());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d("stale");
        const std::string p = d.file("T.DBF");
        build(d, p, 9);
        c.foreign(p);
        const uint64_t size = fs::file_size(p);
        auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
        ASSERT_TRUE(t);
        ASSERT_TRUE(attach(default_env(), **t, d));
        ASSERT_TRUE((*t)->set_order(2));  // UPPER(ENOME)
        auto found = (*t)->seek("ITEM 2");
        ASSERT_FALSE(found) << "found record " << (*t)->recno();
        EXPECT_EQ(found.status().code(), Code::Corruption);
        EXPECT_EQ(found.status().path(), d.file("I_NOME.ZIX"));
        EXPECT_NE(found.status().detail().find("stale index"), std::string::npos)
            << found.status().to_string();
        if (c.count_changed) {
            (*t)->new_record();
            ASSERT_TRUE((*t)->set_int("ecodi", 11));
            Status s = (*t)->write();
            EXPECT_EQ(s.code(), Code::Corruption) << s.to_string();
            EXPECT_EQ(fs::file_size(p), size);
        }
        // The rebuild repairs it.
        t->reset();
        auto x = Table::open(default_env(), p, opts(OpenMode::Exclusive));
        ASSERT_TRUE(x);
        ASSERT_TRUE(attach(default_env(), **x, d));
        ASSERT_TRUE(reindex_attached(**x, {}));
        ASSERT_TRUE((*x)->set_order(2));
        auto again = (*x)->seek("ITEM 2");
        ASSERT_TRUE(again) << again.status().to_string();
        EXPECT_TRUE(*again);
    }
}

// A record appended elsewhere whose entries are not in yet is an append in
// progress, not a stale index: the lookup waits for it.
TEST(TableIndex, ALookupDuringAnotherWorkstationsAppendWaitsForItsEntries) {
    TempDir d("inflight");
    const std::string p = d.file("T.DBF");
    build(d, p, 9);
    auto a = Table::open(default_env(), p, opts(OpenMode::Shared, 2000));
    auto b = Table::open(default_env(), p, opts(OpenMode::Shared, 2000));
    ASSERT_TRUE(a && b);
    auto ixa = IndexFile::open(default_env(), d.file("I_NOME.ZIX"), (*a)->fields(), {});
    ASSERT_TRUE(ixa);
    auto hooked = std::make_unique<HookedIndex>(std::move(ixa).value());
    HookedIndex* h = hooked.get();
    (*a)->attach_index(std::move(hooked));
    ASSERT_TRUE(attach(default_env(), **b, d, 2000));
    ASSERT_TRUE((*b)->set_order(2));
    Result<bool> during = false;
    std::thread other;
    h->before_insert = [&] {
        // Record 10 is in the file, its entry not yet in I_NOME.
        other = std::thread([&] { during = (*b)->seek("ITEM 1"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    fill(**a, 10, 10);
    other.join();
    ASSERT_TRUE(during) << during.status().to_string();
    EXPECT_TRUE(*during);
}

// A power cut at every point of five appends (each followed by a sync of
// the table), with the default settings and with synced index writes: only
// what reached the disk survives. What was synced is intact, the table
// checks clean, and an index that lost writes its table kept (or kept
// writes the table lost) is never trusted: every lookup finds its record or
// reports the index as damaged, and the rebuild repairs it.
TEST(TableIndex, APowerCutKeepsWhatWasSyncedAndTrustsNothingTorn) {
    for (bool synced_indexes : {false, true}) {
        SCOPED_TRACE(synced_indexes ? "synced index writes" : "default settings");
        TempDir base_dir("pbase"), d("power");
        const std::string base = base_dir.file("T.DBF"), p = d.file("T.DBF");
        build(base_dir, base, 9);
        bool completed = false;
        for (int64_t n = 1; n < 400 && !completed; ++n) {
            const std::string trial = "cut at call " + std::to_string(n);
            for (const auto& e : fs::directory_iterator(d.path())) fs::remove(e.path());
            for (const auto& e : fs::directory_iterator(base_dir.path()))
                fs::copy_file(e.path(), d.path() / e.path().filename());
            FaultEnv env(default_env());
            env.track_power(true);
            int synced_upto = 9;
            {
                env.fail_at(n, true);
                auto t = Table::open(env, p, opts(OpenMode::Shared));
                Status s = t ? Status::ok() : t.status();
                for (const auto& x : kIndexes) {
                    if (!s) break;
                    IndexOptions io;
                    io.sync = synced_indexes;
                    auto ix = IndexFile::open(env, d.file(x.file), (*t)->fields(), {}, io);
                    if (!ix) s = ix.status();
                    if (s) (*t)->attach_index(std::move(ix).value());
                }
                for (int i = 10; i <= 14 && s; ++i) {
                    (*t)->new_record();
                    s = (*t)->set_int("ecodi", i);
                    if (s) s = (*t)->set_text("enome", "ITEM " + std::to_string(i));
                    if (s) s = (*t)->write();
                    if (s) s = (*t)->sync();
                    if (s) synced_upto = i;
                }
                completed = s.is_ok() && !env.fired();
                env.disarm();
            }
            ASSERT_TRUE(env.power_cut()) << trial;
            auto tr = check_table(default_env(), p);
            ASSERT_TRUE(tr) << trial;
            EXPECT_TRUE(tr->ok()) << trial << "\n" << tr->to_string();
            std::map<int64_t, std::string> by_code;
            for (const auto& r : rows_of(p)) by_code[std::get<0>(r)] = std::get<1>(r);
            for (int i = 1; i <= synced_upto; ++i)
                EXPECT_EQ(by_code[i], "ITEM " + std::to_string(i)) << trial;
            // Every record is found by its name through the index, or the
            // lookup says the index is damaged.
            {
                auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
                ASSERT_TRUE(t);
                Status a = attach(default_env(), **t, d);
                ASSERT_TRUE(a || a.code() == Code::Corruption) << trial << ": " << a.to_string();
                if (a) {
                    ASSERT_TRUE((*t)->set_order(2));
                    for (const auto& [code, name] : by_code) {
                        auto f = (*t)->seek(name);
                        if (!f) {
                            EXPECT_EQ(f.status().code(), Code::Corruption) << trial;
                            break;
                        }
                        EXPECT_TRUE(*f) << trial << ": " << name;
                        EXPECT_EQ((*t)->get_int("ecodi"), code) << trial;
                    }
                }
            }
            // Without synced index writes the indexes lose what the synced
            // table kept: a power cut costs a rebuild.
            if (!synced_indexes && synced_upto > 9) {
                EXPECT_FALSE(check_all(d, p).ok()) << trial;
            }
            if (!check_all(d, p).ok()) repair_and_check(d, p, trial);
        }
        EXPECT_TRUE(completed);
    }
}
