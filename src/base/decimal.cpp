/*
 * Implements exact decimal arithmetic on an unscaled integer v_ and a count of decimals scale_.
 * Text is read digit by digit into that pair, and sums and comparisons first raise both sides to
 * the larger scale. Rounding is concentrated in round_div(), which rounded(), products with too
 * many decimals and divide() use. Output goes through rounded() and format(). Arithmetic through
 * the checked helpers throws on overflow, whereas the parsers return nullopt for text they cannot
 * hold.
 */
#include "base/decimal.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace base {

namespace {
using i128 = int128_t;

// The builtin reports overflow instead of performing a signed overflow, which is undefined in C++.
i128 checked_mul(i128 a, i128 b) {
    i128 r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("Decimal overflow");
    return r;
}
i128 checked_add(i128 a, i128 b) {
    i128 r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("Decimal overflow");
    return r;
}

// The decimal digits of |v|, least significant first, into `out` (room for
// 39); returns how many. Values that fit 64 bits (every amount a table
// holds) are divided in 64 bits, the rest in 128.
int reversed_digits(i128 v, char* out) {
    __extension__ typedef unsigned __int128 u128;
    // Negated as unsigned, because the magnitude of the lowest 128-bit value has no signed
    // counterpart.
    u128 a = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
    int n = 0;
    while (a > UINT64_MAX) {
        out[n++] = static_cast<char>('0' + static_cast<int>(a % 10));
        a /= 10;
    }
    uint64_t x = static_cast<uint64_t>(a);
    // Runs at least once, so zero yields the digit 0.
    do {
        out[n++] = static_cast<char>('0' + static_cast<int>(x % 10));
        x /= 10;
    } while (x != 0);
    return n;
}
}  // namespace

// Unchecked, so n must stay at 38 or less. The largest exponent used here is 36, from divide()
// with 18 decimals, a divisor of scale 18 and a whole dividend.
i128 Decimal::pow10(int n) {
    i128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

i128 Decimal::scale_up(i128 v, int by) {
    return by <= 0 ? v : checked_mul(v, pow10(by));
}

// Needs a nonzero den. 625 / 10 gives 62 remainder 5, and since twice 5 reaches 10 the result is
// 63; -625 gives -63.
i128 Decimal::round_div(i128 num, i128 den) {
    // With den positive, the sign of num alone decides which way to round.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num >= INT64_MIN && num <= INT64_MAX && den <= INT64_MAX) {
        // Amounts of a table fit 64 bits: a 64-bit division, not a 128-bit one.
        const int64_t n = static_cast<int64_t>(num), d = static_cast<int64_t>(den);
        int64_t q = n / d;
        const int64_t r = n % d;  // |r| < d
        // Doubled as unsigned, since a remainder close to the 64-bit limit would overflow int64_t.
        const uint64_t twice = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
        // Takes the sign from n because q may already be 0: -5 / 10 has to become -1.
        if (twice >= static_cast<uint64_t>(d)) q += (n < 0 ? -1 : 1);
        return q;
    }
    i128 q = num / den;
    i128 r = num % den;
    // |r| * 2 >= den rounds away from zero; r has the sign of num.
    i128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= den) q += (num < 0 ? -1 : 1);
    return q;
}

Decimal Decimal::units(int64_t u, int scale) {
    // The constructor narrows the scale to int8_t without checking it, so the range is enforced
    // here.
    if (scale < 0 || scale > kMaxScale) throw std::invalid_argument("Decimal scale out of range");
    return Decimal(static_cast<i128>(u), scale);
}

std::optional<Decimal> Decimal::parse(std::string_view t, char decimal) {
    const char thousands = decimal == ',' ? '.' : ',';
    size_t i = 0, n = t.size();
    while (i < n && t[i] == ' ') ++i;
    while (n > i && t[n - 1] == ' ') --n;
    bool neg = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
        while (i < n && t[i] == ' ') ++i;
    }
    i128 v = 0;
    int scale = 0, digits = 0;
    bool in_frac = false;
    for (; i < n; ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            if (in_frac) {
                if (scale == kMaxScale) return std::nullopt;
                ++scale;
            }
            // Both steps are checked, so a number too long for 128 bits is refused rather than
            // thrown as an exception.
            if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
                return std::nullopt;
            ++digits;
        } else if (c == decimal && !in_frac) {
            // From here each digit also raises the scale: "1.234,5" ends as v = 12345 with scale
            // 1.
            in_frac = true;
        } else if (c == thousands && !in_frac && digits > 0) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return Decimal(neg ? -v : v, scale);
}

std::optional<Decimal> Decimal::parse_field(std::string_view t) {
    size_t i = 0, n = t.size();
    while (i < n && t[i] == ' ') ++i;
    while (n > i && t[n - 1] == ' ') --n;
    if (i == n) return Decimal();
    bool neg = false;
    if (t[i] == '-') {
        neg = true;
        ++i;
    }
    if (n - i <= 19) {
        // Up to 19 characters hold no more than 19 digits and 18 places:
        // the field's number is taken in 64 bits (every field of a table).
        uint64_t w = 0;
        int scale = 0, digits = 0;
        bool in_frac = false;
        for (; i < n; ++i) {
            const char c = t[i];
            if (c >= '0' && c <= '9') {
                scale += in_frac ? 1 : 0;
                // Nineteen nines stay below 2^64 (about 1.8 x 10^19), so this needs no overflow
                // check.
                w = w * 10 + static_cast<uint64_t>(c - '0');
                ++digits;
            } else if (c == '.' && !in_frac) {
                in_frac = true;
            } else {
                return std::nullopt;
            }
        }
        // A lone "." therefore reads as zero, while a lone "-" is refused.
        if (digits == 0 && !in_frac) return std::nullopt;
        const i128 v = static_cast<i128>(w);
        return Decimal(neg ? -v : v, scale);
    }
    // Longer text can exceed both limits, so the scale and each step are checked.
    i128 v = 0;
    int scale = 0, digits = 0;
    bool in_frac = false;
    for (; i < n; ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            if (in_frac) {
                if (scale == kMaxScale) return std::nullopt;
                ++scale;
            }
            if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
                return std::nullopt;
            ++digits;
        } else if (c == '.' && !in_frac) {
            in_frac = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 && !in_frac) return std::nullopt;
    return Decimal(neg ? -v : v, scale);
}

Decimal Decimal::rounded(int d) const {
    d = std::clamp(d, 0, kMaxScale);
    // Adding decimals only appends zeros, but it can throw when the larger integer no longer fits.
    if (d >= scale_) return Decimal(scale_up(v_, d - scale_), d);
    return Decimal(round_div(v_, pow10(scale_ - d)), d);
}

Decimal Decimal::truncated(int d) const {
    d = std::clamp(d, 0, kMaxScale);
    if (d >= scale_) return Decimal(scale_up(v_, d - scale_), d);
    // Integer division drops the remainder: -1.29 to one place is -129 / 10 = -12, so -1.2.
    return Decimal(v_ / pow10(scale_ - d), d);
}

Decimal Decimal::with_scale(int d) const {
    return rounded(d);
}

int64_t Decimal::whole() const {
    if (scale_ == 0) return static_cast<int64_t>(v_);
    return static_cast<int64_t>(v_ / pow10(scale_));
}

int64_t Decimal::scaled_units(int d) const {
    return static_cast<int64_t>(rounded(d).v_);
}

Decimal Decimal::operator-() const {
    return Decimal(-v_, scale_);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    if (a.scale_ == b.scale_) return Decimal(checked_add(a.v_, b.v_), a.scale_);
    // Going to the larger scale loses no digits: 1.5 + 0.25 becomes 150 + 25 at scale 2, so 1.75.
    int s = std::max(a.scale_, b.scale_);
    return Decimal(
        checked_add(Decimal::scale_up(a.v_, s - a.scale_), Decimal::scale_up(b.v_, s - b.scale_)),
        s);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
    return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    int s = a.scale_ + b.scale_;
    // Starts at scale 0 because s can reach 36, above kMaxScale. Scales of 10 and 10 give 20, so
    // the product is divided by 100 and kept at 18.
    Decimal p(checked_mul(a.v_, b.v_), 0);
    if (s <= Decimal::kMaxScale) {
        p.scale_ = static_cast<int8_t>(s);
        return p;
    }
    return Decimal(Decimal::round_div(p.v_, Decimal::pow10(s - Decimal::kMaxScale)),
                   Decimal::kMaxScale);
}

std::optional<Decimal> Decimal::divide(const Decimal& a, const Decimal& b, int d) {
    if (b.v_ == 0) return std::nullopt;
    d = std::clamp(d, 0, kMaxScale);
    // a/b = (a.v / 10^sa) / (b.v / 10^sb); result units = a.v * 10^(d + sb - sa) / b.v
    int shift = d + b.scale_ - a.scale_;
    // A negative shift enlarges den instead of cutting num, so rounding happens once. 2 / 3 to two
    // places is 200 / 3 = 66 remainder 2, rounded to 0.67; 1.2345 / 1 is 12345 / 100, so 1.23.
    i128 num = a.v_, den = b.v_;
    if (shift >= 0)
        num = scale_up(num, shift);
    else
        den = scale_up(den, -shift);
    return Decimal(round_div(num, den), d);
}

bool operator==(const Decimal& a, const Decimal& b) {
    return (a <=> b) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    // At a common scale 4 and 4.00 are both 400 and compare equal. Raising the scale is checked,
    // so a comparison can throw too.
    int s = std::max(a.scale_, b.scale_);
    i128 x = Decimal::scale_up(a.v_, s - a.scale_), y = Decimal::scale_up(b.v_, s - b.scale_);
    return x < y ? std::strong_ordering::less
                 : (x > y ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string Decimal::str() const {
    return format(scale_, '.', '\0');
}

std::string Decimal::format(int decimals, char decimal, char thousands) const {
    const Decimal r = rounded(decimals);
    // Built in place from the digits: 39 digits, the zeros before a
    // fraction of up to 18 places, 12 separators and the sign fit in 80.
    char digits[40 + kMaxScale];
    int nd = reversed_digits(r.v_, digits);
    // 0.05 has the single digit 5 at scale 2; padding with zeros to three digits supplies the 0
    // before the point.
    const int sc = r.scale_;
    while (nd <= sc) digits[nd++] = '0';  // at least one digit before the fraction
    char out[80];
    int n = 0;
    // Tests the rounded value, so -0.004 to two places prints as 0.00 without a minus.
    if (r.v_ < 0) out[n++] = '-';
    const int whole = nd - sc;
    // A separator goes in where a multiple of three digits remains: 1234567 gets one before the 2
    // and one before the 5.
    for (int i = 0; i < whole; ++i) {
        if (thousands != 0 && i > 0 && (whole - i) % 3 == 0) out[n++] = thousands;
        out[n++] = digits[nd - 1 - i];
    }
    if (sc > 0) {
        out[n++] = decimal;
        for (int i = sc - 1; i >= 0; --i) out[n++] = digits[i];
    }
    return std::string(out, static_cast<size_t>(n));
}

std::optional<std::string> Decimal::field_text(int width, int decimals) const {
    // Sign and point count towards the width: -12.5 with two decimals is "-12.50", which needs six
    // characters.
    std::string s = rounded(decimals).str();
    if (static_cast<int>(s.size()) > width) return std::nullopt;
    return std::string(width - s.size(), ' ') + s;
}

}  // namespace base
