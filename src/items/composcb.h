// COMPOSCB: the internal bar code of an item, for items that carry no
// bar code of their own: an EAN-13 in the "500" range (which the item card
// reads as "compose one"), made from the item code.
#pragma once

#include <optional>
#include <string>

#include "base/decimal.h"

namespace est {

// The internal bar code of item `yecodi`: "5000", the code in six digits,
// "00" and the EAN-13 check digit, e.g. item 4711 -> "5000004711006". The
// caller leaves it in `codigbar`. nullopt when the code, rounded to a whole
// number, is outside 0..999999: it has no six-digit form, and a sign or an
// overflow mark in the body would not be a bar code.
std::optional<std::string> COMPOSCB(const base::Decimal& yecodi);

}  // namespace est
