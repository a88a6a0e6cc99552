#include "items/demo_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using est::demo_items;

namespace {
// The GS1 check digit of an EAN-13, computed here from its definition (not
// by the encoder the generator uses): the first twelve digits weighted 1, 3,
// 1, 3 ... from the left; the check brings the sum to a multiple of ten.
char gs1_check(const std::string& twelve) {
    int sum = 0;
    for (size_t i = 0; i < twelve.size(); ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}
}  // namespace

TEST(DemoItems, AShopAndABakeryWithValidUniqueCodes) {
    auto today = *base::Date::ymd(2026, 12, 22);
    for (bool bakery : {false, true}) {
        auto items = demo_items(bakery, today);
        EXPECT_GE(items.size(), bakery ? 60u : 200u);
        std::set<int> codes;
        std::set<std::string> bars;
        for (auto& it : items) {
            EXPECT_TRUE(codes.insert(it.code).second);
            EXPECT_LE(it.name.size(), 40u);
            EXPECT_GE(it.name.size(), 3u);
            EXPECT_GT(it.purchase.sign(), 0);
            if (!it.barcode.empty()) {
                ASSERT_EQ(it.barcode.size(), 13u);
                EXPECT_EQ(gs1_check(it.barcode.substr(0, 12)), it.barcode[12]) << it.barcode;
                EXPECT_TRUE(bars.insert(it.barcode).second) << it.barcode;
            }
            if (!bakery) {
                EXPECT_GT(it.sale, it.purchase);
            }
        }
        // the same shop every time
        EXPECT_EQ(demo_items(bakery, today)[7].name, items[7].name);
    }
    EXPECT_EQ(gs1_check("789100031550"), '7');  // 7891000315507, a product's printed code
}
