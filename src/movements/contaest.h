// contaest: the stock count. For each item counted the counted quantity
// replaces the quantity in stock; the month totals stay, so a count is no
// movement. Outside the Receitas mode one label per unit counted may be
// queued (without bar pattern); the labels print together at the end.
#pragma once

#include "run/run.h"

namespace est {

void contaest(Run& run);

}  // namespace est
