// The price list's arithmetic: list percentage, second price and the coded
// reference of the percentage, against hand-computed values.
#include <gtest/gtest.h>

#include "reports/lisprest.h"

using base::Decimal;
using est::list_sale_price;
using est::other_price;
using est::ref_code;

namespace {

Decimal D(const char* s) {
    return *Decimal::parse(s);
}

TEST(PriceListPrices, ListPercentageRoundsHalfAwayFromZero) {
    struct Case {
        const char* sale;
        const char* pct;
        const char* want;
    } cases[] = {
        {"9,99", "10", "10,99"},                                  // 10,989
        {"1,25", "10", "1,38"},                                   // 1,375
        {"1,25", "-10", "1,13"},                                  // 1,125
        {"100", "-99,99", "0,01"},                                // 0,01
        {"9,99", "100", "19,98"},                                 // doubled
        {"0,05", "-50", "0,03"},                                  // 0,025
        {"1234,56", "12,5", "1388,88"}, {"7,777", "0", "7,777"},  // 0: the stored price as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_sale_price(D(c.sale), D(c.pct)), D(c.want)) << c.sale << " " << c.pct;
}

TEST(PriceListPrices, SecondPriceIsCreditSurchargeOrCashDiscount) {
    // cash sale prices: the other price is the credit price, raised
    EXPECT_EQ(other_price(D("100"), D("5"), true), D("105"));
    EXPECT_EQ(other_price(D("10,99"), D("2,5"), true), D("11,26"));  // 11,26475
    // credit sale prices: the other price is the cash price, lowered
    EXPECT_EQ(other_price(D("100"), D("5"), false), D("95"));
    EXPECT_EQ(other_price(D("10,99"), D("2,5"), false), D("10,72"));  // 10,71525
    EXPECT_EQ(other_price(D("10,99"), D("0"), false), D("10,99"));
}

TEST(PriceListPrices, RefCodeOfThePercentage) {
    struct Case {
        const char* pct;
        const char* want;
    } cases[] = {
        {"10", "YAX10P00"},   {"12,5", "YAX12P50"}, {"-7,05", "YDX7P05"},   {"0,5", "YAX0P50"},
        {"-0,01", "YDX0P01"}, {"100", "YAX100P00"}, {"-99,99", "YDX99P99"}, {"0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ref_code(D(c.pct)), c.want) << c.pct;
}

}  // namespace
