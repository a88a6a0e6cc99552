#include "base/decimal.h"

#include <algorithm>
#include <stdexcept>

namespace base {

namespace {
using i128 = int128_t;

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

std::string digits_of(i128 v) {  // v >= 0
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    std::reverse(s.begin(), s.end());
    return s;
}
}  // namespace

i128 Decimal::pow10(int n) {
    i128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

i128 Decimal::scale_up(i128 v, int by) {
    return by <= 0 ? v : checked_mul(v, pow10(by));
}

i128 Decimal::round_div(i128 num, i128 den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    i128 q = num / den;
    i128 r = num % den;
    // |r| * 2 >= den rounds away from zero; r has the sign of num.
    i128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= den) q += (num < 0 ? -1 : 1);
    return q;
}

Decimal Decimal::units(int64_t u, int scale) {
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
            if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
                return std::nullopt;
            ++digits;
        } else if (c == decimal && !in_frac) {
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
    if (n - i <= 18) {
        // At most 18 digits: no overflow to check, and a 64-bit sum.
        int64_t w = 0;
        int scale = 0, digits = 0;
        bool in_frac = false;
        for (; i < n; ++i) {
            const char c = t[i];
            const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
            if (d <= 9) {
                w = w * 10 + d;
                ++digits;
                scale += in_frac;
            } else if (c == '.' && !in_frac) {
                in_frac = true;
            } else {
                return std::nullopt;
            }
        }
        if (digits == 0 && !in_frac) return std::nullopt;
        return Decimal(neg ? -w : w, scale);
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
    if (d >= scale_) return Decimal(scale_up(v_, d - scale_), d);
    return Decimal(round_div(v_, pow10(scale_ - d)), d);
}

Decimal Decimal::truncated(int d) const {
    d = std::clamp(d, 0, kMaxScale);
    if (d >= scale_) return Decimal(scale_up(v_, d - scale_), d);
    return Decimal(v_ / pow10(scale_ - d), d);
}

Decimal Decimal::with_scale(int d) const {
    return rounded(d);
}

int64_t Decimal::whole() const {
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
    int s = std::max(a.scale_, b.scale_);
    i128 x = Decimal::scale_up(a.v_, s - a.scale_), y = Decimal::scale_up(b.v_, s - b.scale_);
    return x < y ? std::strong_ordering::less
                 : (x > y ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string Decimal::str() const {
    i128 a = v_ < 0 ? -v_ : v_;
    std::string d = digits_of(a);
    if (scale_ > 0) {
        if (static_cast<int>(d.size()) <= scale_) d.insert(0, scale_ - d.size() + 1, '0');
        d.insert(d.size() - scale_, 1, '.');
    }
    return (v_ < 0 ? "-" : "") + d;
}

std::string Decimal::format(int decimals, char decimal, char thousands) const {
    Decimal r = rounded(decimals);
    i128 a = r.v_ < 0 ? -r.v_ : r.v_;
    std::string d = digits_of(a);
    int sc = r.scale_;
    if (static_cast<int>(d.size()) <= sc) d.insert(0, sc - d.size() + 1, '0');
    std::string ip = d.substr(0, d.size() - sc), fp = d.substr(d.size() - sc);
    std::string out;
    if (thousands != 0) {
        int n = static_cast<int>(ip.size());
        for (int i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) out.push_back(thousands);
            out.push_back(ip[i]);
        }
    } else {
        out = ip;
    }
    if (sc > 0) out += decimal + fp;
    return (r.v_ < 0 ? "-" : "") + out;
}

std::optional<std::string> Decimal::field_text(int width, int decimals) const {
    std::string s = rounded(decimals).str();
    if (static_cast<int>(s.size()) > width) return std::nullopt;
    return std::string(width - s.size(), ' ') + s;
}

}  // namespace base
