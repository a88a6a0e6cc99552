// The label layouts a new working folder gets, one for each label stock:
//   TEMPETAD  continuous form 70 x 23 mm, 2 across (the bar code only when
//             asked for)
//   TEMPETJ2  Letter sheet, 16 labels 45 x 64 mm, 4 across
//   TEMPETP2  A4 sheet, 65 labels 38.1 x 21.2 mm, 5 across
//   TEMPETI8  Letter sheet, 30 labels 66.7 x 25.4 mm, 3 across
//   TEMPETI7  thermal roll or form, 50 x 25 mm, 2 across
// Which label type prints with which layout is the label stock table's
// business, above this layer; its sheets take their positions from these
// grids.
// They are data: an installation may edit them, and writing them again
// never replaces a file that is already there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace print {

// (name, file text) of each standard layout.
std::vector<std::pair<std::string, std::string>> standard_layouts();

// Writes every standard layout that `folder` does not have yet.
base::Status write_standard_layouts(const std::string& folder);

}  // namespace print
