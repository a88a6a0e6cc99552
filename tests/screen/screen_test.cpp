// Windows, say and reads on the headless terminal: journeys through every
// field kind, the prompt conventions and the key bindings.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/cp1252.h"
#include "kit_fixture.h"

namespace screen {
namespace {

using testing::Kit;

// Each test builds a Kit from a script of keys, with a screen size where the default will not do,
// and runs Screen calls on it. Windows are written in memory and reach the terminal through
// show(), so a test calls show() before it compares terminal rows or colours, while text_at()
// reads a window directly. A read takes its keys from the script and writes accepted answers into
// the variables its fields were built on. The terminal also counts beeps and keeps a dump for each
// wait for a key, which lets a test look at the screen in the middle of a read.
TEST(Windows, PopUpKeepsWhatIsUnderIt) {
    Kit k;
    k.screen.say(20, 55, "texto da tela principal", Tone::Highlight);
    WindowSpec popup{"popup", 16, 61, true, base::W("Segurança"), blue_colors()};
    WindowId senha = k.screen.define(popup);
    k.screen.activate(senha);
    k.screen.clear();
    k.screen.say(0, 0, "senha");
    k.screen.show();
    // The frame takes one row and one column on each side, so 16 x 61 leaves 14 x 59, and the
    // caption sits in the border one row above the text area.
    Rect inner = k.screen.text_area(senha);
    EXPECT_EQ(inner.rows, 14);
    EXPECT_EQ(inner.cols, 59);
    EXPECT_NE(k.term.row(inner.row - 1).find(base::to_utf8(base::W(" Segurança "))),
              std::string::npos);
    EXPECT_EQ(k.term.row(20).find("texto da tela principal"), std::string::npos);
    k.screen.deactivate();
    k.screen.show();
    EXPECT_EQ(k.screen.active(), k.main);
    EXPECT_EQ(k.term.row(20), std::string(55, ' ') + "texto da tela principal");
    EXPECT_EQ(k.term.attr(20, 55), (Attr{Color::Yellow, Color::Blue}));
    // Column 0 was never written in the highlight tone, so it must come back in the window's plain
    // colours.
    EXPECT_EQ(k.term.attr(20, 0), (Attr{Color::White, Color::Blue}));
}

TEST(Windows, TheScreenHasTheSizeItsCallerGives) {
    // 24 x 80: a window asked larger is cut to the screen, a smaller one is
    // centred on it, and the terminal gets the whole 24 x 80 grid.
    Kit k("", 24, 80);
    EXPECT_EQ(k.screen.screen_rows(), 24);
    EXPECT_EQ(k.screen.screen_cols(), 80);
    WindowId big = k.screen.define(WindowSpec{"big", 55, 161, false, "", blue_colors()});
    WindowId box = k.screen.define(WindowSpec{"box", 10, 40, true, "", grey_colors()});
    EXPECT_EQ(k.screen.text_area(big), (Rect{0, 0, 24, 80}));
    EXPECT_EQ(k.screen.text_area(box), (Rect{8, 21, 8, 38}));  // (24-10)/2+1, (80-40)/2+1
    k.screen.activate(box);
    k.screen.say(7, 37, "x");
    k.screen.show();
    EXPECT_EQ(k.term.screen().rows(), 24);
    EXPECT_EQ(k.term.screen().cols(), 80);
    // The box's text area starts at 8,21, so its last cell 7,37 lands on 8+7, 21+37 = 15,58.
    EXPECT_EQ(k.term.screen().at(15, 58).ch, 'x');
}

TEST(Windows, ClearLineAndRows) {
    Kit k;
    for (int r = 0; r < 5; ++r) k.screen.say(r, 0, "linha " + std::to_string(r));
    k.screen.clear_line(1);
    // Both ends are included: rows 3 and 4 go, row 2 stays.
    k.screen.clear_rows(3, 4);
    EXPECT_EQ(k.screen.text_at(0), "linha 0");
    EXPECT_EQ(k.screen.text_at(1), "");
    EXPECT_EQ(k.screen.text_at(2), "linha 2");
    EXPECT_EQ(k.screen.text_at(3), "");
    EXPECT_EQ(k.screen.text_at(4), "");
    k.screen.clear();
    EXPECT_EQ(k.screen.text_at(0), "");
}

TEST(Read, TextTypedAndEnter) {
    Kit k("Maria{ENTER}");
    std::string name(10, ' ');
    auto r = k.screen.get(text_get(3, 0, name, 10).says("Nome ....... "));
    EXPECT_FALSE(r.escaped());
    // The answer is padded with blanks to the field's width of 10.
    EXPECT_EQ(name, "Maria     ");
    EXPECT_EQ(k.term.beeps(), 0);
    k.screen.show();
    EXPECT_EQ(k.row(3), "Nome ....... Maria");
}

TEST(Read, LastPositionEndsTheFieldWithTheBeep) {
    Kit k("abc");
    std::string unit = "   ";
    EXPECT_FALSE(k.screen.get(text_get(0, 0, unit, 3, true)).escaped());
    EXPECT_EQ(unit, "ABC");
    EXPECT_EQ(k.term.beeps(), 1);
    // The third character fills the field and ends it, so the script needs no Enter.
    EXPECT_EQ(k.term.keys_left(), 0u);
}

TEST(Read, OneCharacterAnswerIsUpperCaseAtOnce) {
    Kit k("n");
    std::string answer = " ";
    k.screen.get(char_get(5, 10, answer));
    EXPECT_EQ(answer, "N");
    EXPECT_EQ(k.term.beeps(), 1);
}

TEST(Read, EscLeavesTheValueAsItWas) {
    Kit k("xyz{BS}{ESC}");
    std::string v = "OLD ";
    auto r = k.screen.get(text_get(0, 0, v, 4));
    EXPECT_TRUE(r.escaped());
    // Typing changes only what the field shows; Esc drops it and the old text is displayed again.
    EXPECT_EQ(v, "OLD ");
    k.screen.show();
    EXPECT_EQ(k.row(0), "OLD");
}

TEST(Read, EscKeepsFieldsAcceptedBefore) {
    Kit k("A{ENTER}B{ESC}");
    std::string a = "  ", b = "  ";
    std::vector<Get> gets{text_get(0, 0, a, 2), text_get(1, 0, b, 2)};
    auto r = k.screen.read(gets);
    EXPECT_TRUE(r.escaped());
    // Fields count from 0, so 1 is the second field, where Esc was pressed.
    EXPECT_EQ(r.field, 1);
    EXPECT_EQ(a, "A ");
    EXPECT_EQ(b, "  ");
}

TEST(Read, EnterTabDownMoveOnUpMovesBack) {
    // Tab and Down lead to the third field, two Ups return to the first and a third Up has nowhere
    // to go. There the 9 replaces the 1, and three Enters accept the fields in turn.
    Kit k("1{TAB}2{DOWN}{UP}{UP}{UP}9{ENTER}{ENTER}{ENTER}");
    std::string a = " ", b = " ", c = " ";
    std::vector<Get> gets{text_get(0, 0, a, 2), text_get(1, 0, b, 2), text_get(2, 0, c, 2)};
    EXPECT_FALSE(k.screen.read(gets).escaped());
    EXPECT_EQ(a, "9 ");  // Up from the first field stays on it
    EXPECT_EQ(b, "2 ");
    EXPECT_EQ(c, " ");  // never typed in: the variable is left exactly as it was
}

TEST(Read, WholeNumberOfSixDigits) {
    Kit k("123456");
    int64_t code = 0;
    k.screen.get(whole_get(2, 0, code, 6).says("Codigo ........ "));
    EXPECT_EQ(code, 123456);
    EXPECT_EQ(k.term.beeps(), 1);
    k.screen.show();
    EXPECT_EQ(k.row(2), "Codigo ........ 123456");
}

TEST(Read, DecimalSeparatorOfDataEntry) {
    struct Case {
        char sep;
        const char* keys;
        const char* value;
        const char* shown;
    };
    // The first two cases stop after one decimal and need Enter; the last two fill the second
    // decimal, which ends the field. Their typed thousands separators do not change the value.
    for (const Case& c : {Case{',', "1234,5{ENTER}", "1234.5", "  1.234,50"},
                          Case{'.', "1234.5{ENTER}", "1234.5", "  1,234.50"},
                          Case{'.', "1,234.56", "1234.56", "  1,234.56"},
                          Case{',', "1.234,56", "1234.56", "  1.234,56"}}) {
        Kit k(c.keys);
        k.screen.set_entry_decimal(c.sep);
        base::Decimal price;
        k.screen.get(number_get(8, 16, price, 6, 2, true));
        EXPECT_EQ(price, *base::Decimal::parse(c.value, '.')) << c.keys;
        k.screen.show();
        EXPECT_EQ(k.row(8), std::string(16, ' ') + c.shown) << c.keys;
    }
}

TEST(Read, NumberTypedOverAndBackspace) {
    Kit k("987{BS}{BS}5,2{ENTER}");
    base::Decimal v = *base::Decimal::parse("42.10", '.');
    k.screen.get(number_get(0, 0, v, 4, 2));
    // Two backspaces leave 9 of 987, then 5,2 makes 95,2; nothing of the old 42,10 remains.
    EXPECT_EQ(v, *base::Decimal::parse("95.20", '.'));
}

TEST(Read, RefusedInputStaysPut) {
    Kit k("0{ENTER}7{ENTER}");
    base::Decimal price;
    int checks = 0;
    Get g = number_get(8, 0, price, 6, 2, true).says("Preco de compra ");
    // The check reads the variable itself, so the typed value must already be stored in price when
    // it runs.
    g.check(
        [&] {
            ++checks;
            return price.sign() > 0;
        },
        "Valor deve ser maior que 0,00");
    k.screen.get(g);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(price, base::Decimal::of(7));
    EXPECT_EQ(k.term.beeps(), 1);  // the refusal
    auto screens = k.screens();
    ASSERT_EQ(screens.size(), 4u);  // waits: 0, Enter, 7, Enter
    // After the refusal the message shows on the last row and the cursor is
    // back at the start of the field.
    EXPECT_NE(screens[2].find("|Valor deve ser maior que 0,00\n"), std::string::npos);
    // The prompt is 16 characters long, so the field starts at column 16.
    EXPECT_NE(screens[2].find("cursor 8,16"), std::string::npos);
    k.screen.show();
    EXPECT_EQ(k.row(54), "");  // gone once the value is accepted
}

TEST(Read, DateFieldRefusesNoDayAndTakesEmpty) {
    // 31/02 exists in no year, so Enter is refused. Five keys come before {HOME}, which makes dump
    // 5 the first one after the refusal. The eight digits that follow fill the field and end it
    // without Enter.
    Kit k("3102{ENTER}{HOME}15072024");
    base::Date d = *base::Date::parse_iso("2024-01-01");
    k.screen.get(date_get(9, 0, d));
    EXPECT_EQ(d, *base::Date::parse_iso("2024-07-15"));
    EXPECT_NE(k.screens()[5].find("Data invalida"), std::string::npos);
    // One {DEL} for each of the eight digits, with {RIGHT} stepping between them, blanks the date
    // left by the first read.
    Kit e(
        "{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{RIGHT}{DEL}{"
        "ENTER}");
    e.screen.get(date_get(9, 0, d));
    EXPECT_TRUE(d.empty());
}

TEST(Read, HiddenTextIsInTheBackgroundColour) {
    Kit k("s");
    std::string c = " ";
    Get g = char_get(4, 20, c).hidden();
    k.screen.get(g);
    EXPECT_EQ(c, "S");
    k.screen.show();
    Attr a = k.attr(4, 20);
    EXPECT_EQ(a.fg, a.bg);
}

TEST(Read, BoundProcedureDoesNotRunFromItsOwnInput) {
    Kit k("{F9}{F9}x{ENTER}");
    int runs = 0;
    k.screen.bind(KeyKind::F9, [&] {
        ++runs;
        k.screen.pause(0, 0);  // F9 inside is an ordinary key here, then x ends the pause
    });
    std::string v = " ";
    k.screen.get(text_get(3, 0, v, 2));
    EXPECT_EQ(runs, 1);
    // Still blank because the pause took the x; had the second F9 ended the pause, x would have
    // been typed here.
    EXPECT_EQ(v, " ");
}

TEST(Script, UsedUpWhileWaitingEndsTheRunWithStatusFour) {
    Kit k("ab");
    std::string v(5, ' ');
    k.until_script_ends([&] { k.screen.get(text_get(0, 0, v, 5)); });
    auto screens = k.screens();
    // One wait for each of the two keys, and a third that finds the script empty.
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_NE(screens[2].find("key wait, script used up"), std::string::npos);
    EXPECT_NE(screens[2].find("|ab"), std::string::npos);
}

TEST(Script, DumpHasEveryRowAndItsColours) {
    Kit k("");
    k.screen.say(0, 2, "Titulo", Tone::Highlight);
    std::string v = " ";
    k.until_script_ends([&] { k.screen.get(char_get(1, 0, v)); });
    std::string dump = k.screens().at(0);
    // rfind with position 0 can match only at the start, so this tests how the dump begins.
    EXPECT_EQ(
        dump.rfind("=== screen 1: key wait, script used up; beeps 0; cursor 1,0\n|  Titulo\n", 0),
        0u);
    // Each colour entry gives the column where a run starts: the six letters of Titulo cover
    // columns 2 to 7, so the plain colours resume at 8.
    EXPECT_NE(dump.find("--- colours\n|0:white/blue 2:yellow/blue 8:white/blue\n|0:blue/lightgrey "
                        "1:white/blue\n"),
              std::string::npos);
    // A heading and 55 text rows, then the colours heading and 55 colour rows, each ending in a
    // newline.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 55 + 1 + 55);
}

}  // namespace
}  // namespace screen
