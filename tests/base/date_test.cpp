/*
 * Pins the calendar arithmetic and the text forms of dates with known values, then a clock that
 * tests can drive. Impossible dates come back as no value, while a blank stored or typed date is a
 * valid, empty Date.
 */
#include "base/date.h"

#include <gtest/gtest.h>

#include "base/clock.h"

using base::Date;

TEST(Date, JulianDayNumbersAndCalendar) {
    EXPECT_EQ(Date::ymd(2000, 1, 1)->jdn(), 2451545);
    for (int64_t j : {1721426LL, 2451545LL, 2460311LL, 2488069LL})
        EXPECT_EQ(Date::from_jdn(j).jdn(), j);
    EXPECT_FALSE(Date::ymd(2023, 2, 29));
    EXPECT_TRUE(Date::ymd(2024, 2, 29));
    // 1900 divides by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(Date::ymd(1900, 2, 29));
    EXPECT_EQ(Date::ymd(2024, 12, 31)->plus_days(1), *Date::ymd(2025, 1, 1));
    EXPECT_EQ(Date::ymd(2026, 12, 22)->weekday(), 2);  // a Tuesday
}

TEST(Date, ParsesAndFormatsTheStoredAndShownForms) {
    EXPECT_EQ(Date::parse_dbf("20240731")->dmy(), "31/07/2024");
    EXPECT_TRUE(Date::parse_dbf("        ")->empty());
    EXPECT_TRUE(Date::parse_dbf("00000000")->empty());
    EXPECT_FALSE(Date::parse_dbf("20241301"));
    EXPECT_FALSE(Date::parse_dbf("2024073"));
    EXPECT_EQ(Date::parse_dmy("05/03/2025")->dbf(), "20250305");
    EXPECT_EQ(Date::parse_dmy("05/03/25")->year(), 2025);
    EXPECT_TRUE(Date::parse_dmy("  /  /    ")->empty());
    EXPECT_FALSE(Date::parse_dmy("31/04/2025"));
    EXPECT_EQ(Date().dmy(), "  /  /    ");
    EXPECT_EQ(Date::ymd(2024, 7, 3)->dmy2(), "03/07/24");
    EXPECT_EQ(Date().dmy2(), "  /  /  ");
    EXPECT_EQ(Date::ymd(5, 11, 30)->dmy(), "30/11/0005");
    // The short form keeps the year modulo 100, so 2100 prints as 00 and the century is lost.
    EXPECT_EQ(Date::ymd(2100, 1, 9)->dmy2(), "09/01/00");
    auto t = base::DateTime::parse_iso("2024-07-31T23:05");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->hhmm(), "23:05");
    EXPECT_EQ(t->iso(), "2024-07-31T23:05:00");
    EXPECT_FALSE(base::DateTime::parse_iso("2024-07-31T24:00"));
}

TEST(Clock, FixedClockMovesOnlyByItsWaits) {
    auto c = base::make_fixed_clock(*base::DateTime::parse_iso("2024-07-31T23:59"));
    EXPECT_EQ(c->today().dmy(), "31/07/2024");
    c->sleep_ms(60'000);
    EXPECT_EQ(c->now().iso(), "2024-08-01T00:00:00");
    // The count starts at the initial time of day, 1,439 minutes, and the wait makes it 1,440: it
    // runs on past midnight instead of wrapping to zero.
    EXPECT_EQ(c->monotonic_ms(), (23 * 60 + 60) * 60'000LL);
}
