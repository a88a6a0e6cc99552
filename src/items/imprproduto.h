// The item sheet: the item work variables printed as positioned text in
// Courier New 10, on a printer the user picks each time.
#pragma once

#include "print/printout.h"
#include "run/run.h"

namespace est {

// Opens the printer choice and prints the sheet there; nothing when the
// choice is cancelled.
void IMPRPRODUTO(Run& run);

// The sheet's lines into `out`, the first (the title) on `first_row`.
void item_sheet(const Run& run, print::Printout& out, int first_row);

}  // namespace est
