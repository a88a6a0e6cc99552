/*
 * Exercises the file layer under the tables on real files: byte-range locks, an injected write
 * failure, opens limited to regular files, and a rename that does not overwrite. Each test works
 * in its own scratch folder. An open gives either a file handle or a status, and destroying the
 * handle closes the file, which the lock test uses to release locks.
 */
#include "xbase/io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scratch_dir.h"

using namespace xbase;

TEST(Io, OfdLocksConflictBetweenTwoOpensOfOneProcess) {
    Env& env = default_env();
    zz_test::ScratchDir dir("zz_io_");
    std::string p = dir.file("t.dbf");
    auto a = env.open(p, {.write = true, .create = true});
    ASSERT_TRUE(a) << a.status().to_string();
    auto b = env.open(p, {.write = true});
    ASSERT_TRUE(b);
    // The file is still empty: a lock may cover bytes past its end, so locking writes nothing to
    // the table.
    ASSERT_TRUE((*a)->lock(0x40000000, 1, LockKind::Write));
    EXPECT_EQ((*b)->lock(0x40000000, 1, LockKind::Write).code(), Code::Locked);
    EXPECT_TRUE((*b)->lock(0x40000001, 1, LockKind::Write));  // other bytes are free
    // shared read locks coexist; a write lock does not join them
    ASSERT_TRUE((*a)->lock(0x7FFFFFFF, 1, LockKind::Read));
    EXPECT_TRUE((*b)->lock(0x7FFFFFFF, 1, LockKind::Read));
    auto c = env.open(p, {.write = true});
    // Both a and b hold read locks on this byte, so a third open cannot write-lock it.
    EXPECT_EQ((*c)->lock(0x7FFFFFFF, 1, LockKind::Write).code(), Code::Locked);
    // closing one open drops only its own locks
    a->reset();
    EXPECT_TRUE((*c)->lock(0x40000000, 1, LockKind::Write));
    // Still refused, because b keeps its read lock. With locks owned by the process, closing a
    // would have dropped that one too.
    EXPECT_EQ((*c)->lock(0x7FFFFFFF, 1, LockKind::Write).code(), Code::Locked);
}

TEST(Io, FaultEnvFailsTheNthCallWithATornWrite) {
    FaultEnv env(default_env());
    zz_test::ScratchDir dir("zz_io_");
    std::string p = dir.file("f.bin");
    auto f = env.open(p, {.write = true, .create = true, .truncate = true});
    ASSERT_TRUE(f);
    // Set after the open, so the count starts with the writes: the first passes, the second fails.
    env.fail_at(2);
    EXPECT_TRUE((*f)->write_at(0, "abcd", 4));
    Status s = (*f)->write_at(4, "efgh", 4);
    EXPECT_EQ(s.code(), Code::IOError);
    EXPECT_TRUE(env.fired());
    EXPECT_TRUE((*f)->sync());  // not persistent: later calls work
    char buf[16];
    size_t got = 0;
    ASSERT_TRUE((*f)->read_at(0, buf, sizeof buf, &got));
    // The failed write left half of its four bytes: "ef" at offset 4. Asking for 16 bytes of a
    // 6-byte file is a short read, not an error.
    EXPECT_EQ(std::string(buf, got), "abcdef");
    EXPECT_EQ(env.open(dir.file("missing"), {}).status().code(), Code::NotFound);
}

// An open for a regular file only refuses a named pipe (without waiting for
// a writer), a device and a folder, and opens a plain file as usual.
TEST(Io, RegularOnlyOpenRefusesPipesDevicesAndFoldersWithoutWaiting) {
    Env& env = default_env();
    zz_test::ScratchDir dir("zz_reg_");
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(20);  // an open that waits for a writer would hang here
    for (const std::string& p : {fifo, std::string("/dev/null"), dir.path().string()})
        EXPECT_EQ(env.open(p, {.regular_only = true}).status().code(), Code::InvalidArgument) << p;
    ::alarm(0);
    const std::string plain = (dir.path() / "plain").string();
    ASSERT_TRUE(env.open(plain, {.write = true, .create = true}));
    EXPECT_TRUE(env.open(plain, {.regular_only = true}));
}

TEST(Io, RenameNewNeverReplacesAnExistingFile) {
    Env& env = default_env();
    zz_test::ScratchDir dir("zz_rn_");
    const std::string d = dir.path().string();
    auto put = [&](const std::string& p, const std::string& text) {
        auto f = env.open(p, {.write = true, .create = true, .truncate = true});
        ASSERT_TRUE(f);
        ASSERT_TRUE((*f)->write_at(0, text.data(), text.size()));
    };
    auto text_of = [&](const std::string& p) {
        auto f = env.open(p, {});
        EXPECT_TRUE(f);
        if (!f) return std::string();
        // Holds up to 64 bytes, so longer texts would come back cut.
        std::string s(64, '\0');
        size_t got = 0;
        EXPECT_TRUE((*f)->read_at(0, s.data(), s.size(), &got));
        s.resize(got);
        return s;
    };
    put(d + "/a", "first");
    ASSERT_TRUE(env.rename_new(d + "/a", d + "/t"));
    EXPECT_FALSE(env.exists(d + "/a"));
    put(d + "/b", "second");
    // On refusal both files must stay as they were, the source under its old name.
    EXPECT_EQ(env.rename_new(d + "/b", d + "/t").code(), Code::Busy);
    EXPECT_EQ(text_of(d + "/t"), "first");
    EXPECT_EQ(text_of(d + "/b"), "second");
}
