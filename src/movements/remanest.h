// remanest: the monthly rollover of the entries and exits of every live item
// (month 0 -> -1 -> -2 -> -3, month 0 cleared), stamped with the date and
// time of the run in the month's control file `esarquivo`. An interrupted
// run is completed by the next one (see items/remanejo.h).
#pragma once

#include <functional>

#include "run/run.h"

namespace est {

// Items shifted per batch: their records are locked together, journaled with
// one sync, then written.
inline constexpr int kRolloverBatch = 64;

void remanest(Run& run);

// Points of a run a test may stop at (by killing its process): after a
// batch's journal rows reached the disk, after each item's shifted record was
// written, after the last item, after the control file's stamp.
enum class RolloverPoint { Journaled, ItemWritten, ItemsShifted, Stamped };
using RolloverProbe = std::function<void(RolloverPoint, int items_written)>;
void remanest(Run& run, const RolloverProbe& probe);

}  // namespace est
