/*
 * Converts text between single-byte Windows-1252 and UTF-8, and changes case, folds accents, trims
 * and pads on the single-byte form. Both conversions rest on one table: code_point indexes it by
 * byte and byte_of searches it for the way back. to_utf8 passes each byte through code_point to
 * put_utf8, while from_utf8 decodes the sequences itself and passes each result to byte_of. The
 * only shared state is constant tables, so calls need no particular order.
 */
#include "base/cp1252.h"

#include <array>
#include <utility>

namespace base {

namespace {
// Code points of 0x80..0x9F; the undefined bytes map to their C1 control.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Writes at most three bytes, so cp must stay below 0x10000; code_point yields nothing above
// 0x2122. For example 0x20AC becomes E2 82 AC.
void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
}  // namespace

char32_t code_point(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
    return b;
}

// Outside 0x80..0x9F byte and code point are equal; the rest need the table search. U+0080 is in
// neither place and gives -1. The int result keeps -1 distinct from byte 0xFF.
int byte_of(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

std::string to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (unsigned char b : s) put_utf8(out, code_point(b));
    return out;
}

std::string from_utf8(std::string_view s, char replacement) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            // Four-byte sequences have no Windows-1252 byte but are still decoded whole, so each
            // yields one replacement rather than four.
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(replacement);
            ++i;
            continue;
        }
        // Checked before the loop, so a sequence cut off by the end of the input is never read
        // past it.
        bool ok = i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(replacement);
            // Skips only the lead byte, so the next byte is examined afresh: E2 41 gives the
            // replacement and then 'A'.
            ++i;
            continue;
        }
        i += len;
        int b = byte_of(cp);
        out.push_back(b < 0 ? replacement : static_cast<char>(b));
    }
    return out;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

char upper_1252(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    // 0xF7 is the division sign, whose partner 0xD7 is the multiplication sign, not a letter.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
    if (b == 0x9A) return static_cast<char>(0x8A);  // š
    if (b == 0x9C) return static_cast<char>(0x8C);  // œ
    if (b == 0x9E) return static_cast<char>(0x8E);  // ž
    // Subtracting 32 here would give 0xDF, the sharp s.
    if (b == 0xFF) return static_cast<char>(0x9F);  // ÿ
    return c;
}

std::string upper_1252(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper_1252(c);
    return out;
}

std::string fold_accents(std::string_view s) {
    // Built once, on the first call: every byte maps to itself, then the folded letters are
    // overwritten.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        // Windows-1252 codes of the 22 folded letters.
        const std::pair<unsigned char, char> folds[] = {
            {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xE1, 'a'}, {0xE2, 'a'}, {0xE3, 'a'},
            {0xC9, 'E'}, {0xCA, 'E'}, {0xE9, 'e'}, {0xEA, 'e'}, {0xCD, 'I'}, {0xED, 'i'},
            {0xD3, 'O'}, {0xD4, 'O'}, {0xD5, 'O'}, {0xF3, 'o'}, {0xF4, 'o'}, {0xF5, 'o'},
            {0xDA, 'U'}, {0xFA, 'u'}, {0xC7, 'C'}, {0xE7, 'c'},
        };
        for (auto [from, to] : folds) t[from] = static_cast<unsigned char>(to);
        return t;
    }();
    std::string out(s);
    // Without the unsigned cast, a signed char above 0x7F would become a huge index.
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

// Returns a view into the caller's text, which must outlive it. Only blanks count, not tabs; an
// all-blank text gives an empty view.
std::string_view rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

std::string_view ltrim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view alltrim(std::string_view s) {
    return ltrim(rtrim(s));
}

std::string pad_right(std::string_view s, size_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// Text that is too long keeps its left end: "1234" at width 3 gives "123".
std::string pad_left(std::string_view s, size_t width) {
    if (s.size() >= width) return std::string(s.substr(0, width));
    std::string out(width, ' ');
    out.replace(width - s.size(), s.size(), s);
    return out;
}

}  // namespace base
