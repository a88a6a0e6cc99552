// Eight processes append to and update one table under the locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "base/cp1252.h"
#include "child_process.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/table.h"

using namespace xbase;
using base::Decimal;
using xbase_test::TempDir;

namespace {

constexpr int kProcs = 8;
constexpr int kRounds = 200;

TableOptions opts() {
    TableOptions o;
    o.retry_ms = 10000;  // generous: the machine may be busy
    return o;
}

// One workstation: each round appends its own record (proc, seq) and adds
// one to the shared counter in record 1 with lock, re-read, merge, write.
int workstation(const std::string& path, int proc) {
    // Each process opens the table itself after the fork. A descriptor inherited from the parent
    // would share its open file description, and so its locks. The return codes 10 to 15 tell the
    // parent which step failed.
    auto t = Table::open(default_env(), path, opts());
    if (!t) return 10;
    Table& x = **t;
    const int who = x.field_index("who"), seq = x.field_index("seq"),
              count = x.field_index("count");
    for (int r = 0; r < kRounds; ++r) {
        x.new_record();
        // No lock is taken here, so write() itself has to keep two processes from appending at the
        // same place.
        if (!x.set_int(who, proc) || !x.set_int(seq, r) || !x.write()) return 11;
        if (!x.go_to(1) || !x.lock_record(1)) return 12;
        // go_to() ran before the lock was held, so its copy may be old. If two processes both read
        // 41 and skipped this step, both would write 42 and one update would be lost.
        if (!x.reread()) return 13;
        Decimal c = x.get_decimal(count) + Decimal::of(1);
        if (!x.set_decimal(count, c) || !x.write()) return 14;
        if (!x.unlock_record(1)) return 15;
    }
    return 0;
}

}  // namespace

TEST(TableConcurrency, EightProcessesNoLostUpdateNoDuplicate) {
    TempDir dir("conc");
    std::string p = dir.file("T.DBF");
    {
        Fields f = {
            {"who", 'N', 3, 0, 0, 0}, {"seq", 'N', 6, 0, 0, 0}, {"count", 'N', 10, 0, 0, 0}};
        auto t = Table::create(default_env(), p, f, opts());
        ASSERT_TRUE(t);
        (*t)->new_record();
        // 999 lies outside the process numbers 0 to 7, so the counter record cannot be taken for a
        // workstation's.
        ASSERT_TRUE((*t)->set_int("who", 999));
        ASSERT_TRUE((*t)->set_int("count", 0));
        ASSERT_TRUE((*t)->write());
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcs; ++i) {
        // The creating table was closed at the end of the block above, so no child inherits an
        // open handle to it.
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        // _exit() ends the child without running destructors; otherwise its copy of dir would
        // remove the folder while the others still work in it.
        if (pid == 0) ::_exit(workstation(p, i));
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "exit " << WEXITSTATUS(status);
    }
    auto t = Table::open(default_env(), p, opts());
    ASSERT_TRUE(t);
    // One counter record plus 8 * 200 appended ones makes 1601.
    EXPECT_EQ(*(*t)->record_count(), 1u + kProcs * kRounds);
    ASSERT_TRUE((*t)->go_to(1));
    EXPECT_EQ((*t)->get_int("count"), kProcs * kRounds);  // no lost update
    std::set<std::pair<int64_t, int64_t>> seen;
    // Starts at record 2, past the counter. A failed skip ends the loop like the end of the table
    // does, but then the size check below comes out short.
    for (Status s = (*t)->skip(1); s && !(*t)->eof(); s = (*t)->skip(1))
        EXPECT_TRUE(seen.insert({(*t)->get_int("who"), (*t)->get_int("seq")}).second)
            << "duplicate at record " << (*t)->recno();
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kRounds));  // none lost, none twice
    auto r = check_table(default_env(), p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok()) << r->to_string();
    EXPECT_TRUE(r->notes.empty()) << r->to_string();
}
