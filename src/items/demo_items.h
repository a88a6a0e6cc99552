// A demo shop's stock: a few hundred realistic items (Portuguese names with
// accents, groups, suppliers, prices, quantities, EAN-13 bar codes) made
// from a fixed seed, so every demo folder holds the same shop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"

namespace est {

struct DemoItem {
    int code = 0;
    std::string barcode;  // 13 digits with a valid check digit, or "" (Windows-1252 texts below)
    std::string name, unit, group, supplier, supplier_ref, short_name, ncm;
    int factor = 1;
    base::Decimal weight_kg, volume_l;
    base::Decimal purchase, profit_pct, sale;
    base::Date purchase_date, sale_date;
    base::Decimal quantity, minimum, entries0, exits0, entries1, exits1;
};

// The weight or volume a unit text names, for what one purchase unit holds:
// "SACO 25KG" 25 kg, "FARDO 10X1KG" 10 kg, "PACOTE 500G" 0,5 kg, "CAIXA 12 L"
// 12 l, "CAIXA 20X900ML" 18 l; zero for both when it names neither ("CAIXA
// 30 DZ").
struct PackMeasure {
    base::Decimal kg, litres;
};
PackMeasure pack_measure(std::string_view unit);

// `bakery`: a bakery's ingredients (flour, sugar, eggs ...) instead of a shop's goods.
std::vector<DemoItem> demo_items(bool bakery, base::Date today);

}  // namespace est
