// Replacing a set of files as one step: a table and its index files, or
// several tables, so that no reader ever pairs a file of the set with
// another generation's file.
//
// The step:
//   1. every new file is built beside the one it replaces under the one
//      temporary-name grammar of the store, `<name>.<8 hexadecimal
//      digits>.new`, created exclusively (create_beside), synced and checked;
//   2. the marker `<lead>.swap` is made, exclusively (one standing there is
//      another swap of the set: finished first, or waited for), and locked
//      (its open-mode byte) by the run that swaps for as long as it swaps;
//      it gets a first line "xbase swap 1", one line per file naming the new
//      file and the file it replaces ("<new name> TAB <name>", names within
//      the lead's folder), and a last line "end", and is synced;
//   3. each new file is renamed over its file;
//   4. the marker is removed.
// A run killed between 2 and 4 leaves the marker, unlocked; one without
// its last line was cut before any rename and is only removed. Any open of the
// lead table (Table::open, on any workstation) and the next start of the
// program find it and finish the swap before reading (finish_swap): every
// new file the marker names that is still there is renamed over its file.
// Each was complete and checked before the marker was written, so finishing
// is always possible and always gives the new set; the lead is the table
// readers open first, so a reader that finds no marker after taking its open
// mode on the lead reads one generation.
//
// The grammar of the temporary names (what `xbase check`, the backup and the
// sweeps recognise, and never read as data):
//   <name>.<8 hex>.new           a file being built to replace <name>
//   <name>.<8 hex>.new.run<N>    a sort run of an index build of it
//   <lead>.swap                  a swap in progress (or a killed one's)
//   <name>.<8 hex>.new.swap      the marker of a swap led by a new file (a
//                                copy onto a new file's name), a leftover
//                                removed with that file's
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/io.h"

namespace xbase {

// One file of a set: the complete new file and the file it replaces, both
// in the lead's folder.
struct Replacement {
    std::string built;   // a create_beside name of `target`
    std::string target;
};

// The marker's path for a set led by `lead`.
std::string swap_marker(const std::string& lead);

// Swaps the set led by `lead` in (steps 2 to 4 above; the files in
// `files` are renamed in that order). A set of one file is renamed into
// place without a marker (a rename is atomic), after finishing a swap of
// the set that stands. `lead_fresh`, when given, is an
// open of the lead's new file holding its exclusive open mode, kept
// (opened again on the new name where a share refuses to rename an open
// file, see replace_by_rename). Nothing of the caller's may hold a target
// open. A swap whose renames fail part way is finished at once when it
// can be; otherwise its marker stays for the next open to finish, and the
// failure is returned. One whose first rename fails with nothing renamed (a
// share refusing to rename a file open elsewhere) is undone at once: its
// marker removed, *placed false. *placed tells whether a marker naming the new files
// was put in place (or may stand: one that could not be removed again):
// from then on the new files belong to the swap (the caller must not
// remove them, whatever is returned); before, they are still the caller's.
// `lead_held`, when given, is the caller's open of the old lead holding
// its exclusive open mode, kept until the lead's rename (replace_by_rename's
// `held`), so that nobody opens the old lead between the caller's last read
// of it and the marker.
Status swap_set(Env& env, const std::string& lead, const std::vector<Replacement>& files,
                std::unique_ptr<File>* lead_fresh, int64_t retry_ms, bool* placed,
                std::unique_ptr<File>* lead_held = nullptr);

// Finishes the swap of the set led by `lead` that a marker records: ok with
// nothing done when there is none. Waits for `retry_ms` on a run that is
// swapping now (its marker locked), then Code::Busy.
Status finish_swap(Env& env, const std::string& lead, int64_t retry_ms);

// Finishes every swap whose marker stands in `dir` (the start of the
// program). Failures are left for the next open of their lead.
void finish_swaps_in(Env& env, const std::string& dir, int64_t retry_ms);

// True for a name of the temporary-name grammar above.
bool is_temporary_name(const std::string& file_name);

}  // namespace xbase
