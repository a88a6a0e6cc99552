// The movement functions from the main menu, behind the gate of entry 2.
#include <gtest/gtest.h>

#include "movements_fixture.h"
#include "shell/functions.h"
#include "shell/menu_table.h"
#include "shell/zoze1vod.h"

using namespace est;
using namespace est::testing;

TEST(MovementsMenu, TheThreeFunctionsAreBuiltBehindEntryTwo) {
    for (const char* name : {"ensaiest", "contaest", "remanest"}) {
        EXPECT_NE(find_function(name), nullptr) << name;
        const MenuEntry* e = find_menu_entry(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->gate, 2) << name;
    }
}

TEST(MovementsMenu, RolloverFromTheMenuStampsTheMonthAndEndsTheAlert) {
    TestFolder f;
    // (Started for the function: no entry screen.) The month's alert, the
    // rollover, and back in the menu.
    auto run = make_run(f.dir(), "{ENTER}E{ENTER}");
    EXPECT_FALSE(run_to_end([&] { zoze1vod(*run, "remanest"); }));
    auto t = xbase::Table::open(xbase::default_env(), f.file("ES122026.DBF"));
    ASSERT_TRUE(t.is_ok());
    ASSERT_TRUE((*t)->go_top());
    EXPECT_EQ((*t)->get_datetime("REMANEJOU"), *base::DateTime::parse_iso("2026-12-22T09:00"));
    // The next way into the menu shows no alert.
    std::ostringstream dumps;
    auto again = make_run(f.dir(), "{ENTER}", {}, &dumps);
    EXPECT_FALSE(run_to_end([&] { zoze1vod(*again); }));
    EXPECT_EQ(dumps.str().find("A V I S O"), std::string::npos);
}
