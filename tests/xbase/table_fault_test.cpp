// Faults: the countdown loop (fail I/O call 1, 2, 3 ... of an operation until
// it completes, check the file after each), and a writer killed at random
// points.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "base/cp1252.h"
#include "child_process.h"
#include "lock_probe.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/table.h"

using namespace xbase;
using base::Code;
using base::Decimal;
using xbase_test::kill_and_collect;
using xbase_test::TempDir;

namespace {

TableOptions opts(OpenMode m) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = 0;
    return o;
}

Fields fields() {
    return {{"ecodi", 'N', 6, 0, 0, 0}, {"enome", 'C', 30, 0, 0, 0}, {"eqtde", 'N', 11, 3, 0, 0}};
}

// Records 1..n: code i, name "ITEM i", quantity i; every third one deleted.
void build(const std::string& path, int n) {
    auto t = Table::create(default_env(), path, fields(), opts(OpenMode::Exclusive), true);
    ASSERT_TRUE(t) << t.status().to_string();
    for (int i = 1; i <= n; ++i) {
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_int("ecodi", i));
        ASSERT_TRUE((*t)->set_text("enome", "ITEM " + std::to_string(i)));
        ASSERT_TRUE((*t)->set_decimal("eqtde", Decimal::of(i)));
        ASSERT_TRUE((*t)->write());
        if (i % 3 == 0) {
            ASSERT_TRUE((*t)->set_deleted(true));
        }
    }
}

// Code -> (name, quantity, deleted) of every record, read with the real Env.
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

void expect_check_ok(const std::string& path, int64_t trial) {
    auto r = check_table(default_env(), path);
    ASSERT_TRUE(r) << r.status().to_string();
    EXPECT_TRUE(r->ok()) << "trial " << trial << "\n" << r->to_string();
}

// Runs `op` on a fresh copy of the table with the nth counted I/O call
// failing, n = 1, 2, ... until it succeeds without a fault. After each
// trial: the check passes and the rows are the old ones or the new ones.
void countdown(const std::string& name, const std::function<Status(Table&)>& op, OpenMode mode,
               bool persistent) {
    SCOPED_TRACE(name + (persistent ? " (persistent faults)" : ""));
    TempDir dir("fault");
    std::string base = dir.file("BASE.DBF"), p = dir.file("T.DBF");
    build(base, 9);
    const Rows before = rows_of(base);
    // The rows a fault-free run gives.
    std::filesystem::copy_file(base, p, std::filesystem::copy_options::overwrite_existing);
    {
        auto t = Table::open(default_env(), p, opts(mode));
        ASSERT_TRUE(t);
        ASSERT_TRUE(op(**t));
    }
    const Rows after = rows_of(p);
    ASSERT_NE(before, after);
    FaultEnv env(default_env());
    for (int64_t n = 1; n < 200; ++n) {
        std::filesystem::copy_file(base, p, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(p + ".new");
        Status s;
        bool fired, refused = false;
        {
            env.fail_at(n, persistent);
            auto tf = Table::open(env, p, opts(mode));
            if (!tf) {
                fired = env.fired();
                ASSERT_TRUE(fired) << tf.status().to_string();
                env.disarm();
                expect_check_ok(p, n);
                EXPECT_EQ(rows_of(p), before);
                continue;
            }
            s = op(**tf);
            fired = env.fired();
            refused = (*tf)->refuses_writes();
            env.disarm();
            // Whatever the way out, no record, append or table lock is left
            // for another workstation to wait on.
            EXPECT_TRUE(zz_test::lock_range_free(p)) << "trial " << n << ": " << s.to_string();
            if (!s) {
                EXPECT_TRUE(fired) << s.to_string();
            }
        }
        expect_check_ok(p, n);
        Rows now = rows_of(p);
        if (s) {
            EXPECT_TRUE(now == after || !fired) << "trial " << n;
            if (!fired) {
                EXPECT_EQ(now, after);
                return;  // the operation ran through without a fault
            }
        } else if (!refused) {
            // A failure before anything was written to the table (a read, the
            // file beside) leaves it untouched and the handle still writes.
            EXPECT_EQ(now, before) << "trial " << n;
        } else if (!persistent) {
            // Put back as it was, or already complete (the fault came after the commit).
            EXPECT_TRUE(now == before || now == after) << "trial " << n;
        } else {
            // A dead disk cannot put anything back; what the file holds must
            // still be whole records of one state or the other, record by record.
            for (const auto& r : now) {
                bool known = std::find(before.begin(), before.end(), r) != before.end() ||
                             std::find(after.begin(), after.end(), r) != after.end();
                EXPECT_TRUE(known) << "trial " << n << ": record " << std::get<0>(r);
            }
        }
    }
    ADD_FAILURE() << "the operation never completed";
}

Status append_one(Table& t) {
    t.new_record();
    Status s = t.set_int("ecodi", 100);
    if (s) s = t.set_text("enome", "ITEM 100");
    if (s) s = t.set_decimal("eqtde", Decimal::of(100));
    return s ? t.write() : s;
}

Status update_one(Table& t) {
    Status s = t.go_to(4);
    if (s) s = t.set_text("enome", "RENAMED TO SOMETHING LONGER");
    if (s) s = t.set_decimal("eqtde", *Decimal::parse_field("12345.678"));
    return s ? t.write() : s;
}

}  // namespace

TEST(TableFault, CountdownOverAppendUpdateZapPackCopy) {
    for (bool persistent : {false, true}) {
        countdown("append", append_one, OpenMode::Shared, persistent);
        countdown(
            "zap", [](Table& t) { return t.zap(); }, OpenMode::Exclusive, persistent);
        countdown(
            "pack", [](Table& t) { return t.pack(); }, OpenMode::Exclusive, persistent);
    }
    // In place: with the disk still answering, the old image is put back.
    countdown("update", update_one, OpenMode::Shared, false);
    countdown(
        "delete mark",
        [](Table& t) {
            Status s = t.go_to(2);
            return s ? t.set_deleted(true) : s;
        },
        OpenMode::Shared, false);
}

TEST(TableFault, CountdownOverCopyLeavesTheDestinationWholeOrAbsent) {
    TempDir dir("copyfault");
    std::string p = dir.file("T.DBF"), c = dir.file("C.DBF");
    build(p, 9);
    FaultEnv env(default_env());
    for (int64_t n = 1; n < 100; ++n) {
        std::filesystem::remove(c);
        env.fail_at(n);
        auto t = Table::open(env, p, opts(OpenMode::Shared));
        Status s = t ? (*t)->copy_to(c) : t.status();
        bool fired = env.fired();
        env.disarm();
        t = Result<std::unique_ptr<Table>>(Status::error(Code::NotFound, "x"));
        if (std::filesystem::exists(c)) {
            expect_check_ok(c, n);
            EXPECT_EQ(rows_of(c).size(), 6u);  // the live rows, all of them
        }
        EXPECT_TRUE(s || fired);
        if (s && !fired) return;
    }
    ADD_FAILURE() << "copy never completed";
}

// A writer process appends and updates, reporting each committed operation
// on a pipe; it is killed at a random moment. Every reported record must be
// there, whole.
TEST(TableFault, KilledWriterLeavesEveryCommittedRecordIntact) {
    TempDir dir("crash");
    std::string p = dir.file("T.DBF");
    build(p, 1);
    std::mt19937 rng(12345);
    std::map<int64_t, int64_t> committed;  // code -> quantity last reported
    int next_code = 1000;
    for (int round = 0; round < 6; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int first_code = next_code;
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
            if (!t) ::_exit(2);
            for (int i = 0;; ++i) {
                // Quantities only grow, across rounds too: q is a global sequence.
                int code = first_code + i;
                (*t)->new_record();
                Status s = (*t)->set_int("ecodi", code);
                if (s) s = (*t)->set_text("enome", "Q" + std::to_string(code));
                if (s) s = (*t)->set_decimal("eqtde", Decimal::of(code));
                if (s) s = (*t)->write();
                if (!s) ::_exit(3);
                std::string line = "A " + std::to_string(code) + " " + std::to_string(code) + "\n";
                if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(4);
                // Rewrite an earlier record of this round with a new quantity.
                uint32_t rn = (*t)->recno() - static_cast<uint32_t>(i % 3);
                s = (*t)->go_to(rn);
                int64_t c = (*t)->get_int("ecodi");
                int64_t q = code;
                if (s) s = (*t)->set_text("enome", "Q" + std::to_string(q));
                if (s) s = (*t)->set_decimal("eqtde", Decimal::of(q));
                if (s) s = (*t)->write();
                if (!s) ::_exit(5);
                line = "U " + std::to_string(c) + " " + std::to_string(q) + "\n";
                if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(4);
            }
        }
        ::close(fds[1]);
        ::usleep(2000 + rng() % 30000);
        int status = 0;
        std::string log = kill_and_collect(pid, fds[0], &status);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << WEXITSTATUS(status);
        std::istringstream in(log);
        std::string op;
        int64_t code, q;
        int appended = 0;
        while (in >> op >> code >> q) {
            committed[code] = q;
            if (op == "A") ++appended;
        }
        next_code = first_code + appended + 1;
        // Every committed record is there and whole: name and quantity agree
        // and are at least what was reported (an unreported later write may
        // have landed too).
        std::map<int64_t, std::pair<std::string, std::string>> on_disk;
        for (const auto& [c, name, qty, del] : rows_of(p)) on_disk[c] = {name, qty};
        for (const auto& [c, want] : committed) {
            auto it = on_disk.find(c);
            ASSERT_NE(it, on_disk.end()) << "committed record " << c << " missing";
            int64_t have = std::stoll(it->second.second.substr(0, it->second.second.find('.')));
            EXPECT_EQ(it->second.first, "Q" + std::to_string(have)) << "torn record " << c;
            EXPECT_GE(have, want) << "record " << c;
        }
        expect_check_ok(p, round);
    }
    EXPECT_GT(committed.size(), 6u);
}
