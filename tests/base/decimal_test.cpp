/*
 * Pins the decimal type used for prices and quantities: exact arithmetic, rounding of halves away
 * from zero, and its text forms. Free text goes through parse, with a comma as the default decimal
 * mark, while fixed-width table fields go through parse_field and field_text, which use a point.
 * Text that cannot be read, division by zero and numbers too wide for a field give no value; a sum
 * that overflows throws instead.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using base::Decimal;

namespace {
// Dereferences the result unchecked, so pass only text that parses; refused input needs a direct
// Decimal::parse call.
Decimal D(const char* s) {
    return *Decimal::parse(s);
}  // comma style
}  // namespace

TEST(Decimal, PriceRuleExamplesRoundHalfAwayFromZero) {
    // cost 3,00 plus 33,33 %: 3 x 1,3333 = 3,9999, shown with 2 decimals as 4,00
    Decimal sale = D("3,00") * (Decimal::of(1) + *Decimal::divide(D("33,33"), Decimal::of(100), 4));
    // A product keeps the decimals of both factors: 2 from 3,00 and 4 from 1,3333 make 6, hence
    // the trailing zeros before rounding.
    EXPECT_EQ(sale.str(), "3.999900");
    EXPECT_EQ(sale.rounded(2).str(), "4.00");
    EXPECT_EQ(sale.format(2), "4,00");

    struct Case {
        const char* in;
        int decimals;
        const char* out;
    } cases[] = {
        {"0,625", 2, "0.63"},   {"-0,625", 2, "-0.63"}, {"0,624999", 2, "0.62"},
        {"2,5", 0, "3"},        {"-2,5", 0, "-3"},      {"1,005", 2, "1.01"},
        {"0,004", 2, "0.00"},   {"9,995", 2, "10.00"},  {"12", 3, "12.000"},
        {"-0,0049", 2, "0.00"},
    };
    // Rounding also pads, as 12 to 12.000, and a negative that rounds to zero loses its sign, as
    // -0,0049 does.
    for (auto& c : cases) EXPECT_EQ(D(c.in).rounded(c.decimals).str(), c.out) << c.in;
    // past 64 bits, and the lowest 64-bit value
    const Case wide[] = {
        {"99999999999999999999,995", 2, "100000000000000000000.00"},
        {"-99999999999999999999,994", 2, "-99999999999999999999.99"},
        {"-922337203685477580,8", 0, "-922337203685477581"},
        {"-922337203685477580,85", 1, "-922337203685477580.9"},
    };
    // The digits of -922337203685477580,8 without the comma are the lowest signed 64-bit value,
    // whose magnitude does not fit that type, so negating it there would overflow.
    for (auto& c : wide) EXPECT_EQ(D(c.in).rounded(c.decimals).str(), c.out) << c.in;
    EXPECT_EQ(D("1,239").truncated(2).str(), "1.23");
    // Truncation drops digits towards zero; a floor would give -1.24 here.
    EXPECT_EQ(D("-1,239").truncated(2).str(), "-1.23");
}

TEST(Decimal, ArithmeticIsExactAndComparesByValue) {
    EXPECT_EQ(D("0,1") + D("0,2"), D("0,3"));
    EXPECT_EQ(D("4"), D("4,00"));
    EXPECT_LT(D("-1,5"), D("-1,49"));
    EXPECT_EQ((D("1,5") * D("-2,25")).str(), "-3.375");
    EXPECT_EQ((D("5") - D("7,5")).str(), "-2.5");
    // A running total: the same scale or not, and an overflow still thrown.
    Decimal sum = D("1,50");
    sum += D("2,25");
    EXPECT_EQ(sum.str(), "3.75");
    // The total widens to the finer scale, 3.750 + 0.125, so no digit of the addend is lost.
    sum += D("0,125");
    EXPECT_EQ(sum.str(), "3.875");
    // About 1.7 x 10^38, which the products still hold; doubling it is what must throw.
    Decimal big = Decimal::units(INT64_MAX, 0) * Decimal::units(INT64_MAX, 0) * D("2");
    EXPECT_THROW(big += big, std::overflow_error);
    // division rounds to the asked places and refuses zero
    EXPECT_EQ(Decimal::divide(D("10"), D("3"), 4)->str(), "3.3333");
    EXPECT_EQ(Decimal::divide(D("20"), D("3"), 2)->str(), "6.67");
    EXPECT_EQ(Decimal::divide(D("-20"), D("3"), 2)->str(), "-6.67");
    // The exact quotient is 2.5, a tie, so division rounds halves away from zero as rounded()
    // does.
    EXPECT_EQ(Decimal::divide(D("1,25"), D("0,5"), 0)->str(), "3");
    EXPECT_FALSE(Decimal::divide(D("1"), D("0,00"), 2).has_value());
    // products past 18 decimals round there
    Decimal tiny = *Decimal::parse("0,000000001");
    EXPECT_EQ((tiny * tiny * D("1000")).scale(), 18);
}

TEST(Decimal, FormatsWithCommaAndThousandsPointOrWithThePoint) {
    EXPECT_EQ(D("1234567,891").format(2), "1.234.567,89");
    EXPECT_EQ(D("-1234,5").format(2), "-1.234,50");
    // Rounding comes before grouping: 999,999 becomes 1000,00 and only then needs its thousands
    // point.
    EXPECT_EQ(D("999,999").format(2), "1.000,00");
    EXPECT_EQ(D("0,5").format(2, ',', 0), "0,50");
    EXPECT_EQ(D("1234,5").format(2, '.', ','), "1,234.50");
    EXPECT_EQ(D("1234,5").format(0), "1.235");
    EXPECT_EQ(D("0").format(3), "0,000");
    EXPECT_EQ(D("-0,004").format(2), "0,00");  // rounded to zero: no sign
    EXPECT_EQ(D("0,05").format(3, ',', 0), "0,050");
    // either side of 64 bits, and a value of 38 digits
    EXPECT_EQ(D("18446744073709551615").format(0), "18.446.744.073.709.551.615");
    EXPECT_EQ(D("18446744073709551616").format(0), "18.446.744.073.709.551.616");
    const Decimal big = D("99999999999999999999") * D("9999999999999999,99");
    EXPECT_EQ(big.str(), "999999999999999998990000000000000000.01");
    EXPECT_EQ((D("0") - big).format(2), "-999.999.999.999.999.998.990.000.000.000.000.000,01");
}

TEST(Decimal, ParsesBothStylesAndRefusesNonNumbers) {
    EXPECT_EQ(Decimal::parse("1.234,56")->str(), "1234.56");
    // The second argument names the decimal mark, and the comma then separates thousands.
    EXPECT_EQ(Decimal::parse("1,234.56", '.')->str(), "1234.56");
    EXPECT_EQ(Decimal::parse("  -12,5 ")->str(), "-12.5");
    EXPECT_EQ(Decimal::parse("+7")->str(), "7");
    EXPECT_EQ(Decimal::parse(",5")->str(), "0.5");
    for (const char* bad : {"", "   ", "-", "1,2,3", "12a", "1 2", ".5.", "--1"})
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << '"' << bad << '"';
    // Forty digits are more than the type holds; parsing reports that as no value, where +=
    // throws.
    EXPECT_FALSE(Decimal::parse("1234567890123456789012345678901234567890").has_value());
}

TEST(Decimal, FieldTextRoundTripsAndNeverOverflowsIntoAsterisks) {
    EXPECT_EQ(Decimal::parse_field("     12.50")->str(), "12.50");
    // A blank field reads as zero, although parse refuses blank text.
    EXPECT_EQ(Decimal::parse_field("          ")->str(), "0");
    EXPECT_EQ(Decimal::parse_field("  -0.625")->str(), "-0.625");
    EXPECT_FALSE(Decimal::parse_field("**********").has_value());
    // Fields are stricter than typed text: the comma is refused here, and so is the leading plus
    // below, which parse accepts.
    EXPECT_FALSE(Decimal::parse_field("1,5").has_value());
    // Either side of the quick path's widths, the same reading.
    EXPECT_EQ(Decimal::parse_field("-99999999999999.999")->str(), "-99999999999999.999");
    EXPECT_EQ(Decimal::parse_field("999999999999999999")->str(), "999999999999999999");
    EXPECT_EQ(Decimal::parse_field("-12345678901234567.89")->str(), "-12345678901234567.89");
    EXPECT_EQ(Decimal::parse_field(" . ")->str(), "0");
    EXPECT_EQ(Decimal::parse_field("5.")->str(), "5");
    for (const char* bad : {"-", "--1", "1.2.3", "1 2", "+7", "1e5"})
        EXPECT_FALSE(Decimal::parse_field(bad).has_value()) << bad;
    // 19 characters and more: the widest fields, and numbers past 64 bits
    EXPECT_EQ(Decimal::parse_field("9999999999999999999")->str(), "9999999999999999999");
    EXPECT_EQ(Decimal::parse_field("-.999999999999999999")->str(), "-0.999999999999999999");
    EXPECT_EQ(Decimal::parse_field(" 123456789012345678901.5")->str(), "123456789012345678901.5");
    // Excess decimals are refused, not rounded, so a field is never read as a slightly different
    // number.
    EXPECT_FALSE(Decimal::parse_field("1.2345678901234567890").has_value());  // 19 places
    EXPECT_FALSE(Decimal::parse_field("12.5x").has_value());
    EXPECT_EQ(*D("12,5").field_text(10, 2), "     12.50");
    // The value is rounded to the field's decimals, then padded on the left to its width: -0.63
    // takes 5 of the 6 characters.
    EXPECT_EQ(*D("-0,625").field_text(6, 2), " -0.63");
    EXPECT_EQ(*D("99999,99").field_text(8, 2), "99999.99");
    EXPECT_FALSE(D("100000").field_text(8, 2).has_value());
    // The sign counts towards the width: -9999.99 needs 8 characters and the field has 7, so there
    // is no text to write.
    EXPECT_FALSE(D("-9999,99").field_text(7, 2).has_value());
}
