/*
 * Checks how text moves between Windows-1252 bytes and UTF-8, with a question mark for what cannot
 * be converted, then the case and padding helpers that work on the single-byte form.
 */
#include "base/cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8 = base::to_utf8(all);
    EXPECT_EQ(base::from_utf8(utf8), all);
}

TEST(Cp1252, LiteralsBecomeSingleBytes) {
    // The expected literal is split because a hex escape takes in every hex digit after it, so the
    // "a" would join \xE7.
    EXPECT_EQ(base::W("Segurança"),
              "Seguran\xE7"
              "a");
    EXPECT_EQ(base::W("já está"), "j\xE1 est\xE1");
    EXPECT_EQ(base::W("€ “x” …"), "\x80 \x93x\x94 \x85");
    EXPECT_EQ(base::to_utf8("A\xC7\xC3O"), "AÇÃO");
    EXPECT_EQ(base::to_utf8("\x81"), "\xC2\x81");  // undefined byte -> U+0081
    // no Windows-1252 byte, or broken UTF-8: the replacement
    EXPECT_EQ(base::W("a→b"), "a?b");
    EXPECT_EQ(base::from_utf8("a\xC3"), "a?");
    EXPECT_EQ(base::from_utf8("\xFFz"), "?z");
}

TEST(Cp1252, UpperCaseAndPadding) {
    EXPECT_EQ(base::upper_ascii(base::W("pão doce")), base::W("PãO DOCE"));
    // ÿ and œ have distant capitals (0x9F, 0x8C), while subtracting 0x20 from ÷ would give ×.
    EXPECT_EQ(base::upper_1252(base::W("pão doce ÿ œ ß ÷")), base::W("PÃO DOCE Ÿ Œ ß ÷"));
    EXPECT_EQ(base::pad_right("abc", 5), "abc  ");
    EXPECT_EQ(base::pad_right("abcdef", 3), "abc");
    EXPECT_EQ(base::pad_left("7", 3), "  7");
    EXPECT_EQ(base::alltrim("  a b  "), "a b");
    EXPECT_EQ(base::rtrim("   "), "");
}
