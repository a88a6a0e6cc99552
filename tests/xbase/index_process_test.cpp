// Index files shared between processes: real child processes (fork), OFD
// locks, SIGKILL in the middle of commits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "child_process.h"
#include "index_testutil.h"
#include "xbase/index_file.h"

using namespace xbase;
using base::Status;
using xbase::testing::layout;
using xbase::testing::TempDir;

namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;

Fields fields() {
    return layout({{"k", 'C', 120}});
}
std::string key(uint32_t v) {
    return base::pad_right("K" + std::to_string(v % 613), 120);
}

KeyExpr expr() {
    return std::move(KeyExpr::compile("k", fields())).value();
}

Status build(const std::string& path, const Model& m) {
    return IndexFile::build(default_env(), path, expr(), [&](const IndexFile::Emit& emit) {
        for (const auto& [k, r] : m)
            if (Status s = emit(k, r); !s) return s;
        return Status::ok();
    });
}

std::unique_ptr<IndexFile> open_ix(const std::string& path) {
    auto ix = IndexFile::open(default_env(), path, fields(), {}, {.lock_wait_ms = 20000});
    return ix ? std::move(ix).value() : nullptr;
}

Result<Model> contents(const std::string& path) {
    auto ix = open_ix(path);
    if (!ix) return Status::error(base::Code::IOError, "open", path);
    Model m;
    auto r = ix->verify([&](const Entry& e) {
        m.emplace(e.key, e.recno);
        return Status::ok();
    });
    if (!r) return r.status();
    return m;
}

// Runs `body` in a child process that dies with this one; its return value
// is the exit status.
pid_t spawn(const std::function<int()>& body) {
    pid_t pid = zz_test::fork_child();
    if (pid == 0) ::_exit(body());
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return zz_test::exit_code(status);
}

// The operations of one writer: mostly inserts, some erases of its own entries.
struct Op {
    bool insert;
    std::string key;
    uint32_t recno;
};
std::vector<Op> ops_for(uint32_t seed, uint32_t first_recno, int n) {
    std::mt19937 rng(seed);
    std::vector<Op> ops;
    std::vector<std::pair<std::string, uint32_t>> mine;
    for (int i = 0; i < n; ++i) {
        if (!mine.empty() && rng() % 3 == 0) {
            size_t at = rng() % mine.size();
            ops.push_back({false, mine[at].first, mine[at].second});
            mine.erase(mine.begin() + static_cast<long>(at));
        } else {
            uint32_t r = first_recno + static_cast<uint32_t>(i);
            ops.push_back({true, key(rng()), r});
            mine.emplace_back(ops.back().key, r);
        }
    }
    return ops;
}
void apply_op(Model& m, const Op& op) {
    if (op.insert)
        m.emplace(op.key, op.recno);
    else
        m.erase({op.key, op.recno});
}

}  // namespace

TEST(IndexProcesses, TwoProcessesSeeEachOthersChanges) {
    TempDir dir;
    std::string path = dir.file("IX");
    ASSERT_TRUE(build(path, {{key(1), 1}}));
    auto ix = open_ix(path);
    ASSERT_TRUE(ix);
    ASSERT_EQ(ix->seek(key(1))->recno, 1u);  // pages cached
    zz_test::Pipe to_parent, to_child;
    ASSERT_TRUE(to_parent.ok() && to_child.ok());
    zz_test::Child child(spawn([&] {
        to_parent.close_read();
        to_child.close_write();  // a parent that fails first ends the wait below
        auto c = open_ix(path);
        if (!c || !c->insert(key(2), 2)) return 1;
        if (!to_parent.send() || !to_child.receive()) return 2;
        auto e = c->seek(key(3));  // the parent's insert, seen at the next access
        return e && e->recno == 3 ? 0 : 3;
    }));
    to_parent.close_write();
    to_child.close_read();
    ASSERT_TRUE(to_parent.receive());
    auto e = ix->seek(key(2));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recno, 2u);
    EXPECT_EQ(*ix->count(), 2u);
    ASSERT_TRUE(ix->insert(key(3), 3));
    ASSERT_TRUE(to_child.send());
    EXPECT_EQ(child.wait(), 0);
}

TEST(IndexProcesses, EightWritersLoseNothing) {
    TempDir dir;
    std::string path = dir.file("IX");
    Model base;
    for (uint32_t r = 1; r <= 400; ++r) base.emplace(key(r * 7), r);
    ASSERT_TRUE(build(path, base));
    constexpr int kWriters = 8, kOps = 250;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w)
        kids.push_back(spawn([&, w] {
            auto ix = open_ix(path);
            if (!ix) return 1;
            for (const Op& op : ops_for(100 + w, 10000 * (w + 1), kOps)) {
                Status s = op.insert ? ix->insert(op.key, op.recno) : ix->erase(op.key, op.recno);
                if (!s) return 2;
                auto e = ix->seek(op.key);  // readers run between the writers
                if (!e) return 3;
            }
            return 0;
        }));
    for (pid_t p : kids) EXPECT_EQ(wait_exit(p), 0);
    Model want = base;
    for (int w = 0; w < kWriters; ++w)
        for (const Op& op : ops_for(100 + w, 10000 * (w + 1), kOps)) apply_op(want, op);
    auto got = contents(path);
    ASSERT_TRUE(got) << got.status().to_string();
    EXPECT_EQ(got->size(), want.size());
    EXPECT_TRUE(*got == want);
}

// A writer killed at a random moment leaves the state after its last
// acknowledged change or the one after it, and a file that verifies.
TEST(IndexProcesses, KilledWriterLeavesOldOrNewState) {
    TempDir dir;
    std::string path = dir.file("IX");
    Model base;
    for (uint32_t r = 1; r <= 300; ++r) base.emplace(key(r * 3), r);
    std::mt19937 rng(99);
    for (int round = 0; round < 24; ++round) {
        ASSERT_TRUE(build(path, base));
        std::vector<Op> ops = ops_for(round, 1000, 4000);
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        pid_t pid = spawn([&] {
            ::close(acks[0]);
            auto ix = open_ix(path);
            if (!ix) return 1;
            for (uint32_t i = 0; i < ops.size(); ++i) {
                const Op& op = ops[i];
                Status s = op.insert ? ix->insert(op.key, op.recno) : ix->erase(op.key, op.recno);
                if (!s) return 2;
                if (::write(acks[1], &i, sizeof i) != sizeof i) return 3;
            }
            return 0;
        });
        ::close(acks[1]);
        ::usleep(2000 + rng() % 40000);
        ::kill(pid, SIGKILL);
        int status = wait_exit(pid);
        int64_t last = -1;
        uint32_t i;
        while (::read(acks[0], &i, sizeof i) == sizeof i) last = i;
        ::close(acks[0]);
        ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
        Model done = base;
        for (int64_t j = 0; j <= last; ++j) apply_op(done, ops[j]);
        Model more = done;
        if (last + 1 < static_cast<int64_t>(ops.size())) apply_op(more, ops[last + 1]);
        auto got = contents(path);
        ASSERT_TRUE(got) << "round " << round << ": " << got.status().to_string();
        EXPECT_TRUE(*got == done || *got == more) << "round " << round << " after op " << last;
    }
}

// Readers that find the header unchanged read from their cache without the
// lock while another process commits: every answer is one of a whole commit
// (each key names its record, so a torn or mixed state shows), nothing
// fails, and the writer's last commit is seen at the next read.
TEST(IndexProcesses, ReadersBesideAWriterSeeOnlyWholeCommits) {
    TempDir dir;
    const std::string path = dir.file("IX");
    constexpr uint32_t kRecords = 300, kRounds = 4000;
    // Record r's key in generation g; "R" + record sorts records apart.
    auto rkey = [](uint32_t r, uint32_t g) {
        char b[32];
        std::snprintf(b, sizeof b, "R%05uG%07u", r, g);
        return base::pad_right(b, 120);
    };
    Model m;
    for (uint32_t r = 1; r <= kRecords; ++r) m.emplace(rkey(r, 0), r);
    ASSERT_TRUE(build(path, m));
    std::vector<uint32_t> gen(kRecords + 1, 0);
    std::mt19937 plan(5);
    std::vector<uint32_t> order;  // the records the writer changes, in turn
    for (uint32_t i = 0; i < kRounds; ++i) order.push_back(1 + plan() % kRecords);
    zz_test::Child writer(spawn([&] {
        auto ix = open_ix(path);
        if (!ix) return 1;
        std::vector<uint32_t> g(kRecords + 1, 0);
        for (uint32_t r : order) {
            if (!ix->replace(rkey(r, g[r]), rkey(r, g[r] + 1), r)) return 2;
            ++g[r];
        }
        return 0;
    }));
    auto ix = open_ix(path);
    ASSERT_TRUE(ix);
    std::mt19937 rng(6);
    int reads = 0, exit = -1;
    for (; exit < 0 || reads < 2000; ++reads) {
        if (exit < 0 && reads % 64 == 0) exit = writer.poll();
        const uint32_t r = 1 + rng() % kRecords;
        auto e = ix->seek(rkey(r, 0).substr(0, 6));  // "R" + the record: its one entry
        ASSERT_TRUE(e) << e.status().to_string();
        ASSERT_EQ(e->recno, r) << e->key;
        ASSERT_EQ(e->key.substr(0, 6), rkey(r, 0).substr(0, 6));
        auto n = ix->count();
        ASSERT_TRUE(n) << n.status().to_string();
        ASSERT_EQ(*n, kRecords);
    }
    ASSERT_EQ(exit, 0);
    for (uint32_t r : order) ++gen[r];
    for (uint32_t r = 1; r <= kRecords; ++r) {
        auto e = ix->seek(rkey(r, 0).substr(0, 6));
        ASSERT_TRUE(e);
        ASSERT_EQ(e->key, rkey(r, gen[r]));
    }
}
