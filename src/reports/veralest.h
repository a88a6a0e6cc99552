// veralest: the items of the report selection listed on the screen, 15 to
// a page, in code or folded-name order.
#pragma once

#include <string>

#include "base/decimal.h"
#include "run/run.h"

namespace est {

void veralest(Run& run);

// The price column (9 wide, 5 integer digits with a thousands point). A
// price of 100.000,00 or more, which a stock price can hold (6 integer
// digits), is shown without the thousands point, "123456,78", so it keeps
// every digit and its 9 columns.
std::string veralest_price(const base::Decimal& price);

}  // namespace est
