#include "items/demo_items.h"

#include <gtest/gtest.h>

#include <set>

#include "labels/barras.h"

using est::demo_items;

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
                EXPECT_EQ('0' + est::ean_check_digit(it.barcode.substr(0, 12)), it.barcode[12]);
                EXPECT_TRUE(bars.insert(it.barcode).second) << it.barcode;
            }
            if (!bakery) {
                EXPECT_GT(it.sale, it.purchase);
            }
        }
        // the same shop every time
        EXPECT_EQ(demo_items(bakery, today)[7].name, items[7].name);
    }
    EXPECT_EQ('0' + est::ean_check_digit("789100031550"), '7');  // 7891000315507
}
