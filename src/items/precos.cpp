/*
 * Derives sale price, profit and unit price from one another in exact decimals, with no state kept
 * between calls.
 */
#include "items/precos.h"

namespace est {

using base::Decimal;

Decimal max_profit_pct() {
    return Decimal::units(999999, 2);
}

Decimal sale_from_profit(const Decimal& purchase, const Decimal& profit_pct) {
    return (purchase + purchase * profit_pct * Decimal::units(1, 2)).rounded(2);
}

Decimal profit_from_sale(const Decimal& purchase, const Decimal& profit_pct, const Decimal& sale) {
    Decimal implied = purchase + purchase * profit_pct * Decimal::units(1, 2);  // unrounded
    // Keeps a profit that rounding alone would alter: purchase 3.33 at 10% implies 3.663, so a
    // sale of 3.66 leaves 10 rather than 9.91.
    if ((sale - implied).abs() <= Decimal::units(1, 2)) return profit_pct;
    auto p = Decimal::divide((sale - purchase) * Decimal::of(100), purchase, 2);
    if (!p) return profit_pct;
    if (*p > max_profit_pct()) return max_profit_pct();
    if (*p < -max_profit_pct()) return -max_profit_pct();
    return *p;
}

std::optional<Decimal> unit_price(const Decimal& base_price, int factor) {
    if (factor <= 1) return std::nullopt;
    Decimal q4 = *Decimal::divide(base_price, Decimal::of(factor), 4);
    Decimal q2 = *Decimal::divide(base_price, Decimal::of(factor), 2);
    // 10.00 over 4 gives 2.50 both ways; 10.00 over 3 gives 3.3333 against 3.33, so four decimals
    // are kept.
    if (q2 == q4) return q2;
    return q4;
}

}  // namespace est
