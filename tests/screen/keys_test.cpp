// Key scripts: what each token types, where a bad script fails, and that the
// canonical text reads back to the same keys.
#include "screen/keys.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"

namespace screen {
namespace {

TEST(KeyScript, TokensAndCharacters) {
    // Names ignore case and blanks around numbers are allowed. "{{" types one brace and a lone "}"
    // types itself, while the newline and the "{#" note type nothing. A tab character is the Tab
    // key, and the UTF-8 ç becomes the single byte E7.
    auto k = parse_key_script(
        "aB{ENTER}{esc}{Tab}{BTAB}{F9}{F12}{BS}{{}\n{CLICK 3,40}{HOVER 12 , 7}{CTRL c}ç\t{# a "
        "note}z");
    ASSERT_TRUE(k.is_ok()) << k.status().to_string();
    std::vector<Key> want = {
        Key::character('a'),   Key::character('B'),    Key::of(KeyKind::Enter),
        Key::of(KeyKind::Esc), Key::of(KeyKind::Tab),  Key::of(KeyKind::BackTab),
        Key::of(KeyKind::F9),  Key::of(KeyKind::F12),  Key::of(KeyKind::Backspace),
        Key::character('{'),   Key::character('}'),    Key::click(3, 40),
        Key::hover(12, 7),     Key::character('\x03'), Key::character('\xe7'),
        Key::of(KeyKind::Tab), Key::character('z')};
    // Must stop the test on a mismatch, since the loop indexes both lists.
    ASSERT_EQ(k->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*k)[i].key, want[i]) << i;
        EXPECT_FALSE((*k)[i].timed);
    }
}

TEST(KeyScript, TimedMarksOnlyTheNextKey) {
    // A bare {TIMED} means a delay of 0. The mark is spent on one key, so b is untimed.
    auto k = parse_key_script("{TIMED}a{TIMED 1500}{ENTER}b");
    ASSERT_TRUE(k.is_ok());
    ASSERT_EQ(k->size(), 3u);
    EXPECT_TRUE((*k)[0].timed);
    EXPECT_EQ((*k)[0].delay_ms, 0);
    EXPECT_TRUE((*k)[1].timed);
    EXPECT_EQ((*k)[1].delay_ms, 1500);
    EXPECT_FALSE((*k)[2].timed);
}

TEST(KeyScript, ControlLettersBecomeTheirKeys) {
    auto k = parse_key_script("{CTRL M}{CTRL I}{CTRL H}");
    ASSERT_TRUE(k.is_ok());
    EXPECT_EQ((*k)[0].key, Key::of(KeyKind::Enter));
    EXPECT_EQ((*k)[1].key, Key::of(KeyKind::Tab));
    EXPECT_EQ((*k)[2].key, Key::of(KeyKind::Backspace));
}

TEST(KeyScript, ErrorsNameTheByte) {
    struct Case {
        const char* script;
        const char* offset;
    };
    // The offset is that of the faulty token's first byte: in "{TIMED}{TIMED}a" the second mark
    // starts at byte 7. Well-formed UTF-8 is refused too when the character has no cp1252 code, as
    // with E2 98 83.
    for (const Case& c :
         {Case{"ab{ENTRE}", "byte 2:"}, Case{"{ENTER", "byte 0:"}, Case{"x{CLICK 3}", "byte 1:"},
          Case{"{CLICK a,b}", "byte 0:"}, Case{"{TIMED}", "byte 0:"},
          Case{"{TIMED}{TIMED}a", "byte 7:"}, Case{"{TIMED -5}a", "byte 0:"},
          Case{"{CTRL 1}", "byte 0:"}, Case{"ok\x01", "byte 2:"}, Case{"\xc3", "byte 0:"},
          Case{"a\xe2\x82", "byte 1:"}, Case{"\xe2\x98\x83", "byte 0:"},
          Case{"{ENTER x}", "byte 0:"}, Case{"{CLICK 99999,1}", "byte 0:"}}) {
        auto k = parse_key_script(c.script);
        ASSERT_FALSE(k.is_ok()) << c.script;
        EXPECT_EQ(k.status().code(), base::Code::InvalidArgument);
        // rfind with position 0 tests that the detail starts with the offset.
        EXPECT_EQ(k.status().detail().rfind(c.offset, 0), 0u)
            << c.script << " -> " << k.status().detail();
    }
}

TEST(KeyScript, CanonicalTextReadsBack) {
    auto k = parse_key_script("Olá {{x}{F1}{TIMED 20}{CLICK 0,160}{CTRL z}{pgdn}€");
    ASSERT_TRUE(k.is_ok());
    // Formatting puts names and control letters in upper case, so the text may differ from the
    // input while the keys stay equal.
    std::string text = format_key_script(*k);
    auto again = parse_key_script(text);
    ASSERT_TRUE(again.is_ok()) << text;
    EXPECT_EQ(*again, *k);
    EXPECT_EQ(text, "Olá {{x}{F1}{TIMED 20}{CLICK 0,160}{CTRL Z}{PGDN}€");
}

}  // namespace
}  // namespace screen
