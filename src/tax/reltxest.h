// reltxest: the list of the NCM/NBS codes the items use, checked against the
// tax table. For the items of the report selection that carry a code it
// fills the work table TEMPIMPO (one row per item, in the selection's
// order) and shows the list RELTXEST of its rows in the preview, from which
// it can be printed.
//
// TEMPIMPO (a fixed work table of the shared folder, made by --init):
//   XCODI N6    item code
//   XNOME C40   item name
//   XCNCM C9    the item's NCM/NBS code (ECNCM)
//   XEXIS C1    "*" when the code is not in IMPOSTO, blank when it is
//   XANAC N6.2  domestic rate of the code's first line in IMPOSTO (0 when none)
//   XAIMP N6.2  imported rate, the same way
// A code matches a tax table line whose GCODNCM begins with its 9
// characters, trailing blanks included: "01012100 " finds "01012100", never
// "010121001" nor the "1012100" of a table whose zeros a spreadsheet dropped.
#pragma once

#include "print/page.h"
#include "print/printer.h"
#include "print/spool.h"
#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kTempimpo = "TEMPIMPO.DBF";

const bind::Binding& tempimpo_binding();
const xbase::Fields& tempimpo_fields();

void reltxest(Run& run);

// The list RELTXEST: every row of `tempimpo` (in the order they were added)
// on pages for `printer`'s paper, into `pages` (a preview's spool) as they
// are made; with no `pages` the list is printed on `printer` (whatever kind
// it is) as it is made. The heading page stands even with no rows. False
// when the table could not be read or the job not printed and the handler
// said continue.
bool RELTXEST(Run& run, xbase::Table& tempimpo, const print::PrinterInfo& printer,
              print::PageSpool* pages);

}  // namespace est
