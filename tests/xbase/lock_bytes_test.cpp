// The lock bytes on the table file, as another program on the network sees
// them: each lock of a table probed from another process's own descriptor.
// Offsets are the scheme other xBase programs respect (hand-computed here):
//   append lock 0x40000000; record n at 0x40000000 + its byte offset;
//   table lock 0x40000001 .. 0x7FFFFFFD; open mode 0x7FFFFFFF.
#include <gtest/gtest.h>

#include "lock_probe.h"
#include "test_util.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;
using zz_test::LockQuery;
using zz_test::refused_elsewhere;

namespace {

TableOptions opts(OpenMode m) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = 0;
    return o;
}

// Two fields (C10, N5): a header of 32 + 2 * 32 + 1 = 97 bytes and records
// of 1 + 10 + 5 = 16 bytes, so record 3 starts at byte 97 + 2 * 16 = 129.
constexpr uint64_t kRecord3 = 0x40000000 + 129;

std::string make_table(const TempDir& dir) {
    const std::string p = dir.file("T.DBF");
    auto t =
        Table::create(default_env(), p, {{"nome", 'C', 10, 0, 0, 0}, {"qtde", 'N', 5, 0, 0, 0}},
                      opts(OpenMode::Exclusive));
    EXPECT_TRUE(t) << t.status().to_string();
    for (int i = 0; t && i < 5; ++i) EXPECT_TRUE((*t)->append_blank());
    return p;
}

LockQuery w(uint64_t at, uint64_t len = 1) {
    return {at, len, true};
}
LockQuery r(uint64_t at) {
    return {at, 1, false};
}

}  // namespace

TEST(LockBytes, EachLockHoldsItsDocumentedBytesAndNoOthers) {
    TempDir dir("lockbytes");
    const std::string p = make_table(dir);
    auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(t);
    Table& x = **t;
    ASSERT_EQ(x.header().header_length, 97u);
    ASSERT_EQ(x.header().record_length, 16u);
    // Every probe: the byte itself and its neighbours, write and read.
    const std::vector<LockQuery> probes = {
        w(0x40000000), w(0x40000001), w(kRecord3 - 1), w(kRecord3),   w(kRecord3 + 1),
        w(0x7FFFFFFD), w(0x7FFFFFFE), w(0x7FFFFFFF),   r(0x7FFFFFFF), r(kRecord3)};
    struct Case {
        const char* what;
        std::function<base::Status()> lock, unlock;
        std::vector<bool> refused;  // in the order of `probes`
    };
    const Case cases[] = {
        {"shared open only",
         [] { return base::Status::ok(); },
         [] { return base::Status::ok(); },
         {false, false, false, false, false, false, false, true, false, false}},
        {"append lock",
         [&] { return x.lock_append(); },
         [&] { return x.unlock_append(); },
         {true, false, false, false, false, false, false, true, false, false}},
        {"record 3",
         [&] { return x.lock_record(3); },
         [&] { return x.unlock_record(3); },
         {false, false, false, true, false, false, false, true, false, true}},
        {"table lock",
         [&] { return x.lock_table(); },
         [&] { return x.unlock_table(); },
         {false, true, true, true, true, true, false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.lock());
        EXPECT_EQ(refused_elsewhere(p, probes), c.refused);
        ASSERT_TRUE(c.unlock());
        EXPECT_TRUE(zz_test::lock_range_free(p));
    }
    t = base::Status::error(base::Code::NotFound, "closed");
    // Closed: nothing held. Exclusive: the open-mode byte refuses readers too.
    EXPECT_EQ(refused_elsewhere(p, {w(0x7FFFFFFF)}), std::vector<bool>{false});
    auto ex = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    ASSERT_TRUE(ex);
    EXPECT_EQ(refused_elsewhere(p, {r(0x7FFFFFFF), w(0x7FFFFFFE), w(0x40000000, 0x3FFFFFFF)}),
              (std::vector<bool>{true, false, false}));
}
