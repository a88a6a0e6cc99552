// relesest: the entries and exits report. For the items of the selection
// that moved in the last four months, the entries and exits of the current
// month and of each of the three before it.
#pragma once

#include "run/run.h"

namespace est {

void relesest(Run& run);

}  // namespace est
