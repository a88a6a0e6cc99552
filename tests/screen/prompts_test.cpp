// Pauses, S/N questions in both forms, timed notices and waits, the pick
// list and the message box, on the headless terminal.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "kit_fixture.h"

namespace screen {
namespace {

using testing::Kit;

// Enter and Esc both answer with an empty string and no beep. A letter fills the one-character
// field, which beeps once, and comes back in upper case.
TEST(Pause, AnyKeyContinues) {
    struct Case {
        const char* keys;
        const char* answer;
        int beeps;
    };
    for (const Case& c : {Case{"{ENTER}", "", 0}, Case{"{ESC}", "", 0}, Case{"x", "X", 1}}) {
        Kit k(c.keys);
        EXPECT_EQ(k.screen.pause(21, 0), c.answer) << c.keys;
        EXPECT_EQ(k.term.beeps(), c.beeps) << c.keys;
        EXPECT_EQ(k.screen.text_at(21).rfind("Tecle <enter>", 0), 0u);
    }
}

TEST(YesNo, RepeatFormAsksUntilSOrN) {
    // Each key answers one asking. x is not an accepted letter, and neither Esc nor Enter gets out
    // of this form, so only the n ends it, returned in upper case.
    Kit k("x{ESC}{ENTER}n");
    EXPECT_EQ(k.screen.ask_repeat(22, 0, "Registra (S/N) "), "N");
    EXPECT_EQ(k.screens().size(), 4u);  // asked four times
    EXPECT_EQ(k.term.beeps(), 2);       // x and n fill the field
    EXPECT_EQ(k.screen.text_at(22), "Registra (S/N) N");
}

TEST(YesNo, RepeatFormClearsTheAnswerEachTime) {
    // The script holds only the x, so the second asking finds no key and throws InputEnded, which
    // leaves the screen as it stood at that wait.
    Kit k("x");
    k.until_script_ends([&] { k.screen.ask_repeat(22, 0, "Registra (S/N) "); });
    EXPECT_EQ(k.screen.text_at(22), "Registra (S/N)");  // the refused X is gone when asked again
}

TEST(YesNo, RefusalFormShowsTheMessageAndStays) {
    Kit k("xs");
    const std::string question = "Usa campo  Peso em quilos            ";
    EXPECT_EQ(k.screen.ask_refuse(5, 0, question), "S");
    auto screens = k.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_NE(screens[1].find("|Digite S ou N\n"), std::string::npos);
    // The question starts at column 0 and the field follows it directly, so the question's length
    // is the field's column. The cursor is back there after the refusal, ready for the s.
    EXPECT_NE(screens[1].find("cursor 5," + std::to_string(question.size())), std::string::npos);
    EXPECT_EQ(k.term.beeps(), 3);  // x fills, x is refused, s fills
    // row() reads the terminal, so the screen has to be shown first. Row 54 is the last of the 55
    // and must hold no leftover message.
    k.screen.show();
    EXPECT_EQ(k.row(54), "");
}

TEST(YesNo, RefusalFormEscLeavesItBlank) {
    // Unlike the repeating form, this one lets Esc out, even after a refused letter, and the
    // answer is then empty.
    Kit k("q{ESC}");
    EXPECT_EQ(k.screen.ask_refuse(5, 0, "Pergunta (S/N) "), "");
}

TEST(Choice, RefusalFormWithBlankAllowedAndOtherLetters) {
    // The blank is among the accepted letters here, so Enter on the untouched field is a valid
    // answer. It comes back as one blank, which keeps it apart from the empty string Esc gives.
    Kit k("{ENTER}");
    EXPECT_EQ(k.screen.ask_refuse(3, 0, "Imprime Preco de Venda nas etiquetas ", " SN",
                                  "Digite S, N ou deixe em branco"),
              " ");
    // Neither the 7 nor the Enter is accepted, so the question stands until the 2. The second dump
    // is the wait just after the 7 was refused.
    Kit d("7{ENTER}2");
    EXPECT_EQ(d.screen.ask_refuse(3, 0, "Casas ", "0123", "Digite 0, 1, 2 ou 3"), "2");
    EXPECT_NE(d.screens()[1].find("Digite 0, 1, 2 ou 3"), std::string::npos);
    Kit e("ie");
    EXPECT_EQ(e.screen.ask_repeat(3, 0, "(E)ntrada, (P)erda ou (N)ada ", "EPN"), "E");
}

TEST(TimedNotice, RunsOutAtOnceAndMovesTheClock) {
    // A key without {TIMED} does not arrive during a timed wait, so the notice runs its full 2000
    // ms, counted on the fixed clock.
    Kit k("a");
    int64_t t0 = k.clock->monotonic_ms();
    EXPECT_FALSE(k.screen.timed_notice(10, 20, "    SENHA RECUSADA    ", 2000));
    EXPECT_EQ(k.clock->monotonic_ms() - t0, 2000);
    EXPECT_EQ(k.term.keys_left(), 1u);    // the key is left for the next input
    EXPECT_EQ(k.screen.text_at(10), "");  // blanked afterwards
    EXPECT_NE(k.screens().at(0).find("timed wait 2000 ms"), std::string::npos);
    EXPECT_NE(k.screens().at(0).find("SENHA RECUSADA"), std::string::npos);
}

TEST(TimedNotice, KeystrokeCutsItShortAndIsKeptForTheNextRead) {
    Kit k("{TIMED 500}a{ENTER}");
    int64_t t0 = k.clock->monotonic_ms();
    EXPECT_TRUE(k.screen.timed_notice(10, 20, "    SENHA RECUSADA    ", 2000));
    EXPECT_EQ(k.clock->monotonic_ms() - t0, 500);
    EXPECT_EQ(k.screen.text_at(10), "");  // blanked after
    std::string v = " ";
    // One letter fills this field and ends the read, which is why the Enter is left over.
    k.screen.get(char_get(0, 0, v));
    EXPECT_EQ(v, "A");                  // the a cut the notice short and went to the field
    EXPECT_EQ(k.term.keys_left(), 1u);  // the Enter is still to come
}

// Every timed wait of the kit keeps the key that ends it, and keys typed with
// no gap after it follow in order; a wait that asks for a key takes it.
TEST(TimedWait, TypedAheadKeysAreKeptThroughEveryKindOfWait) {
    struct Case {
        const char* name;
        std::function<bool(Screen&)> wait;
    };
    // In the two waits in a row, && starts the second only if a key cut the first. The second can
    // then return true only because that same key is still waiting.
    const Case cases[] = {
        {"wait_ms", [](Screen& s) { return s.wait_ms(1000); }},
        {"timed_notice", [](Screen& s) { return s.timed_notice(5, 0, "Registro em uso.", 4000); }},
        {"two waits in a row", [](Screen& s) { return s.wait_ms(1000) && s.wait_ms(1000); }},
        {"notice kept on screen",
         [](Screen& s) {
             return s.timed_notice(5, 0, "SENHA RECUSADA", 2000, Tone::Highlight, false);
         }},
    };
    for (const Case& c : cases) {
        // a scanned code: 13 digits and Enter, arriving 20 ms into the wait
        Kit k("{TIMED 20}7891234567895{ENTER}x");
        EXPECT_TRUE(c.wait(k.screen)) << c.name;
        // The field is one wider than the 13 digits, so they do not fill it and the Enter ends the
        // read. The value keeps its trailing blank.
        std::string code(14, ' ');
        EXPECT_FALSE(k.screen.get(text_get(0, 0, code, 14)).escaped()) << c.name;
        EXPECT_EQ(code, "7891234567895 ") << c.name;
        // a pause asks for a key: it takes the x and nothing is left
        EXPECT_EQ(k.screen.pause(21, 0), "X") << c.name;
        EXPECT_EQ(k.term.keys_left(), 0u) << c.name;
    }
}

TEST(TimedNotice, KeyLaterThanTheWaitStaysForTheNextWait) {
    // The 3000 ms count from the start of the wait that meets the key, so the first wait of 1000
    // ms takes nothing off them.
    Kit k("{TIMED 3000}a{TIMED 100}b");
    EXPECT_FALSE(k.screen.wait_ms(1000));
    EXPECT_EQ(k.term.keys_left(), 2u);
    auto key = k.screen.inkey(5000);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->ch, 'a');
    EXPECT_EQ(k.screen.inkey(-1)->ch, 'b');  // a wait without limit takes a timed key too
    // The clock starts at 10:00, which is 36,000,000 ms into the day, and ends at 36,004,000. The
    // 100 ms before b add nothing, because the wait without limit does not move the clock.
    EXPECT_EQ(k.clock->monotonic_ms() % 86'400'000, 10 * 3'600'000 + 1000 + 3000);
}

TEST(TimedWait, BoundKeyRunsDuringAnInkey) {
    // The bound action takes the F9, so inkey returns no key to its caller.
    Kit k("{TIMED 10}{F9}");
    int runs = 0;
    k.screen.bind(KeyKind::F9, [&] { ++runs; });
    EXPECT_FALSE(k.screen.inkey(1000).has_value());
    EXPECT_EQ(runs, 1);
}

std::vector<std::string> forty_rows() {
    std::vector<std::string> rows;
    for (int i = 1; i <= 40; ++i) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%6d  ITEM NUMERO %02d", i * 10, i);
        rows.emplace_back(buf);
    }
    return rows;
}

TEST(PickList, FortyRowsScrollInFifteen) {
    struct Case {
        const char* keys;
        int chosen;
        int first_shown;
    };
    // Esc returns the highlighted index just as Enter does. Three page downs would reach 45 but
    // stop at 39, the last of 40 rows, with 25 to 39 shown. From there a page up goes to 24, just
    // above the window, which scrolls only that far. Sixteen downs put row 16 at the bottom, so
    // row 2 is on top.
    for (const Case& c : {Case{"{ESC}", 0, 0}, Case{"{DOWN}{DOWN}{ENTER}", 2, 0},
                          Case{"{PGDN}{PGDN}{PGDN}{ESC}", 39, 25}, Case{"{END}{PGUP}{ESC}", 24, 24},
                          Case{"{UP}{ESC}", 0, 0},
                          Case{"{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{"
                               "DOWN}{DOWN}{DOWN}{DOWN}{DOWN}{ESC}",
                               16, 2}}) {
        Kit k(c.keys);
        auto rows = forty_rows();
        EXPECT_EQ(k.screen.pick_list(5, 2, 15, 70, rows), c.chosen) << c.keys;
        k.screen.show();
        for (int i = 0; i < 15; ++i) {
            int idx = c.first_shown + i;
            EXPECT_EQ(k.row(5 + i), "  " + rows[static_cast<size_t>(idx)])
                << c.keys << " row " << i;
            Attr a = k.attr(5 + i, 2);
            EXPECT_EQ(a.bg == Color::LightGrey, idx == c.chosen) << c.keys << " row " << i;
        }
        // The list covers rows 5 to 19, so row 20 must stay untouched.
        EXPECT_EQ(k.row(20), "");
    }
}

TEST(PickList, FirstRowHighlightedAtTheStartAndClickPicksARow) {
    // The list starts at screen row 5, so a click on row 9 highlights index 4, and Esc returns it.
    Kit k("{CLICK 9,10}{ESC}");
    auto rows = forty_rows();
    EXPECT_EQ(k.screen.pick_list(5, 2, 15, 70, rows), 4);
    std::string first = k.screens().at(0);
    // The highlight runs from column 2 up to column 72, the full 70 columns of the list, with
    // plain rows above and below.
    EXPECT_NE(
        first.find("|0:white/blue\n|0:white/blue 2:blue/lightgrey 72:white/blue\n|0:white/blue\n"),
        std::string::npos)
        << "row 5 of the screen dump";
    // The script is used up by now, so a wait would throw. An empty list returns -1 without one.
    EXPECT_EQ(k.screen.pick_list(5, 2, 15, 70, {}), -1);
}

TEST(MessageBox, WarningAndOk) {
    Kit k("{ENTER}");
    // This text lies under the box, to show that closing the box brings back what it covered.
    k.screen.say(27, 60, "debaixo");
    std::string msg = base::W(
        "O programa Voravora do Ridudiv já está sendo executado! Verifique se está minimizado na "
        "tela.");
    k.screen.message_box("Voravora do Ridudiv", msg);
    std::string shown = k.screens().at(0);
    EXPECT_NE(shown.find("Voravora do Ridudiv"), std::string::npos);
    EXPECT_NE(shown.find("OK"), std::string::npos);
    EXPECT_NE(shown.find("/!!\\"), std::string::npos);
    EXPECT_NE(shown.find(base::to_utf8(base::W("já está sendo executado!"))), std::string::npos);
    EXPECT_EQ(k.screen.active(), k.main);
    k.screen.show();
    EXPECT_EQ(k.row(27), std::string(60, ' ') + "debaixo");
}

TEST(MessageBox, ClickOnOk) {
    Kit k("");
    // With no keys the box is still up when the script ends, so its button can be found on the
    // terminal. A second kit then draws the same box and clicks at that place.
    k.until_script_ends([&] { k.screen.message_box("Aviso", "Texto"); });
    // Find OK on the last screen and click it.
    int r = -1, c = -1;
    for (int i = 0; i < k.screen.screen_rows() && r < 0; ++i) {
        auto at = k.term.screen().row_text(i).find("[  OK  ]");
        if (at != std::string::npos) {
            r = i;
            c = static_cast<int>(at);
        }
    }
    ASSERT_GE(r, 0);
    // Two columns past the bracket is still inside the button.
    Kit m("{CLICK " + std::to_string(r) + "," + std::to_string(c + 2) + "}");
    m.screen.message_box("Aviso", "Texto");
    EXPECT_EQ(m.term.keys_left(), 0u);
}

TEST(Browser, AddressGoesToTheTerminal) {
    Kit k;
    // The headless terminal records the address, so the test can read it back.
    k.screen.open_url("https://www.example.com");
    ASSERT_EQ(k.term.opened_urls().size(), 1u);
    EXPECT_EQ(k.term.opened_urls()[0], "https://www.example.com");
}

}  // namespace
}  // namespace screen
