// relexest: the deleted items list. Code, name and unit of the items that
// were deleted and can still be restored, read from ESTOQUE itself (the
// work copy holds no deleted items) with deleted items visible to this run's
// handle only: every other table, and ESTOQUE after the list, hides them.
#pragma once

#include "run/run.h"

namespace est {

void relexest(Run& run);

}  // namespace est
