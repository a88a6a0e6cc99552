// Bar-code encoders: text in, bar pattern out.
//
// A bar pattern is text in eight letters that a bar-code font draws side by
// side, left to right, with nothing between them:
//
//   F f   bar / space 1 module wide      G g   bar / space 3 modules wide
//   M m   bar / space 2 modules wide     S s   bar / space 4 modules wide
//
// Letters of one kind next to each other make one wider element ("FFF" is a
// bar three modules wide). EAN symbols use F and f only, one letter per
// module; Code 39 and the two 2 of 5 forms use F/f for narrow and G/g for wide
// elements (a 3:1 ratio); Code 128 uses all four widths. A pattern that is not
// empty begins with a bar. No encoder adds a quiet zone or readable text.
//
// Every encoder is a pure function of its argument (Windows-1252 bytes) and
// never fails: input that does not fit gives the results documented below.
// The digit encoders (EAN-13, EAN-8, 2 of 5, interleaved 2 of 5) read "0" to
// "9" as themselves and every other byte, a blank included, as 0.
#pragma once

#include <string>
#include <string_view>

namespace print {

// EAN-13: 95 letters (guards, digits 2-7 in sets A/B chosen by the first
// digit, centre guard, digits 8-13 in set C, end guard); "" unless `texto` is
// exactly 13 bytes. The thirteenth digit is drawn as given, not checked.
std::string BarraEAN13(std::string_view texto);

// EAN-8: 67 letters (guard, digits 1-4 in set A, centre guard, digits 5-8 in
// set C, guard); "" unless `texto` is exactly 8 bytes. The check digit is
// drawn as given, not checked.
std::string BarraEAN8(std::string_view texto);

// Code 39: 10 letters (nine elements and a narrow gap) for each byte of
// "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-.#*$/+%"; any other byte is left out.
// "#" draws the symbology's space character and "*" the start/stop
// character, which the caller puts first and last for a complete symbol.
std::string Barra39(std::string_view texto);

// Code 128, code set B: start B, 6 letters for each byte 32..122 (others are
// left out and not counted), the modulo-103 check character and the stop.
std::string Barra128B(std::string_view texto);

// 2 of 5 with data in the bars only: start, 10 letters for each byte, stop.
// No check digit.
std::string Barra25(std::string_view texto);

// Interleaved 2 of 5: start, 10 letters for each pair of digits (a "0" goes
// in front of a text of odd length), stop. No check digit.
std::string Barra25i(std::string_view texto);

// The EAN check digit (0-9) of a body of digits: weights 3 and 1 alternate
// from the rightmost digit, which weighs 3; the digit brings the weighted sum
// up to a multiple of ten. Serves EAN-13 (12-digit body) and EAN-8 (7 digits).
// Non-digits count as 0.
int ean_check_digit(std::string_view body);

// The bar pattern a label carries for a product bar code: the code's own
// symbol, so a scanner reads the digits printed under it. 13 digits: EAN-13;
// 12 digits (UPC-A): the EAN-13 of the code with a leading 0; 8 digits:
// EAN-8. Blanks around the code are ignored. "" for a blank code, and for a
// code that is none of these or whose check digit is wrong: bars made of it
// would be read by no scanner, or read as another code.
std::string label_bar_pattern(std::string_view code);

}  // namespace print
