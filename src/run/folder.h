// The working folder, declared once: which kinds of file it holds and how
// long each lives.
//
//   permanent  the shop's data (ESTOQUE, IMPOSTO, the journal, settings,
//              layouts, pictures ...) and any file of another program that
//              shares the folder: backed up, checked, never swept
//   per run    made by one run for its own use: the label queues, made under
//              names of their own ("ET<6 hex digits>.DBF") and removed at
//              the run's end, and the report work copy TMPESTOQUE with its
//              index files, rebuilt by every report: never backed up; what
//              a killed run left is swept, whatever state it is in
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
#include <vector>

#include "xbase/io.h"

namespace est::folder {

//   derived    made from permanent files and safe to lose (the journal's
//              checked mark): never backed up (a copy taken at another
//              moment than its table's could say more than that copy
//              holds), never swept
enum class Life { Permanent, PerRun, Staging, Derived };

// The movement journal's checked mark (items/histmovi.cpp): the row up to
// which every start's check found nothing left to decide, with that row's
// bytes. Written whole by rename; missing, damaged or naming a row the
// journal does not hold as it was, the start reads the whole journal.
inline constexpr const char* kJournalMark = "HISTMOVI.CHK";

// The index sets that open an index file (bits; an index may be in several).
enum IndexSet : unsigned {
    kSetMaintenance = 1u << 0,  // ESTOQUE: register, update, delete/restore
    kSetMovements = 1u << 1,    // ESTOQUE: entries/exits, count, view, rollover
    kSetKept = 1u << 2,         // kept up to date by every write: checked with its table
    kSetReindex = 1u << 3,      // rebuilt by the reindex
    kSetWorkCopy = 1u << 4,     // TMPESTOQUE: every report's orders
    kSetWorkGroups = 1u << 5,   // TMPESTOQUE: the price list's group orders
    kSetOwnUse = 1u << 6,       // built and opened by the one function that uses it
};

struct IndexKind {
    const char* file;        // "INDECODI" (kIndexExt added for the file name)
    const char* expression;  // "ECODI"
    unsigned sets;           // IndexSet bits
};

// A table of the folder. `name` is its file name, or for a per-run table
// made under names of its own a pattern where '?' stands for a hexadecimal
// digit ("ET??????.DBF"). Its fields are its binding's, declared by the
// module that owns it (run/binding.h); a test proves each binding named here
// and its index expressions compile against its fields.
struct TableKind {
    const char* name;
    Life life;
    std::vector<IndexKind> indexes;  // in the order a set opens them (the first governs)
};

// Every kind of table the folder holds.
const std::vector<TableKind>& tables();
// The declaration of the table `file_name` (any case); nullptr for a file
// the system does not declare (another program's, which is permanent).
const TableKind* table_kind(std::string_view file_name);
// The declared table named exactly `name` (the table's constant).
const TableKind& table(std::string_view name);
// The index files of `table` in set `set`, in declaration order, without
// the extension ("INDECODI").
std::vector<std::string> index_set(std::string_view table, unsigned set);
// The index files (with kIndexExt) of `table` in `set`; empty for a file
// the system does not declare.
std::vector<std::string> index_files(std::string_view table, unsigned set);

// The life of a file of the working folder, by its name (any case): a
// declared table's, or its index file's; staging for the backup's marker;
// permanent for anything else.
Life life_of(std::string_view file_name);

// The label queue's name: "ET", six hexadecimal digits, ".DBF" (any case).
bool is_label_queue(std::string_view file_name);

// A per-run file no run holds open and untouched for this long was left by a
// run that was killed. A file just made by another workstation is not yet
// open for the moment between its creation and its opening; the age keeps
// the sweep away from it.
inline constexpr int64_t kSweepAgeSeconds = 600;

// Removes the per-run tables of `dir` that killed runs left, with their
// index files: older than kSweepAgeSeconds (by `now`, seconds since the
// epoch) and held by no open. Nothing here is an error: a file that cannot
// be removed now is tried again next time. Returns how many tables went.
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
