#include "items/precos.h"

#include <gtest/gtest.h>

using base::Decimal;
using namespace est;

namespace {
Decimal D(const char* s) {
    return *Decimal::parse(s);
}
}  // namespace

TEST(Precos, SaleAndProfitStayConsistent) {
    EXPECT_EQ(sale_from_profit(D("10,00"), D("50,00")), D("15,00"));
    EXPECT_EQ(profit_from_sale(D("10,00"), D("50,00"), D("16,00")), D("60,00"));
    // 3,00 + 33,33 % = 3,9999 -> 4,00; keeping 4,00 keeps 33,33; 4,02 gives 34,00
    EXPECT_EQ(sale_from_profit(D("3,00"), D("33,33")).str(), "4.00");
    EXPECT_EQ(profit_from_sale(D("3,00"), D("33,33"), D("4,00")), D("33,33"));
    EXPECT_EQ(profit_from_sale(D("3,00"), D("33,33"), D("4,02")), D("34,00"));
    // below the purchase price: negative profit
    EXPECT_EQ(profit_from_sale(D("10,00"), D("50,00"), D("8,00")), D("-20,00"));
    // a profit beyond the field's capacity is stored as the capacity
    EXPECT_EQ(profit_from_sale(D("0,01"), D("0"), D("999999,99")), D("9999,99"));
    EXPECT_EQ(profit_from_sale(D("0,00"), D("12,5"), D("5,00")), D("12,5"));
}

TEST(Precos, UnitPriceShowsFourDecimalsOnlyWhenTheyMatter) {
    struct Case {
        const char* price;
        int factor;
        const char* shown;
    } cases[] = {{"10,00", 4, "2.50"}, {"10,00", 3, "3.3333"}, {"10,00", 16, "0.6250"},
                 {"12,00", 5, "2.40"}, {"1,00", 8, "0.1250"},  {"100,00", 2, "50.00"}};
    for (auto& c : cases) EXPECT_EQ(unit_price(D(c.price), c.factor)->str(), c.shown) << c.factor;
    EXPECT_FALSE(unit_price(D("10,00"), 1));
    EXPECT_FALSE(unit_price(D("10,00"), 0));
}

// The 0,01 tolerance at its edges, measured from the unrounded sale price
// that purchase and profit give (expected profits worked out by hand).
TEST(Precos, ProfitIsKeptWithinOneCentOfTheUnroundedSalePrice) {
    struct Case {
        const char *purchase, *profit, *typed, *profit_after;
    } cases[] = {
        {"10,00", "50,00", "15,01", "50,00"},  // exactly 0,01 above 15,00: kept
        {"10,00", "50,00", "14,99", "50,00"},  // exactly 0,01 below: kept
        {"10,00", "50,00", "15,02", "50,20"},  // 0,02 away: (15,02 - 10) / 10
        {"10,00", "50,00", "14,98", "49,80"},
        {"3,00", "33,33", "4,00", "33,33"},  // 0,0001 from 3,9999
        {"3,00", "33,33", "3,99", "33,33"},  // 0,0099 from 3,9999
        {"3,00", "33,33", "4,01", "33,67"},  // 0,0101 from 3,9999 (0,01 from the rounded 4,00)
        {"3,00", "33,33", "3,98", "32,67"},  // 0,0199: 0,98 / 3 = 32,666...
    };
    for (const Case& c : cases)
        EXPECT_EQ(profit_from_sale(D(c.purchase), D(c.profit), D(c.typed)), D(c.profit_after))
            << c.purchase << " + " << c.profit << " %, typed " << c.typed;
}
