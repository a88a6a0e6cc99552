// Windows-1252 text helpers.
//
// In memory the system's text is Windows-1252 bytes: one byte is one
// character is one screen cell. UTF-8 appears only at the edges (terminal,
// PDF, JSON) and in source literals, which go through W().
//
// The conversion is byte-exact both ways: every byte maps to one code point
// (the five bytes Windows-1252 leaves undefined, 0x81 0x8D 0x8F 0x90 0x9D, map
// to the C1 controls U+0081 ... as other readers do), so
// from_utf8(to_utf8(b)) == b for every byte string b.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Windows-1252 bytes -> UTF-8.
std::string to_utf8(std::string_view cp1252);
// UTF-8 -> Windows-1252 bytes. A code point with no Windows-1252 byte, or a
// malformed sequence, becomes `replacement`.
std::string from_utf8(std::string_view utf8, char replacement = '?');
// The code point of one Windows-1252 byte.
char32_t code_point(unsigned char b);
// The Windows-1252 byte of a code point, or -1.
int byte_of(char32_t cp);

// A UTF-8 source literal as Windows-1252 text: W("Segurança").
inline std::string W(std::string_view utf8) {
    return from_utf8(utf8);
}

// Upper case of letters a-z only.
std::string upper_ascii(std::string_view s);
// Upper case of every Windows-1252 letter that has one (a-z, à-þ except ÷, š œ ž ÿ).
char upper_1252(char c);
std::string upper_1252(std::string_view s);

// The accent folding of the system's name indexes: the 22 letters
// Á Â Ã á â ã É Ê é ê Í í Ó Ô Õ ó ô õ Ú ú Ç ç become their plain letters in
// the same case; every other byte (À, Ü, Ñ ...) stays.
std::string fold_accents(std::string_view s);

// Blanks removed at the right (RTRIM), at the left (LTRIM), both (ALLTRIM).
std::string_view rtrim(std::string_view s);
std::string_view ltrim(std::string_view s);
std::string_view alltrim(std::string_view s);
// `s` cut or padded with blanks to exactly `width` bytes.
std::string pad_right(std::string_view s, size_t width);
std::string pad_left(std::string_view s, size_t width);

}  // namespace base
