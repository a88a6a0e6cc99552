// The encoders against zint, an independent encoder: the same modules for the
// EAN, Code 128 and 2 of 5 symbols, and the same narrow/wide structure for
// Code 39, whose wide elements zint draws 2 modules wide and we draw 3.
#include <gtest/gtest.h>

#include <string>

#include "barcode_probe.h"
#include "print/barras.h"

namespace {

// Our modules and zint's, each without trailing light modules (zint pads its
// dump to whole hex digits; our 2 of 5 and Code 39 patterns end with a gap).
void expect_same_modules(const std::string& pattern, const std::string& zint_type,
                         const std::string& zint_data) {
    auto ours = probe::modules(pattern);
    ASSERT_TRUE(ours.has_value()) << pattern;
    auto theirs = probe::zint_modules(zint_type, zint_data);
    ASSERT_TRUE(theirs.has_value())
        << "zint -b " << zint_type << " refused or is missing: \"" << zint_data << "\"";
    EXPECT_EQ(probe::without_trailing_light(*ours), probe::without_trailing_light(*theirs))
        << zint_type << " \"" << zint_data << "\"";
}

// Body of `n` digits starting with `first`, every position seeing every digit
// over the ten first digits.
std::string spread_digits(int first, int n, int step) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>('0' + (first + k * step) % 10);
    return s;
}

}  // namespace

// zint computes the check digit itself from the body, so this checks ours too.
TEST(BarrasZint, Ean13EveryFirstDigitRow) {
    for (int first = 0; first <= 9; ++first) {
        std::string body = spread_digits(first, 12, 7);
        std::string full = body + static_cast<char>('0' + print::ean_check_digit(body));
        expect_same_modules(print::BarraEAN13(full), "EANX", body);
        expect_same_modules(print::BarraEAN13(full), "EANX_CHK", full);
    }
}

TEST(BarrasZint, Ean8) {
    for (int first = 0; first <= 9; ++first) {
        std::string body = spread_digits(first, 7, 3);
        std::string full = body + static_cast<char>('0' + print::ean_check_digit(body));
        expect_same_modules(print::BarraEAN8(full), "EANX", body);
    }
}

TEST(BarrasZint, Code39Structure) {
    // our text with "*" around it and "#" for the blank; zint adds the "*"s
    const std::pair<std::string, std::string> cases[] = {
        {"*A*", "A"},
        {"*0123456789*", "0123456789"},
        {"*ABCDEFGHIJKLM*", "ABCDEFGHIJKLM"},
        {"*NOPQRSTUVWXYZ*", "NOPQRSTUVWXYZ"},
        {"*-.#$/+%*", "-. $/+%"},
    };
    for (const auto& [ours_text, zint_text] : cases) {
        auto ours = probe::modules(print::Barra39(ours_text));
        auto theirs = probe::zint_modules("CODE39", zint_text);
        ASSERT_TRUE(ours.has_value());
        ASSERT_TRUE(theirs.has_value()) << "zint refused or is missing: " << zint_text;
        auto our_widths = probe::element_widths(probe::without_trailing_light(*ours));
        auto their_widths = probe::element_widths(probe::without_trailing_light(*theirs));
        EXPECT_EQ(probe::narrow_wide(our_widths), probe::narrow_wide(their_widths)) << ours_text;
        for (int w : our_widths) EXPECT_TRUE(w == 1 || w == 3) << ours_text;
    }
}

TEST(BarrasZint, Code128EveryCharacter) {
    // zint takes at most 60 characters a symbol
    std::string low, high;
    for (int c = 32; c < 77; ++c) low += static_cast<char>(c);
    for (int c = 77; c <= 122; ++c) high += static_cast<char>(c);
    expect_same_modules(print::Barra128B(low), "CODE128B", low);
    expect_same_modules(print::Barra128B(high), "CODE128B", high);
    expect_same_modules(print::Barra128B("Item 4711"), "CODE128B", "Item 4711");
}

// One text for each check value 0..102, so every symbol of the table is
// compared as a check character too.
TEST(BarrasZint, Code128EveryCheckValue) {
    for (int want = 0; want < 103; ++want) {
        std::string text;
        for (int a = 0; a <= 90 && text.empty(); ++a) {
            for (int b = 0; b <= 90; ++b) {
                if ((104 + a + 2 * b) % 103 == want) {
                    text = {static_cast<char>(32 + a), static_cast<char>(32 + b)};
                    break;
                }
            }
        }
        ASSERT_FALSE(text.empty()) << want;
        expect_same_modules(print::Barra128B(text), "CODE128B", text);
    }
}

TEST(BarrasZint, TwoOfFive) {
    for (const char* text : {"1", "0", "0123456789", "9876543210", "4711"}) {
        expect_same_modules(print::Barra25(text), "C25IND", text);
    }
}

TEST(BarrasZint, InterleavedTwoOfFive) {
    // odd lengths get their leading zero on both sides
    for (const char* text : {"12", "5", "0123456789", "9876543210", "123", "5000000001002"}) {
        expect_same_modules(print::Barra25i(text), "C25INTER", text);
    }
}
