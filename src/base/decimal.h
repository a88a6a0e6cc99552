// Decimal: exact fixed-point numbers for money, percentages and quantities.
//
// A value is an unscaled 128-bit integer and a scale (0..18 decimals), so
// 3,9999 is (39999, 4). Addition, subtraction and multiplication are exact
// (a product keeps the sum of the scales, rounded to 18 when more); division
// and every explicit rounding round half away from zero, as the system's
// prices do (0,625 -> 0,63; -0,625 -> -0,63). Binary floating point is never
// used. Values are compared by value: 4 == 4,00.
//
// Arithmetic that leaves the 128-bit range throws std::overflow_error: field
// widths keep real values some twenty digits short of it, and where a
// system function is run (est::run_system_function: the menu's functions,
// the exit step) the exception becomes an overflow for the error handler.
// A value too wide for its table field is a Status (Code::Overflow) from the
// table, not an exception.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

__extension__ typedef __int128 int128_t;

class Decimal {
  public:
    static constexpr int kMaxScale = 18;

    constexpr Decimal() = default;
    // Whole number.
    static Decimal of(int64_t whole) { return Decimal(whole, 0); }
    // units x 10^-scale: units(39999, 4) is 3,9999.
    static Decimal units(int64_t units, int scale);

    // Number text as people type it. `decimal` is the decimal separator,
    // the other of ',' and '.' may appear as a thousands separator in the
    // integer part. Blanks around the number and a leading '+' or '-' are
    // allowed; "", "-", "1,2,3" (two decimal separators) are not numbers.
    static std::optional<Decimal> parse(std::string_view text, char decimal = ',');
    // Number text as stored in a DBF N or F field: blanks, optional '-',
    // digits, optional '.' and decimals. All blanks reads as zero.
    static std::optional<Decimal> parse_field(std::string_view text);

    int scale() const { return scale_; }
    int sign() const { return v_ < 0 ? -1 : (v_ > 0 ? 1 : 0); }
    bool is_zero() const { return v_ == 0; }
    Decimal abs() const { return v_ < 0 ? -*this : *this; }

    // Half away from zero to `decimals` places (scale becomes `decimals`).
    Decimal rounded(int decimals) const;
    // Towards zero to `decimals` places.
    Decimal truncated(int decimals) const;
    // Same value at a larger scale (never loses digits; a smaller scale rounds).
    Decimal with_scale(int decimals) const;
    // The integer part, towards zero.
    int64_t whole() const;
    // Value x 10^decimals rounded half away from zero, as an integer.
    int64_t scaled_units(int decimals) const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& b) {
        int128_t r;  // a running total's usual case: the same scale, no overflow
        if (scale_ == b.scale_ && !__builtin_add_overflow(v_, b.v_, &r)) {
            v_ = r;
            return *this;
        }
        return *this = *this + b;
    }
    Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
    Decimal& operator*=(const Decimal& b) { return *this = *this * b; }
    // a / b rounded half away from zero to `decimals` places; nullopt when b is 0.
    static std::optional<Decimal> divide(const Decimal& a, const Decimal& b, int decimals);

    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    // Plain text with a point and every decimal of the scale: "3.9999", "-0.50", "12".
    std::string str() const;
    // Rounded to `decimals`, with `decimal` as separator and, when `thousands`
    // is not 0, that character between groups of three: format(2) of 1234.5
    // is "1.234,50".
    std::string format(int decimals, char decimal = ',', char thousands = '.') const;
    // Text for a DBF numeric field of `width` and `decimals`: right-aligned,
    // point, rounded; nullopt when it does not fit (never asterisks).
    std::optional<std::string> field_text(int width, int decimals) const;

  private:
    constexpr Decimal(int128_t v, int scale) : v_(v), scale_(static_cast<int8_t>(scale)) {}
    static int128_t pow10(int n);
    static int128_t scale_up(int128_t v, int by);           // checked v * 10^by
    static int128_t round_div(int128_t num, int128_t den);  // half away from zero

    int128_t v_ = 0;
    int8_t scale_ = 0;
};

}  // namespace base
