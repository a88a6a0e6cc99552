/*
 * Translates field text between six table code pages, Windows-1252 and UTF-8 by table lookup, one
 * byte at a time. The constructor lists the 256 characters of two charsets as Unicode and joins
 * them on equal code points, which yields the maps for both directions; after that the tables are
 * only read. Callers get shared instances by code-page byte and must handle nullptr, which means
 * there is no translation to do. An unmappable byte becomes '?' on reading but is an error on
 * writing.
 */
#include "xbase/code_page.h"

#include <iconv.h>

#include <cstdio>
#include <memory>

namespace xbase {

using base::Code;
using base::Status;

namespace {

// Every byte of `charset` as a Unicode code point (0xFFFD when undefined).
void code_points(const char* charset, char32_t out[256]) {
    // When the C library has no such converter, the loop still runs and leaves 0xFFFD in all 256
    // entries, so nothing maps.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    for (int b = 0; b < 256; ++b) {
        out[b] = 0xFFFD;
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        char in = static_cast<char>(b);
        unsigned char buf[8] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(buf);
        size_t il = 1, ol = sizeof buf;
        // The call with null buffers resets the converter, so a byte that failed cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Of the 8 bytes offered exactly 4 must be left: one byte has to give one UTF-32 unit,
        // otherwise it counts as undefined.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 4)
            out[b] = static_cast<char32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) |
                                           (static_cast<uint32_t>(buf[3]) << 24));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// U+0416 takes the two-byte branch and becomes 0xD0 0x96. The undefined mark 0xFFFD takes the last
// branch and shows as the replacement character.
void put_utf8(char32_t c, std::string& s) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

CodePage::CodePage(const char* name, const char* iconv_name) : name_(name) {
    char32_t w[256];
    code_points("WINDOWS-1252", w);
    // Bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D are undefined in Windows-1252; the
    // system keeps them as U+0081 etc.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) w[b] = static_cast<char32_t>(b);
    code_points(iconv_name, uni_);
    for (int b = 0; b < 256; ++b) to1252_[b] = from1252_[b] = -1;
    // Undefined entries are skipped, or they would match each other. If two table bytes share a
    // character, the lower one is kept for writing.
    for (int t = 0; t < 256; ++t)
        for (int c = 0; c < 256; ++c)
            if (uni_[t] != 0xFFFD && uni_[t] == w[c]) {
                to1252_[t] = static_cast<int16_t>(c);
                if (from1252_[c] < 0) from1252_[c] = static_cast<int16_t>(t);
                break;
            }
}

// All six tables are built on the first call, whatever byte is asked for, and live until the
// program ends.
const CodePage* CodePage::for_byte(uint8_t cp) {
    static const CodePage k437("DOS 437", "IBM437"), k850("DOS 850", "IBM850"),
        k852("DOS 852", "IBM852"), k866("DOS 866", "IBM866"), k1250("Windows-1250", "CP1250"),
        k1251("Windows-1251", "CP1251");
    switch (cp) {
        case 0x01:
            return &k437;
        case 0x02:
            return &k850;
        case 0x64:
            return &k852;
        case 0x65:
            return &k866;
        case 0xC8:
            return &k1250;
        case 0xC9:
            return &k1251;
        default:
            return nullptr;
    }
}

// One byte in gives one byte out, so the text keeps its field width.
std::string CodePage::to_1252(std::string_view b) const {
    std::string s(b.size(), '?');
    for (size_t i = 0; i < b.size(); ++i) {
        int16_t c = to1252_[static_cast<unsigned char>(b[i])];
        if (c >= 0) s[i] = static_cast<char>(c);
    }
    return s;
}

base::Result<std::string> CodePage::from_1252(std::string_view b) const {
    std::string s(b.size(), ' ');
    for (size_t i = 0; i < b.size(); ++i) {
        int16_t t = from1252_[static_cast<unsigned char>(b[i])];
        if (t < 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(b[i]));
            return Status::error(Code::InvalidArgument, "set field", "", 0,
                                 std::string("the character ") + hex +
                                     " (Windows-1252) has no place in the table's code page " +
                                     name_);
        }
        s[i] = static_cast<char>(t);
    }
    return s;
}

std::string CodePage::to_utf8(std::string_view b) const {
    std::string s;
    s.reserve(b.size());
    for (char c : b) put_utf8(uni_[static_cast<unsigned char>(c)], s);
    return s;
}

}  // namespace xbase
