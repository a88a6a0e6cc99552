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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"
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
    // A permanent table made by the function that first needs it, not by
    // --init: a folder may not have it yet.
    bool made_on_first_use = false;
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

// The files of the folder that are no tables: the installation profile, the
// label layouts, the pictures of the screens and labels. Permanent.
enum class OtherFile { Profile, Layout, Picture };
inline constexpr const char* kProfileFile = "perfil.toml";
// Which of them `file_name` is; nullopt for a file the system does not name.
std::optional<OtherFile> other_file(std::string_view file_name);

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

// ---- the check of a whole folder

// The text functions the declared index keys call (TIRAACENTO).
const xbase::FunctionRegistry& key_functions();

// What the check found a file (or a declared table) to be.
enum class Finding : uint8_t {
    Sound,       // a permanent table, checked clean with its index files
    Damaged,     // a permanent table or one of its index files that does not check clean
    Missing,     // a permanent table every folder has (--init makes it), not there
    NotYetMade,  // a permanent table made on its first use, not made yet
    PerRun,      // a per-run table or index file (label queue, report work copy)
    Staging,     // a backup's staging folder, or its marker
    Temporary,   // a name of the store's temporary-name grammar (a swap, a build)
    Derived,     // the journal's checked mark
    SystemFile,  // the profile, a label layout, a picture
    Folder,      // another folder (a file printer's)
    Undeclared,  // a file the declaration does not name
};

struct CheckedIndex {
    std::string file;        // "INDECODI.ZIX"
    std::string expression;  // the declared key
    bool walked = false;     // every entry against the table; else its key only
};

struct FolderEntry {
    std::string name;  // as in the folder; a missing table's declared name
    Finding finding = Finding::Undeclared;
    // Sound and Damaged: the index files the declaration gives the table.
    std::vector<CheckedIndex> indexes;
    uint32_t records = 0;
    // Damaged: the table check's report (its faults, warnings, notes).
    std::string report;
    // PerRun and Staging: older than kSweepAgeSeconds, so left by a run (or
    // a backup) that was killed unless one still holds it.
    bool stale = false;
    bool label_queue = false;              // PerRun: a label queue
    OtherFile other = OtherFile::Profile;  // SystemFile: which
};

struct FolderCheck {
    std::vector<FolderEntry> entries;  // by name
    // No table damaged and none missing: files of other kinds are reported
    // but are not faults.
    bool ok() const;
};

// Checks the working folder `dir` by the declaration: every permanent table
// with exactly its declared index files (those every write keeps up to date
// walked against it, the others only opened with their key compared; each
// key compared with the declared one), every per-run and staging file
// named as such (not checked: not the shop's data), a missing permanent
// table, and any file the declaration does not name. `now`: seconds since
// the epoch, for the age of per-run files. Status only when the folder
// cannot be listed.
base::Result<FolderCheck> check_folder(xbase::Env& env, const std::string& dir, int64_t now);

}  // namespace est::folder
