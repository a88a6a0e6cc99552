// formcest: the blank item registration form. Empty blocks with underlined
// places for every field of the item record, written by hand before the
// item is typed in; two blocks to a page, Courier New 11. No selection.
#pragma once

#include "print/printout.h"
#include "run/run.h"

namespace est {

void formcest(Run& run);

// The blank forms onto `out` (11 points): `forms` blocks, `page_rows` body
// rows a page (60 Letter, 64 A4). The lines in use follow the settings
// usaefatd, usaepeso and usaevolu.
void blank_forms(const Run& run, print::Printout& out, int forms, int page_rows);

}  // namespace est
