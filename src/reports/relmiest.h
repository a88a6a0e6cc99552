// relmiest: the minimum-stock report. The items of the selection whose
// quantity has fallen below their minimum stock, with the shortfall, as a
// list for re-ordering.
#pragma once

#include "run/run.h"

namespace est {

void relmiest(Run& run);

}  // namespace est
