// ensaiest: entries and exits of stock, item after item. The operation (E
// entries, S exits) is chosen once per run; each confirmed movement is
// written at once onto the quantity and month total as stored then. Entries
// may bring the prices up to date and queue one label per unit received;
// the labels print together at the end.
#pragma once

#include "run/run.h"

namespace est {

void ensaiest(Run& run);

}  // namespace est
