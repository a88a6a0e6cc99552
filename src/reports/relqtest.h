// relqtest: the quantities list. Code, name, unit and quantity of every item
// of the selection, in one or more copies, with three footnote lines at the
// foot of each page.
#pragma once

#include "run/run.h"

namespace est {

void relqtest(Run& run);

}  // namespace est
