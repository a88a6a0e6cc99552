// formuest: the stock-taking form. The items of the selection with an
// underlined space for the counted quantity, beside code, name, unit,
// supplier, supplier's reference and chosen price, and optionally the bar
// code drawn as bars.
#pragma once

#include <string>

#include "run/run.h"

namespace est {

void formuest(Run& run);

// The bar pattern the form draws for a stored bar code, with the encoders
// the labels use: EAN-13 for 13 characters, EAN-8 for 8, Code 128 (set B)
// for any other code; "" for a blank one.
std::string stocktaking_pattern(const std::string& codb);

}  // namespace est
