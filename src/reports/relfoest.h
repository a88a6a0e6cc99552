// relfoest: the suppliers list. For a range of item codes, every supplier
// named in the stock register with the number of its items, the number of
// suppliers and the number of items without one; its own questions and its
// own page heading, 10 points throughout.
//
// The supplier tally TEMPFORN is a fixed work table of the working folder
// (made by --init), emptied and refilled by every run:
//   XFORN C18  the supplier name as stored in the items (blank: no supplier)
//   XQUAN N6   items in the code range with that supplier
// Its index INDXFORN is keyed on XFORN (character codes, no folding), so
// "ACME" and "Acme" are two rows.
#pragma once

#include <cstdint>
#include <memory>

#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kTempforn = "TEMPFORN.DBF";
inline constexpr const char* kIndxforn = "INDXFORN";
inline constexpr const char* kIndxfornKey = "XFORN";

const bind::Binding& tempforn_binding();
const xbase::Fields& tempforn_fields();

// The tally: TEMPFORN emptied and INDXFORN built under exclusive use, then
// one row per supplier of the items not marked deleted whose code lies in
// first..last. The table comes back still exclusive, ordered by INDXFORN:
// it stays held for the whole run, so another workstation cannot empty it
// while this one counts and prints (it meets the file in use). nullptr when
// the error handler said continue.
std::unique_ptr<xbase::Table> TEMPFORN_tally(Run& run, int64_t first, int64_t last);

void relfoest(Run& run);

}  // namespace est
