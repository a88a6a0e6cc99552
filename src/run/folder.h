// The working folder, declared once: which kinds of file it holds and how
// long each lives.
//
//   permanent  the shop's data (ESTOQUE, IMPOSTO, the journal, settings,
//              layouts, pictures ...) and any file of another program that
//              shares the folder: backed up, checked, never swept
//   per run    made under a name of its own by one run and removed at its
//              end (the label queues "ET<6 hex digits>.DBF"): never backed
//              up; what a killed run left is swept, whatever state it is in
//   staging    a backup's private copy of the tables, a folder beside the
//              archive holding the marker STAGING.LCK, locked while its
//              backup runs: what a killed backup left is swept
//
// A per-run file is "held" while its run has it open: every open of a table
// takes the open-mode lock (xbase/locks.h), so the sweep takes that lock
// for exclusive use on the raw file, without reading it as a table (a file
// left at 0 bytes or with half a header is swept like a whole one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/io.h"

namespace est::folder {

enum class Life { Permanent, PerRun, Staging };

// The life of a file of the working folder, by its name (any case).
Life life_of(std::string_view file_name);

// The label queue's name: "ET", six hexadecimal digits, ".DBF" (any case).
bool is_label_queue(std::string_view file_name);

// A per-run file no run holds open and untouched for this long was left by a
// run that was killed. A file just made by another workstation is not yet
// open for the moment between its creation and its opening; the age keeps
// the sweep away from it.
inline constexpr int64_t kSweepAgeSeconds = 600;

// Removes the per-run files of `dir` that killed runs left: older than
// kSweepAgeSeconds (by `now`, seconds since the epoch) and held by no open.
// Nothing here is an error: a file that cannot be removed now is tried
// again next time. Returns how many were removed.
int sweep_per_run(xbase::Env& env, const std::string& dir, int64_t now);

// ---- staging folders of backups

// The marker a backup keeps locked inside its staging folder while it runs.
inline constexpr const char* kStagingMarker = "STAGING.LCK";
// The staging folder's name for an archive named `archive_name`:
// "." + archive_name + "." + six characters (mkdtemp's).
bool is_staging_name(std::string_view name, std::string_view archive_name);

// Creates the marker in `staging` and locks it; the returned file holds the
// lock (for as long as it is open, whatever happens to the process).
base::Result<std::unique_ptr<xbase::File>> hold_staging(xbase::Env& env,
                                                        const std::string& staging);

// Removes the staging folders in `parent` that killed backups left: each
// holding the marker that no backup has locked; one without a marker (a
// backup killed before it made it, or made by an older version) only when
// it is named for `archive_name` and older than kSweepAgeSeconds. Returns
// how many were removed.
int sweep_staging(xbase::Env& env, const std::string& parent, const std::string& archive_name,
                  int64_t now);

}  // namespace est::folder
