// Calendar dates and date-times, proleptic Gregorian, no time zone.
//
// A Date may be empty (the blank date of a DBF D field). Days are counted as
// serial numbers so that differences and Julian Day Numbers (DBF T fields)
// are plain arithmetic: jdn() of 2000-01-01 is 2,451,545.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Date {
  public:
    constexpr Date() = default;  // empty
    // nullopt unless y/m/d is a real day (years 1..9999).
    static std::optional<Date> ymd(int y, int m, int d);
    static Date from_jdn(int64_t jdn);
    // "YYYYMMDD" as stored in a DBF D field; blanks or "00000000" are the empty date.
    static std::optional<Date> parse_dbf(std::string_view s);
    // "dd/mm/yyyy" (or "dd/mm/yy", years 00-99 read as 2000-2099 unless
    // `century` says otherwise); all blanks/zeros ("  /  /    ") is the empty date.
    static std::optional<Date> parse_dmy(std::string_view s, int century = 2000);
    // "YYYY-MM-DD".
    static std::optional<Date> parse_iso(std::string_view s);

    bool empty() const { return y_ == 0; }
    int year() const { return y_; }
    int month() const { return m_; }
    int day() const { return d_; }
    int64_t jdn() const;  // Julian Day Number; 0 for the empty date
    int weekday() const;  // 0 Sunday .. 6 Saturday
    Date plus_days(int64_t n) const;
    static int days_in_month(int y, int m);

    std::string dbf() const;   // "YYYYMMDD" or 8 blanks
    std::string dmy() const;   // "dd/mm/yyyy" or "  /  /    "
    std::string dmy2() const;  // "dd/mm/yy" or "  /  /  "
    std::string iso() const;   // "YYYY-MM-DD" or ""

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;

  private:
    constexpr Date(int y, int m, int d) : y_(y), m_(m), d_(d) {}
    int y_ = 0, m_ = 0, d_ = 0;
};

struct DateTime {
    Date date;
    int hour = 0, minute = 0, second = 0, millis = 0;

    bool empty() const { return date.empty(); }
    // "YYYY-MM-DDTHH:MM[:SS]" or "YYYY-MM-DD" (midnight).
    static std::optional<DateTime> parse_iso(std::string_view s);
    std::string iso() const;   // "YYYY-MM-DDTHH:MM:SS" (".mmm" when millis), "" when empty
    std::string hhmm() const;  // "HH:MM" (24-hour clock, no seconds)
    int64_t millis_of_day() const { return ((hour * 60 + minute) * 60 + second) * 1000LL + millis; }
    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

}  // namespace base
