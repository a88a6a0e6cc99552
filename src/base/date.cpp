/*
 * Turns calendar dates into text and day numbers, and back. The text parsers check shape and
 * digits, then leave the calendar check to Date::ymd, so a non-empty date read from text is a real
 * day. Day arithmetic goes through jdn() and from_jdn(), which hands back the empty date when the
 * result falls outside years 1 to 9999. DateTime adds a clock time to the date part that
 * Date::parse_iso has read.
 */
#include "base/date.h"

#include <cstdio>

namespace base {

namespace {
// Accepts a mixture of the two characters, so blanks and zeros together still count as an empty
// date.
bool all_of(std::string_view s, char a, char b) {
    for (char c : s)
        if (c != a && c != b) return false;
    return true;
}
// Digits only: a sign or a blank is refused. Overflow is not checked, as callers pass at most four
// characters.
std::optional<int> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}
}  // namespace

int Date::days_in_month(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has a February 29, 1900 does not.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

std::optional<Date> Date::ymd(int y, int m, int d) {
    // The month range must be tested before days_in_month(), which indexes its table with m - 1.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return std::nullopt;
    return Date(y, m, d);
}

// Fliegel & Van Flandern conversions between Gregorian dates and JDN.
int64_t Date::jdn() const {
    if (empty()) return 0;
    // Counts years from March, so the leap day falls at the end: a is 1 for January and February.
    // For 2000-01-01, y is 6799 and m is 10, and the sum comes to 2451545.
    int64_t a = (14 - m_) / 12, y = y_ + 4800 - a, m = m_ + 12 * a - 3;
    return d_ + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

Date Date::from_jdn(int64_t j) {
    if (j <= 0) return Date();
    // Undoes jdn() by peeling off centuries (b), years (d) and March-based months (m). For
    // 2451545: b = 67, d = 99, e = 306 and m = 10, which gives 2000-01-01.
    int64_t a = j + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    int month = static_cast<int>(m + 3 - 12 * (m / 10));
    int year = static_cast<int>(100 * b + d - 4800 + m / 10);
    if (year < 1 || year > 9999) return Date();
    return Date(year, month, day);
}

int Date::weekday() const {
    // 2451545 + 1 leaves 6 after division by 7, a Saturday. The empty date gives 1, like a Monday,
    // so test empty() first.
    return static_cast<int>((jdn() + 1) % 7);
}

Date Date::plus_days(int64_t n) const {
    return empty() ? Date() : from_jdn(jdn() + n);
}

std::optional<Date> Date::parse_dbf(std::string_view s) {
    if (s.size() != 8) return std::nullopt;
    // Must come before number(), which would refuse the blanks.
    if (all_of(s, ' ', '0')) return Date();
    auto y = number(s.substr(0, 4)), m = number(s.substr(4, 2)), d = number(s.substr(6, 2));
    if (!y || !m || !d) return std::nullopt;
    return ymd(*y, *m, *d);
}

std::optional<Date> Date::parse_dmy(std::string_view s, int century) {
    // The length test makes the fixed positions below valid to read.
    if (s.size() != 10 && s.size() != 8) return std::nullopt;
    if (s[2] != '/' || s[5] != '/') return std::nullopt;
    std::string rest;
    rest += s.substr(0, 2);
    rest += s.substr(3, 2);
    rest += s.substr(6);
    if (all_of(rest, ' ', '0')) return Date();
    auto d = number(s.substr(0, 2)), m = number(s.substr(3, 2)), y = number(s.substr(6));
    if (!y || !m || !d) return std::nullopt;
    // With the default century "31/12/99" is 2099, while a four-digit year is taken as written.
    int year = s.size() == 8 ? century + *y : *y;
    return ymd(year, *m, *d);
}

std::optional<Date> Date::parse_iso(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto y = number(s.substr(0, 4)), m = number(s.substr(5, 2)), d = number(s.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    return ymd(*y, *m, *d);
}

std::string Date::dbf() const {
    if (empty()) return std::string(8, ' ');
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", y_, m_, d_);
    return b;
}

namespace {
// Two digits of 0..99 at `p`.
void two_digits(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
}  // namespace

// (Written digit by digit: a report prints a date on every line.)
std::string Date::dmy() const {
    if (empty()) return "  /  /    ";
    // two_digits() can only write 0 to 99, so other values go through snprintf.
    if (d_ < 0 || d_ > 99 || m_ < 0 || m_ > 99 || y_ < 0 || y_ > 9999) {
        char b[40];
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", d_, m_, y_);
        return b;
    }
    char b[10] = {0, 0, '/', 0, 0, '/', 0, 0, 0, 0};
    two_digits(b, d_);
    two_digits(b + 3, m_);
    two_digits(b + 6, y_ / 100);
    two_digits(b + 8, y_ % 100);
    // The buffer has no terminating zero, so its length is passed.
    return std::string(b, sizeof b);
}

std::string Date::dmy2() const {
    if (empty()) return "  /  /  ";
    if (d_ < 0 || d_ > 99 || m_ < 0 || m_ > 99 || y_ < 0) {
        char b[40];
        std::snprintf(b, sizeof b, "%02d/%02d/%02d", d_, m_, y_ % 100);
        return b;
    }
    char b[8] = {0, 0, '/', 0, 0, '/', 0, 0};
    two_digits(b, d_);
    two_digits(b + 3, m_);
    two_digits(b + 6, y_ % 100);
    return std::string(b, sizeof b);
}

std::string Date::iso() const {
    if (empty()) return "";
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y_, m_, d_);
    return b;
}

std::optional<DateTime> DateTime::parse_iso(std::string_view s) {
    // A shorter text yields a shorter piece, which Date::parse_iso refuses by its length.
    auto d = Date::parse_iso(s.substr(0, 10));
    if (!d) return std::nullopt;
    DateTime t;
    t.date = *d;
    if (s.size() == 10) return t;
    if ((s.size() != 16 && s.size() != 19) || (s[10] != 'T' && s[10] != ' ') || s[13] != ':')
        return std::nullopt;
    auto h = number(s.substr(11, 2)), mi = number(s.substr(14, 2));
    if (!h || !mi || *h > 23 || *mi > 59) return std::nullopt;
    t.hour = *h;
    t.minute = *mi;
    if (s.size() == 19) {
        auto sec = number(s.substr(17, 2));
        if (s[16] != ':' || !sec || *sec > 59) return std::nullopt;
        t.second = *sec;
    }
    return t;
}

std::string DateTime::iso() const {
    if (empty()) return "";
    char b[40];
    if (millis)
        std::snprintf(b, sizeof b, "%sT%02d:%02d:%02d.%03d", date.iso().c_str(), hour, minute,
                      second, millis);
    else
        std::snprintf(b, sizeof b, "%sT%02d:%02d:%02d", date.iso().c_str(), hour, minute, second);
    return b;
}

std::string DateTime::hhmm() const {
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", hour, minute);
    return b;
}

}  // namespace base
