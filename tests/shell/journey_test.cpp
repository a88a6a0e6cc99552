// Journeys through the program shell on a headless terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_fixture.h"
#include "shell/zoze1vod.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;

namespace {
// Runs the program's main loop until the script is used up; true when it
// left by itself.
bool run_until_done(Run& run) {
    try {
        zoze1vod(run);
        return true;
    } catch (const screen::InputEnded&) {
        return false;
    }
}
}  // namespace

TEST(ShellJourney, EntryScreenAndLeavingWithLowerCaseS) {
    TestFolder f;
    auto run = make_run(f.dir(), "s");
    EXPECT_TRUE(run_until_done(*run));
    // the control file is made only on the way into the menu
    EXPECT_FALSE(std::filesystem::exists(f.file("ES122026.DBF")));
}

TEST(ShellJourney, EnterCreatesTheMonthsControlFileWithTheAlert) {
    TestFolder f;
    auto run = make_run(f.dir(), "{ENTER}");
    EXPECT_FALSE(run_until_done(*run));
    EXPECT_TRUE(std::filesystem::exists(f.file("ES122026.DBF")));
    EXPECT_EQ(run->esarquivo, "ES122026");
    std::string s = screen_text(*run);
    EXPECT_NE(s.find("            A V I S O            "), std::string::npos) << s;
    EXPECT_NE(s.find("Ainda não foi feito o remanejamento"), std::string::npos);
    // the second way in finds the file: the alert with the X
    auto again = make_run(f.dir(), "{ENTER}");
    EXPECT_FALSE(run_until_done(*again));
    EXPECT_NE(screen_text(*again).find("A V I S O    X"), std::string::npos);
}
