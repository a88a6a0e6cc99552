// The rollover journal REMANEJO.DBF: how a monthly rollover that a crash or a
// power cut interrupted is completed without shifting any item twice.
//
// File (a table of the working folder, made on first use and kept):
//   RREGI N10    record number of the item in ESTOQUE; 0 in the first row
//   RCODI N6     the item's code (for people reading the file)
//   RINIC T      first row only: when the interrupted run began
//   RENT0 RSAI0 RENT1 RSAI1 RENT2 RSAI2 RENT3 RSAI3   N11.3
//                the item's month totals just before its shift (the widths
//                of ESTOQUE, so they compare exactly)
//
// The file is empty between runs. A run holds it for exclusive use (so two
// workstations never shift at once), writes the first row, and for each
// batch of items: locks their records, reads them, appends their rows, syncs
// the journal, writes the shifted records, unlocks. When every item is done
// it syncs the stock table, stamps the month's control file and empties the
// journal (a rewrite renamed over the old file: wholly full or wholly empty).
//
// A journal found with rows is an interrupted run. Completing it goes
// through all live items again:
//   - an item without a row (or whose row is torn: NUL bytes where its
//     numbers are; its batch's sync never returned, so none of its items
//     was written) had not been reached: it is shifted (and journaled) as
//     in a fresh run;
//   - an item whose totals still equal its row never got its shifted record
//     onto the disk: it is shifted now;
//   - an item whose totals equal its row shifted was shifted: left alone;
//   - an item whose record is, sector by sector (512 bytes), partly the old
//     record and partly the shifted one is a write torn by a power cut: it
//     gets the shifted totals of its row;
//   - otherwise a movement, count or update was recorded since, by a
//     workstation that was already in its function when the run stopped. A
//     movement changes month 0 only, so months -1 to -3 tell: still those of
//     the row, the item was not shifted yet and is shifted from its totals
//     now (the movement moves to month -1 with the rest); else it was
//     shifted and keeps the movement in month 0.
// Totals that the shift does not change (all zero) need no decision. The
// one case the rule cannot tell apart: an item whose four months held equal
// totals (months -1 to -3 equal before and after a shift); a movement after
// its shift makes it look unshifted, and it is shifted once more.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/date.h"
#include "base/decimal.h"
#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kRemanejo = "REMANEJO.DBF";

// The eight month totals in ESTOQUE's field order: entries 0, exits 0,
// entries -1, exits -1, ... entries -3, exits -3.
using MonthTotals = std::array<base::Decimal, 8>;

// Month 0 -> -1 -> -2 -> -3 for entries and exits alike; month 0 becomes 0;
// the old month -3 is dropped.
MonthTotals shifted(const MonthTotals& t);
// The totals of the item work variables, and back.
MonthTotals work_totals(const Run& run);
void set_work_totals(Run& run, const MonthTotals& t);

const bind::Binding& remanejo_binding();
const xbase::Fields& remanejo_fields();

// What an open journal holds.
struct JournalState {
    bool interrupted = false;               // rows were found
    base::DateTime started;                 // when the interrupted run began
    std::map<uint32_t, MonthTotals> items;  // record number -> totals before its shift
};

// Opens the journal for exclusive use, making it when missing; nullptr when
// the error handler said continue (another workstation is rolling over).
std::unique_ptr<xbase::Table> open_journal(Run& run);
// At the start: a header count past the journal's whole rows (a power cut
// after an append's count or the emptying reached the disk and the rows did
// not) is set right, when no rollover holds the journal now.
void repair_rollover_journal(Run& run);
// Reads an open journal; Corruption when it is not a journal.
base::Result<JournalState> read_journal(xbase::Table& journal);
// When the unfinished run recorded in the journal began (an empty date when
// its first row was lost), without holding the journal; nullopt when there
// is none, or when a rollover running now holds it.
std::optional<base::DateTime> interrupted_since(Run& run);
// Entries, exits, counts, registrations and updates wait for an interrupted
// rollover to be completed: an item registered meanwhile has no row and
// would have its new month's totals shifted as the old month's, and an edit
// of months -1 to -3 would hide whether the item was shifted. (A movement
// or count from a workstation that was already in its function is told
// apart by the completion, see above.) True (after telling the user on
// the current window) when one is pending. `what` ends the message's second
// line: what waits ("registrar entradas, saídas ou contagens").
bool refused_for_rollover(Run& run, const std::string& what);

}  // namespace est
