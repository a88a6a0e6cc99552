// The working folder on a real SMB share, reached through the FUSE SMB
// client (the zz_smb fixture: smb-test-server.sh). The share refuses to
// rename over or remove an open file, as every SMB server does; the table
// store's replaces must work on it all the same, and the entry screen must
// warn that this client keeps record locks to itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_fixture.h"
#include "shell/zoze1vod.h"
#include "xbase/check.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// The share's folder on this machine, or a failure saying why there is none.
std::string share_dir() {
    const char* d = std::getenv("ZZ_SMB_CLIENT_DIR");
    if (!d || !*d) {
        ADD_FAILURE() << "ZZ_SMB_CLIENT_DIR is not set: run through ctest, whose fixture "
                         "smb_start (tests/smb/smb-test-server.sh) mounts the share";
        return "";
    }
    if (!fs::is_directory(d)) ADD_FAILURE() << d << " is not reachable: did smb_start fail?";
    return d;
}

const xbase::Fields kFields = {{"NAME", 'C', 8, 0, 0, 0}};

xbase::TableOptions exclusive() {
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    return o;
}

}  // namespace

TEST(SmbShare, TheShareRefusesToReplaceAnOpenFileAsAServerDoes) {
    const std::string dir = share_dir();
    ASSERT_FALSE(dir.empty());
    TestFolder f(false);
    ASSERT_EQ(f.dir().string().rfind(dir, 0), 0u) << "test folders must be on the share";
    const std::string a = f.file("A.DBF"), b = f.file("B.DBF");
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    FILE* held = std::fopen(a.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    errno = 0;
    EXPECT_NE(std::rename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(errno, EBUSY);
    std::fclose(held);
}

// Zap, pack, create and copy over existing tables and an index rebuilt over
// its old file, each with the table open: all succeed through the client
// and the files check clean.
TEST(SmbShare, EveryReplaceOfTheTableStoreWorksOnTheShare) {
    ASSERT_FALSE(share_dir().empty());
    TestFolder f(false);
    xbase::Env& env = xbase::default_env();
    const std::string p = f.file("T.DBF");
    auto t = xbase::Table::create(env, p, kFields, exclusive());
    ASSERT_TRUE(t) << t.status().to_string();
    xbase::Table& x = **t;
    for (const char* n : {"K1", "D1", "K2"}) {
        x.new_record();
        ASSERT_TRUE(x.set_text("NAME", n));
        ASSERT_TRUE(x.write());
    }
    ASSERT_TRUE(x.go_to(2) && x.set_deleted(true));
    ASSERT_TRUE(x.pack()) << "pack";
    EXPECT_EQ(*x.record_count(), 2u);
    const std::string ix = f.file("T.ZIX");
    xbase::FunctionRegistry none;
    ASSERT_TRUE(xbase::reindex(x, ix, "NAME", none));
    auto opened = xbase::IndexFile::open(env, ix, x.fields(), none);
    ASSERT_TRUE(opened);
    x.attach_index(std::move(opened).value());
    ASSERT_TRUE(xbase::reindex_attached(x, none)) << "index rebuilt while attached";
    const std::string d = f.file("D.DBF");
    ASSERT_TRUE(x.copy_to(d));
    ASSERT_TRUE(x.copy_to(d)) << "copy over an existing table";
    ASSERT_TRUE(x.zap());
    x.new_record();
    ASSERT_TRUE(x.set_text("NAME", "Z1"));
    ASSERT_TRUE(x.write());
    t->reset();
    auto again = xbase::Table::create(env, d, kFields, exclusive(), true);
    ASSERT_TRUE(again) << again.status().to_string();
    again->reset();
    auto report = xbase::check_table_files(env, p, {ix});
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok()) << report->to_string();
    EXPECT_EQ(report->records, 1u);
    for (auto& e : fs::directory_iterator(f.dir()))
        EXPECT_NE(e.path().extension(), ".new") << e.path();
}

TEST(SmbShare, TheEntryScreenWarnsThatSeveralWorkstationsMustNotUseThisClient) {
    ASSERT_FALSE(share_dir().empty());
    EXPECT_EQ(xbase::local_lock_filesystem(ZZ_BINARY_DIR), "");  // a local disk: no warning
    TestFolder f;
    EXPECT_EQ(xbase::local_lock_filesystem(f.dir().string()), "FUSE");
    auto run = make_run(f.dir(), "s");
    zoze1vod(*run);
    const std::string s = screen_text(*run);
    EXPECT_NE(s.find("ATENÇÃO: a pasta de trabalho está num sistema de arquivos FUSE que não "
                     "leva os bloqueios de registros ao servidor."),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("Várias estações NÃO devem usar esta pasta por este cliente de rede"),
              std::string::npos);
}
