// Bar-code encoders. The symbol tables are those of the symbologies'
// standards; the letters and their widths are described in barras.h.
#include "print/barras.h"

#include <array>
#include <cstdint>

namespace print {

namespace {

// A byte read as a digit: "0".."9" as themselves, anything else as 0.
int digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// ---- EAN --------------------------------------------------------------------

// Number set A, one letter per module (F dark, f light). Set C is set A with
// dark and light swapped, set B is set C read backwards.
constexpr std::array<std::string_view, 10> kSetA = {
    "fffFFfF", "ffFFffF", "ffFffFF", "fFFFFfF", "fFfffFF",
    "fFFfffF", "fFfFFFF", "fFFFfFF", "fFFfFFF", "fffFfFF",
};

// Which of sets A and B draw digits 2 to 7 of an EAN-13, by its first digit.
constexpr std::array<std::string_view, 10> kFirstDigitSets = {
    "AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
    "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA",
};

constexpr std::string_view kEanGuard = "FfF";
constexpr std::string_view kEanCentre = "fFfFf";

void put_set_a(std::string& out, char c) {
    out += kSetA[digit(c)];
}

void put_set_c(std::string& out, char c) {
    for (char m : kSetA[digit(c)]) out += m == 'F' ? 'f' : 'F';
}

void put_set_b(std::string& out, char c) {
    std::string_view a = kSetA[digit(c)];
    for (auto it = a.rbegin(); it != a.rend(); ++it) out += *it == 'F' ? 'f' : 'F';
}

// ---- Code 39 ----------------------------------------------------------------

constexpr std::string_view kCode39Chars = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-.#*$/+%";

// The nine elements (bar, space, ..., bar) of each character of kCode39Chars,
// in the same order; 1 marks a wide element, three in each.
constexpr std::array<std::string_view, 44> kCode39 = {
    "100100001", "001100001", "101100000", "000110001", "100110000",  // 1-5
    "001110000", "000100101", "100100100", "001100100", "000110100",  // 6-9 0
    "100001001", "001001001", "101001000", "000011001", "100011000",  // A-E
    "001011000", "000001101", "100001100", "001001100", "000011100",  // F-J
    "100000011", "001000011", "101000010", "000010011", "100010010",  // K-O
    "001010010", "000000111", "100000110", "001000110", "000010110",  // P-T
    "110000001", "011000001", "111000000", "010010001", "110010000",  // U-Y
    "011010000", "010000101", "110000100", "011000100", "010010100",  // Z - . space *
    "010101000", "010100010", "010001010", "000101010",               // $ / + %
};
static_assert(kCode39Chars.size() == kCode39.size());

// ---- Code 128 ---------------------------------------------------------------

// Bar and space widths (bar first, 11 modules) of the values 0..102.
constexpr std::array<std::string_view, 103> kCode128 = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131",
};
constexpr std::string_view kCode128StartB = "MfFmFs";  // value 104: 2 1 1 2 1 4
constexpr std::string_view kCode128Stop = "MgGfFfM";   // 2 3 3 1 1 1 2
constexpr int kCode128StartBValue = 104;
constexpr int kCode128Modulus = 103;

// Widths 1..4 as letters, bars in capitals.
char width_letter(char width, bool bar) {
    static constexpr std::string_view kBars = "FMGS", kSpaces = "fmgs";
    return (bar ? kBars : kSpaces)[width - '1'];
}

void put_code128(std::string& out, int value) {
    bool bar = true;
    for (char w : kCode128[value]) {
        out += width_letter(w, bar);
        bar = !bar;
    }
}

// ---- 2 of 5 -----------------------------------------------------------------

// The five elements of each digit; 1 marks a wide element, two in each.
constexpr std::array<std::string_view, 10> kTwoOfFive = {
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010",
};

}  // namespace

std::string BarraEAN13(std::string_view texto) {
    if (texto.size() != 13) return {};
    std::string out;
    out.reserve(95);
    out += kEanGuard;
    std::string_view sets = kFirstDigitSets[digit(texto[0])];
    for (int i = 1; i <= 6; ++i) {
        if (sets[i - 1] == 'A') {
            put_set_a(out, texto[i]);
        } else {
            put_set_b(out, texto[i]);
        }
    }
    out += kEanCentre;
    for (int i = 7; i <= 12; ++i) put_set_c(out, texto[i]);
    out += kEanGuard;
    return out;
}

std::string BarraEAN8(std::string_view texto) {
    if (texto.size() != 8) return {};
    std::string out;
    out.reserve(67);
    out += kEanGuard;
    for (int i = 0; i < 4; ++i) put_set_a(out, texto[i]);
    out += kEanCentre;
    for (int i = 4; i < 8; ++i) put_set_c(out, texto[i]);
    out += kEanGuard;
    return out;
}

std::string Barra39(std::string_view texto) {
    std::string out;
    for (char c : texto) {
        size_t at = kCode39Chars.find(c);
        if (at == std::string_view::npos) continue;
        bool bar = true;
        for (char wide : kCode39[at]) {
            out += wide == '1' ? (bar ? 'G' : 'g') : (bar ? 'F' : 'f');
            bar = !bar;
        }
        out += 'f';  // the narrow gap between characters
    }
    return out;
}

std::string Barra128B(std::string_view texto) {
    std::string out;
    out.reserve(6 * texto.size() + 19);
    out += kCode128StartB;
    // Kept reduced modulo 103 as it grows, so no length of text overflows it.
    int64_t sum = kCode128StartBValue;
    int64_t position = 0;
    for (char c : texto) {
        int code = static_cast<unsigned char>(c);
        if (code < 32 || code > 122) continue;
        int value = code - 32;
        ++position;
        put_code128(out, value);
        sum = (sum + value * (position % kCode128Modulus)) % kCode128Modulus;
    }
    put_code128(out, static_cast<int>(sum % kCode128Modulus));
    out += kCode128Stop;
    return out;
}

std::string Barra25(std::string_view texto) {
    std::string out;
    out.reserve(10 * texto.size() + 12);
    out += "GfGfFf";
    for (char c : texto) {
        for (char wide : kTwoOfFive[digit(c)]) {
            out += wide == '1' ? 'G' : 'F';
            out += 'f';
        }
    }
    out += "GfFfGf";
    return out;
}

std::string Barra25i(std::string_view texto) {
    std::string digits;
    if (texto.size() % 2 != 0) digits += '0';
    digits += texto;
    std::string out;
    out.reserve(5 * digits.size() + 8);
    out += "FfFf";
    for (size_t i = 0; i < digits.size(); i += 2) {
        std::string_view bars = kTwoOfFive[digit(digits[i])];
        std::string_view spaces = kTwoOfFive[digit(digits[i + 1])];
        for (int k = 0; k < 5; ++k) {
            out += bars[k] == '1' ? 'G' : 'F';
            out += spaces[k] == '1' ? 'g' : 'f';
        }
    }
    out += "GfFf";
    return out;
}

int ean_check_digit(std::string_view body) {
    int sum = 0;
    int weight = 3;
    for (auto it = body.rbegin(); it != body.rend(); ++it) {
        sum += digit(*it) * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10;
}

std::string label_bar_pattern(std::string_view code) {
    while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    for (char c : code)
        if (c < '0' || c > '9') return "";
    auto checked = [](std::string_view digits) {
        return ean_check_digit(digits.substr(0, digits.size() - 1)) == digits.back() - '0';
    };
    switch (code.size()) {
        case 13:
            return checked(code) ? BarraEAN13(code) : "";
        case 12: {
            const std::string ean = "0" + std::string(code);
            return checked(ean) ? BarraEAN13(ean) : "";
        }
        case 8:
            return checked(code) ? BarraEAN8(code) : "";
        default:
            return "";
    }
}

}  // namespace print
