/*
 * Feeds argument lists to parse_options and checks either the parsed fields or that an error text
 * comes back. An empty error means the options may be used.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

using est::parse_options;

TEST(Options, ReadsEveryOption) {
    auto p = parse_options({"--dir", "/d", "--headless", "--keys", "k.txt", "--screens", "s.out",
                            "--today", "2025-03-01T08:30", "--run", "cadasest"});
    // Stops here on an error, because today is dereferenced below. A time given without seconds
    // reads as :00.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.dir, "/d");
    EXPECT_TRUE(p.options.headless);
    EXPECT_EQ(p.options.keys, "k.txt");
    EXPECT_EQ(p.options.screens, "s.out");
    EXPECT_EQ(p.options.today->iso(), "2025-03-01T08:30:00");
    EXPECT_EQ(p.options.run_function, "cadasest");
    auto q = parse_options({"--init", "x", "--demo", "--receitas"});
    ASSERT_EQ(q.error, "");
    EXPECT_TRUE(q.options.demo && q.options.receitas);
    EXPECT_EQ(parse_options({"--set-password", "5"}).options.set_password, 5);
    auto w = parse_options({"--window", "--dir", "/d"});
    ASSERT_EQ(w.error, "");
    EXPECT_TRUE(w.options.window);
    EXPECT_FALSE(w.options.headless);
}

TEST(Options, RefusesWhatItCannotUse) {
    // Some rows fail by combination rather than by word: --demo passes above beside --init but not
    // alone, and password number 5 passes where 6 does not.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"},
             {"--dir"},
             {"--today", "31/12/2024"},
             {"--set-password", "6"},
             {"--demo"},
             {"--keys", "k"},
             {"--headless"},
             {"--window", "--headless", "--keys", "k"},
         })
        EXPECT_NE(parse_options(args).error, "") << args[0];
}
