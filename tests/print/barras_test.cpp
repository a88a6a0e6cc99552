// The bar-code encoders against worked examples, their handling of input that
// does not fit, and the structure every symbol must have.
#include "print/barras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "barcode_probe.h"

using print::Barra128B;
using print::Barra25;
using print::Barra25i;
using print::Barra39;
using print::BarraEAN13;
using print::BarraEAN8;

namespace {

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

struct Example {
    const char* what;
    std::string pattern;
    std::string expected;
};

}  // namespace

TEST(Barras, WorkedExamples) {
    const Example cases[] = {
        {"EAN-13 of the internal code of item 1, sets A B B A A B", BarraEAN13("5000000001002"),
         join({"FfF", "fffFFfF", "fFffFFF", "fFffFFF", "fffFFfF", "fffFFfF", "fFffFFF", "fFfFf",
               "FFFffFf", "FFFffFf", "FFffFFf", "FFFffFf", "FFFffFf", "FFfFFff", "FfF"})},
        {"EAN-8 96385074", BarraEAN8("96385074"),
         join({"FfF", "fffFfFF", "fFfFFFF", "fFFFFfF", "fFFfFFF", "fFfFf", "FffFFFf", "FFFffFf",
               "FfffFff", "FfFFFff", "FfF"})},
        {"Code 39 *A*", Barra39("*A*"), join({"FgFfGfGfFf", "GfFfFgFfGf", "FgFfGfGfFf"})},
        {"Code 39 1", Barra39("1"), "GfFgFfFfGf"},
        {"Code 128 A, check value 34", Barra128B("A"),
         join({"MfFmFs", "FfFgMg", "FgFfMg", "MgGfFfM"})},
        {"Code 128 empty, check value 1", Barra128B(""), join({"MfFmFs", "MmMfMm", "MgGfFfM"})},
        // 104 + 33x1 + 34x2 = 205 = 102 (mod 103); the other order gives 101
        {"Code 128 AB, weights by position", Barra128B("AB"),
         join({"MfFmFs", "FfFgMg", "FgFfMg", "SfFfGf", "MgGfFfM"})},
        {"Code 128 BA", Barra128B("BA"), join({"MfFmFs", "FgFfMg", "FfFgMg", "GfFfSf", "MgGfFfM"})},
        {"2 of 5 of 1", Barra25("1"), join({"GfGfFf", "GfFfFfFfGf", "GfFfGf"})},
        {"2 of 5 of 0", Barra25("0"), join({"GfGfFf", "FfFfGfGfFf", "GfFfGf"})},
        {"2 of 5 empty", Barra25(""), "GfGfFfGfFfGf"},
        {"interleaved 2 of 5 of 5 draws 05", Barra25i("5"), join({"FfFf", "FgFfGgGfFf", "GfFf"})},
        {"interleaved 2 of 5 of 12", Barra25i("12"), join({"FfFf", "GfFgFfFfGg", "GfFf"})},
        {"interleaved 2 of 5 empty", Barra25i(""), "FfFfGfFf"},
    };
    for (const Example& c : cases) EXPECT_EQ(c.pattern, c.expected) << c.what;
}

TEST(Barras, InputThatDoesNotFit) {
    // EAN symbols need their exact length; digits are read leniently.
    EXPECT_EQ(BarraEAN13("500000000100"), "");
    EXPECT_EQ(BarraEAN13("50000000010020"), "");
    EXPECT_EQ(BarraEAN13(""), "");
    EXPECT_EQ(BarraEAN13("             "), BarraEAN13("0000000000000"));
    EXPECT_EQ(BarraEAN13("50000000O1\xE9-2"), BarraEAN13("5000000001002"));
    EXPECT_EQ(BarraEAN8("1234567"), "");
    EXPECT_EQ(BarraEAN8("123456789"), "");
    EXPECT_EQ(BarraEAN8("9638507 "), BarraEAN8("96385070"));
    // Code 39 leaves out what it cannot draw, without trace.
    EXPECT_EQ(Barra39("*a1*"), Barra39("*1*"));
    EXPECT_EQ(Barra39("*A B*"), Barra39("*AB*"));
    EXPECT_EQ(Barra39("abc \xC7\t"), "");
    EXPECT_EQ(Barra39("#"), "FgGfFfGfFf");  // the symbology's space character
    // Code 128 B leaves out bytes outside 32..122 and counts them nowhere.
    EXPECT_EQ(Barra128B("\tA{\xE9~\x7F\x1F"), Barra128B("A"));
    // 104 + 0x1 + 90x2 = 284 = 78 (mod 103)
    EXPECT_EQ(Barra128B(" z"), join({"MfFmFs", "MfMmMm", "MfSfMf", "MsFfFm", "MgGfFfM"}));
    // 2 of 5 draws every byte, blanks and letters as zeros.
    EXPECT_EQ(Barra25("1 x"), Barra25("100"));
    // Interleaved 2 of 5 pads an odd length in front.
    EXPECT_EQ(Barra25i("123"), Barra25i("0123"));
    EXPECT_EQ(Barra25i("1A"), Barra25i("10"));
}

TEST(Barras, CheckDigits) {
    struct Case {
        const char* body;
        int check;
    };
    const Case cases[] = {
        {"400638133393", 1}, {"500000000100", 2}, {"500000000500", 0},  // sum 20
        {"789100031550", 7}, {"000000000000", 0}, {"7351353", 7},
        {"9638507", 4},      {"0000000", 0},      {"999999999999", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(print::ean_check_digit(c.body), c.check) << c.body;
}

namespace {

bool is_bar(char c) {
    return c == 'F' || c == 'M' || c == 'G' || c == 'S';
}

// Letters alternate bar, space, bar ... from a bar: one letter per element.
bool alternates(const std::string& p) {
    for (size_t i = 0; i < p.size(); ++i)
        if (is_bar(p[i]) != (i % 2 == 0)) return false;
    return true;
}

int module_count(const std::string& p) {
    auto m = probe::modules(p);
    return m ? static_cast<int>(m->size()) : -1;
}

}  // namespace

// Random texts (fixed seed, bounded count): every symbol has the length and
// module count of its layout, uses only pattern letters and begins with a bar.
TEST(Barras, StructureOfRandomTexts) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255), digit('0', '9'), len(0, 30);
    for (int trial = 0; trial < 400; ++trial) {
        std::string any, digits;
        int n = len(rng);
        for (int i = 0; i < n; ++i) {
            any += static_cast<char>(byte(rng));
            digits += static_cast<char>(digit(rng));
        }
        size_t kept39 = 0, kept128 = 0;
        const std::string set39 = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-.#*$/+%";
        for (char c : any) {
            if (set39.find(c) != std::string::npos) ++kept39;
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 32 && u <= 122) ++kept128;
        }
        const size_t pairs = (any.size() + 1) / 2;

        const std::string e13 = BarraEAN13(digits.substr(0, 13));
        const std::string e8 = BarraEAN8(digits.substr(0, 8));
        const std::string c39 = Barra39(any), c128 = Barra128B(any);
        const std::string i25 = Barra25(any), i25i = Barra25i(any);

        EXPECT_EQ(e13.size(), digits.size() >= 13 ? 95u : 0u);
        EXPECT_EQ(e8.size(), digits.size() >= 8 ? 67u : 0u);
        EXPECT_EQ(c39.size(), 10 * kept39);
        EXPECT_EQ(c128.size(), 6 + 6 * kept128 + 6 + 7);
        EXPECT_EQ(i25.size(), 6 + 10 * any.size() + 6);
        EXPECT_EQ(i25i.size(), 4 + 10 * pairs + 4);

        // modules: 11 per Code 128 symbol and 13 for the stop; 16 per Code 39
        // character with its gap; 14 per 2 of 5 digit, 10 for start and stop
        EXPECT_EQ(module_count(e13), e13.empty() ? 0 : 95);
        EXPECT_EQ(module_count(e8), e8.empty() ? 0 : 67);
        EXPECT_EQ(module_count(c39), static_cast<int>(16 * kept39));
        EXPECT_EQ(module_count(c128), static_cast<int>(11 * (kept128 + 2) + 13));
        EXPECT_EQ(module_count(i25), static_cast<int>(10 + 14 * any.size() + 10));
        EXPECT_EQ(module_count(i25i), static_cast<int>(4 + 18 * pairs + 6));

        for (const std::string* p : {&c39, &c128, &i25, &i25i}) {
            EXPECT_TRUE(alternates(*p)) << *p;
        }
        for (const std::string* p : {&e13, &e8, &c39, &c128, &i25, &i25i}) {
            EXPECT_TRUE(p->empty() || is_bar((*p)[0])) << *p;
        }
    }
}

// Code 128 symbols: 11 modules, an even number of them dark; Code 39
// characters: three wide elements of nine. Every value and character once.
TEST(Barras, SymbolTablesKeepTheirParity) {
    for (int v = 0; v <= 90; ++v) {
        std::string one(1, static_cast<char>(32 + v));
        std::string symbol = Barra128B(one).substr(6, 6);
        auto m = probe::modules(symbol);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->size(), 11u) << v;
        EXPECT_EQ(std::count(m->begin(), m->end(), '1') % 2, 0) << v;
    }
    for (char c : std::string("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-.#*$/+%")) {
        std::string p = Barra39(std::string(1, c));
        ASSERT_EQ(p.size(), 10u) << c;
        EXPECT_EQ(
            std::count_if(p.begin(), p.begin() + 9, [](char l) { return l == 'G' || l == 'g'; }), 3)
            << c;
    }
}

// Which codes a label gets bars for: its own symbology, check digit verified.
TEST(LabelBarPattern, EachCodeGetsItsOwnSymbolOrNone) {
    struct Case {
        const char* code;
        std::string pattern;
    } cases[] = {
        {"5000000001002", print::BarraEAN13("5000000001002")},
        {"036000291452", print::BarraEAN13("0036000291452")},  // UPC-A
        {"96385074", print::BarraEAN8("96385074")},
        {"  96385074   ", print::BarraEAN8("96385074")},  // as the 13-character field holds it
        {"5000000001003", ""},                            // wrong check digit
        {"036000291453", ""},
        {"96385075", ""},
        {"1234567", ""},  // no symbology of that length
        {"50000000010020", ""},
        {"9638507A", ""},
        {"9638 074", ""},
        {"", ""},
        {"             ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(print::label_bar_pattern(c.code), c.pattern) << c.code;
}
