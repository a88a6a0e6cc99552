/*
 * Feeds word lists to parse_options and checks either the options it fills in or the error text it
 * gives. An empty error marks a usable command line, so the tests look at it before they trust the
 * option values. They run from plain reading, through refused combinations and the spellings of
 * long options, to the function names that --run takes. Nothing is started and no file is opened
 * here: the paths are only strings.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

using est::parse_options;

TEST(Options, ReadsEveryOption) {
    auto p = parse_options({"--dir", "/d", "--headless", "--keys", "k.txt", "--screens", "s.out",
                            "--today", "2025-03-01T08:30", "--run", "cadasest"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.dir, "/d");
    EXPECT_TRUE(p.options.headless);
    EXPECT_EQ(p.options.keys, "k.txt");
    EXPECT_EQ(p.options.screens, "s.out");
    // The time is given without seconds and comes back with them as 00.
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
    auto b = parse_options({"--backup", "/srv/e", "--to", "/b/x.zip"});
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.options.backup_dir, "/srv/e");
    EXPECT_EQ(b.options.backup_to, "/b/x.zip");
    // --restore takes two words, the archive and then the folder to fill. The archive alone is
    // refused in the next test.
    auto r = parse_options({"--restore", "x.zip", "/tmp/new"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.restore_file, "x.zip");
    EXPECT_EQ(r.options.restore_dir, "/tmp/new");
    EXPECT_EQ(parse_options({"--verify", "x.zip"}).options.verify_file, "x.zip");
}

TEST(Options, RefusesWhatItCannotUse) {
    // Among the lists are options that are known but cannot stand alone, such as --demo, which is
    // accepted above beside --init.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"},
             {"--dir"},
             {"--today", "31/12/2024"},
             {"--set-password", "6"},
             {"--demo"},
             {"--keys", "k"},
             {"--headless"},
             {"--window", "--headless", "--keys", "k"},
             {"--to", "x.zip"},
             {"--restore", "x.zip"},
             {"--backup", "d", "--verify", "x.zip"},
         })
        EXPECT_NE(parse_options(args).error, "") << args[0];
}

// The forms getopt_long takes: "--opt=value", an unambiguous abbreviation,
// "-h"; a new parse starts afresh after an earlier one stopped on an error.
TEST(Options, TakesTheUsualFormsOfALongOption) {
    // --to is also the start of --today, but an exact name wins over an abbreviation. --tod fits
    // --today only. A date without a time means midnight.
    auto p = parse_options({"--dir=/d", "--to=x.zip", "--backup=/b", "--tod", "2025-03-01"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.dir, "/d");
    EXPECT_EQ(p.options.backup_dir, "/b");
    EXPECT_EQ(p.options.backup_to, "x.zip");
    EXPECT_EQ(p.options.today->iso(), "2025-03-01T00:00:00");
    EXPECT_TRUE(parse_options({"-h"}).options.help);
    EXPECT_NE(parse_options({"--dir"}).error, "");
    // With the archive joined by "=", the next free word is still taken as the folder, and the
    // options after it are read as usual.
    auto r = parse_options({"--restore=a.zip", "/tmp/novo", "--dir", "/d"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.restore_file, "a.zip");
    EXPECT_EQ(r.options.restore_dir, "/tmp/novo");
    EXPECT_EQ(r.options.dir, "/d");
    for (auto args : std::vector<std::vector<std::string>>{
             {"--re", "x"},                          // --receitas, --restore, --run
             {"--help=x"},                           // takes no value
             {"--dir", "/d", "extra"},               // a word that is no option
             {"--restore", "a.zip", "--dir", "/d"},  // the folder missing
         })
        EXPECT_NE(parse_options(args).error, "") << args[0];
}

// --run takes the menu's function names (in any case) and refuses others,
// naming the ones it takes.
TEST(Options, RunTakesOnlyTheMenusFunctions) {
    EXPECT_EQ(parse_options({"--run", "GRNOVASEN"}).error, "");
    EXPECT_EQ(parse_options({"--run", "Rel01Est"}).error, "");
    // The refusal has to repeat the word given and list names that would work, so both are looked
    // for.
    const std::string e = parse_options({"--run", "bogus"}).error;
    EXPECT_NE(e.find("'bogus'"), std::string::npos) << e;
    EXPECT_NE(e.find("cadasest"), std::string::npos) << e;
    // The help must contain the very list that run_function_list gives, so a function added there
    // has to show up in the help too.
    EXPECT_NE(est::usage_text().find(est::run_function_list()), std::string::npos);
}
