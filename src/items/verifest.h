// View item: shows the item card of any live item without letting it be
// changed, and prints it as an item sheet on request.
#pragma once

#include "run/run.h"

namespace est {

void verifest(Run& run);

}  // namespace est
