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

// The suppliers' names are whole words within the field's 18 characters:
// none is cut where a report prints it.
TEST(DemoItems, SupplierNamesFitTheirFieldWhole) {
    std::set<std::string> names;
    for (auto& it : demo_items(false, *base::Date::ymd(2026, 12, 22))) names.insert(it.supplier);
    names.erase("");
    const std::set<std::string> whole = {"Atacad\xe3o Paulista", "Distribuidora Sul",
                                         "Comercial S. Jorge",   "Casa Tr\xeas Irm\xe3os",
                                         "Martins & Filhos",     "Latic\xednios Serra",
                                         "Bebidas Ipiranga",     "Higiene Total Ltda"};
    EXPECT_EQ(names, whole);
    for (const std::string& n : names) EXPECT_LE(n.size(), 18u) << n;
}

// The bakery's ingredients weigh what their unit says, so recipe costs per
// kg or litre mean something.
TEST(DemoItems, PackMeasuresFollowTheUnitText) {
    using base::Decimal;
    auto D = [](const char* s) { return *Decimal::parse(s, ','); };
    struct Case {
        const char* unit;
        Decimal kg, litres;
    } cases[] = {
        {"SACO 25KG", D("25"), {}},      {"FARDO 10X1KG", D("10"), {}},
        {"PACOTE 500G", D("0,5"), {}},   {"BALDE 1,5KG", D("1,5"), {}},
        {"CAIXA 12 L", {}, D("12")},     {"FRASCO 1L", {}, D("1")},
        {"CAIXA 20X900ML", {}, D("18")}, {"CAIXA 30 DZ", {}, {}},
        {"PACOTE 100 UN", {}, {}},       {"UN", {}, {}},
    };
    for (const Case& c : cases) {
        est::PackMeasure m = est::pack_measure(c.unit);
        EXPECT_EQ(m.kg, c.kg) << c.unit;
        EXPECT_EQ(m.litres, c.litres) << c.unit;
    }
    // and the demo bakery carries them: the 25 kg sack of flour weighs 25 kg
    auto items = demo_items(true, *base::Date::ymd(2026, 12, 22));
    int checked = 0;
    for (const auto& it : items) {
        if (it.name.rfind("Farinha de Trigo Especial", 0) == 0) {
            EXPECT_EQ(it.weight_kg, D("25")) << it.name;
            ++checked;
        }
        if (it.unit == "CAIXA 12 L") {
            EXPECT_EQ(it.volume_l, D("12")) << it.name;
        }
    }
    EXPECT_GT(checked, 0);
}
