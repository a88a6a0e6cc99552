// COMPOSCB: the internal bar code against worked examples, and its check
// digit against zint, which computes the check digit itself from the body.
#include "items/composcb.h"

#include <gtest/gtest.h>

#include <string>

#include "barcode_probe.h"
#include "print/barras.h"

using base::Decimal;
using print::BarraEAN13;

TEST(Composcb, InternalBarCode) {
    struct Case {
        Decimal yecodi;
        const char* codigbar;
    };
    const Case cases[] = {
        {Decimal::of(1), "5000000001002"},
        {Decimal::of(123), "5000000123001"},
        {Decimal::of(999999), "5000999999007"},
        {Decimal::of(4711), "5000004711006"},
        {Decimal::of(5), "5000000005000"},  // weighted sum 20: check digit 0, not 10
        {Decimal::of(0), "5000000000005"},
        {Decimal::units(47110, 1), "5000004711006"},
        {Decimal::units(9999994, 1), "5000999999007"},
    };
    for (const Case& c : cases) {
        auto got = est::COMPOSCB(c.yecodi);
        ASSERT_TRUE(got.has_value()) << c.yecodi.str();
        EXPECT_EQ(*got, c.codigbar) << c.yecodi.str();
        EXPECT_EQ(BarraEAN13(*got).size(), 95u);
    }
    // No six-digit form: a sign or an overflow would put a non-digit in the code.
    for (const Decimal& bad : {Decimal::of(-1), Decimal::of(1000000), Decimal::units(9999995, 1),
                               Decimal::of(-999999)}) {
        EXPECT_FALSE(est::COMPOSCB(bad).has_value()) << bad.str();
    }
}

TEST(Composcb, SameModulesAsZint) {
    for (int64_t item : {1, 5, 123, 4711, 314159, 999999}) {
        auto codigbar = est::COMPOSCB(Decimal::of(item));
        ASSERT_TRUE(codigbar.has_value());
        auto ours = probe::modules(BarraEAN13(*codigbar));
        auto theirs = probe::zint_modules("EANX", codigbar->substr(0, 12));
        ASSERT_TRUE(ours.has_value()) << item;
        ASSERT_TRUE(theirs.has_value()) << "zint -b EANX refused or is missing: " << item;
        EXPECT_EQ(probe::without_trailing_light(*ours), probe::without_trailing_light(*theirs))
            << item;
    }
}
