// Procedures the entries-and-exits and the stock-count screens share: their
// prompt rows below the item card, the quantity prompt, the S/N question,
// and the movement write that adds to what is stored when it is written.
#pragma once

#include <cstdint>
#include <string>

#include "base/decimal.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

// Rows of the main screen window below the item card (which uses 2 to 20
// and puts its refusals on 22).
namespace moverows {
inline constexpr int kQuantityText = 24, kQuantity = 25, kConfirm = 27, kDone = 29, kLabels = 31;
inline constexpr int kCol = 1;
}  // namespace moverows

// The text on one row and, on the next, the quantity in `picnumero`,
// starting from 0. Esc leaves it at 0.
base::Decimal ask_quantity(Run& run, const std::string& text);

// "Registra (S/N) " in the repeat form; true for S.
bool ask_registra(Run& run);

enum class Movement { Entry, Exit };

// Writes the item in the work variables into record `recno` after a
// movement of `quantity` (positive or not): the fields this workstation
// changed (prices) as GRREGESTOQ merges them, and the quantity and the
// month's entries or exits as stored at the moment of writing, under the
// record's lock, plus or minus the movement. So two workstations that move
// the same item at once both count. Afterwards the work variables hold the
// record as stored. False when the error handler said continue.
bool write_movement(Run& run, xbase::Table& estoque, uint32_t recno, Movement kind,
                    const base::Decimal& quantity);

// After a movement or a count was written: when another workstation has
// marked the item deleted meanwhile, says so on the row of "REGISTRADO"
// and pauses ("Tecle <enter>") on the row below.
// The movement stays written into the deleted record (restoring the item
// brings it back with its movements); the user must only know.
void say_if_deleted(Run& run, const xbase::Table& estoque);

// Writes the item after a count: the counted quantity replaces the stored
// one whatever it holds now (even when the count equals what was read);
// the other fields as GRREGESTOQ merges them. Afterwards the work variables
// hold the record as stored. False when the error handler said continue.
bool write_count(Run& run, xbase::Table& estoque, uint32_t recno, const base::Decimal& counted);

}  // namespace est
