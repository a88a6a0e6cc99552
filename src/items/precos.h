// Price rules of an item: sale price from purchase price and profit, profit
// from a typed sale price, and the unit price over the division factor.
// Pure arithmetic in exact decimals; the item screens add the pauses,
// colours and refusals around them.
#pragma once

#include <optional>

#include "base/decimal.h"

namespace est {

// Largest profit percentage the field holds (4 integer digits, 2 decimals).
base::Decimal max_profit_pct();

// purchase + purchase x profit / 100, rounded to 2 decimals.
base::Decimal sale_from_profit(const base::Decimal& purchase, const base::Decimal& profit_pct);

// The profit after a sale price was typed: unchanged when the typed price is
// within 0,01 of what the current profit gives (unrounded), otherwise
// (sale - purchase) / purchase x 100 rounded to 2 decimals. A profit beyond
// the field's capacity is stored as the capacity (9999,99); a purchase price
// of 0 leaves the profit as it was (there is nothing to relate it to).
base::Decimal profit_from_sale(const base::Decimal& purchase, const base::Decimal& profit_pct,
                               const base::Decimal& sale);

// The unit price shown for a base price (sale, or purchase in the Receitas
// mode) over a division factor above 1: the 2-decimal value when rounding to
// 4 and to 2 decimals agree, else the 4-decimal value. nullopt when the
// factor is 1 or less (no unit price is shown).
std::optional<base::Decimal> unit_price(const base::Decimal& base_price, int factor);

}  // namespace est
