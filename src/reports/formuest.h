// formuest: the stock-taking form. The items of the selection with an
// underlined space for the counted quantity, beside code, name, unit,
// supplier, supplier's reference and chosen price, and optionally the bar
// code drawn as bars.
#pragma once

#include <string>

#include "run/run.h"

namespace est {

void formuest(Run& run);

// The bar pattern the form draws for a stored bar code, only where a
// scanner reads it back as that code: for a code of 8, 12 or 13 digits the
// labels' symbol (EAN-8, UPC-A as EAN-13, EAN-13), none when its check
// digit is wrong; Code 128 (set B) for any other code; "" for a blank one.
// The code's digits are printed under the symbol either way.
std::string stocktaking_pattern(const std::string& codb);

}  // namespace est
