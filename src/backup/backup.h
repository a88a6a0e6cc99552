// Backups of the working folder: one .zip archive holding every table,
// index file, label layout, picture and the profile, consistent while other
// workstations keep working, with a manifest of every file's size and
// SHA-256; the check of an archive and its restore into a new folder.
//
// Consistency: every table of the folder is opened shared (so nobody can
// replace or empty it meanwhile) and held under its append lock and table
// lock at once, which together keep out every writer: an in-place write and
// its index updates happen under a record lock, which the table lock
// covers; an append holds the append lock, then its new record's lock until
// its index entries are in. Tables, memo files and index files are then
// copied to a private staging folder, the locks let go (writers that met
// them waited as for any lock and go on) and the archive is written from
// the staging copies. The locks are taken all-or-nothing without waiting,
// and let go and tried again after a pause when any is refused, so a writer
// holding one table while it waits for another never deadlocks with us.
//
// Archive: ZIP (deflate), which every desktop opens without extra software,
// with a CRC per entry; flat (no folders), the manifest MANIFEST.TXT last.
// Written under a temporary name beside the target (created exclusively),
// synced, then renamed over the target: a backup that dies leaves no file
// under the final name, or the previous archive there.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "xbase/io.h"

namespace est::backup {

inline constexpr const char* kManifestName = "MANIFEST.TXT";
// The manifest's first line; then one line per file: size, TAB, SHA-256 in
// lower-case hexadecimal, TAB, name.
inline constexpr const char* kManifestHeader = "# zoze1vod backup manifest 1";

struct BackupOptions {
    // How long the locks of every table are tried for before giving up.
    int64_t wait_ms = 120000;
    // "Taken at" text written to the manifest (a comment line).
    std::string taken_at;
    // Progress lines ("\r" updates when `progress_tty`); null for none.
    std::ostream* progress = nullptr;
    bool progress_tty = false;
    // Called before each entry is written to the archive (tests stop there).
    std::function<void(const std::string& name)> before_entry;
};

struct BackupSummary {
    uint64_t files = 0;
    uint64_t bytes = 0;
    int64_t locked_ms = 0;  // how long the tables were held under their locks
};

// Writes the archive of folder `dir` to `archive` (replacing it when it
// exists). Returns "" or what went wrong; the target is then as it was.
std::string backup_folder(xbase::Env& env, const std::string& dir, const std::string& archive,
                          const BackupOptions& options, BackupSummary* summary = nullptr);

// Checks an archive: every entry a plain file with a safe name, each listed
// in the manifest with its size and checksum, every listed file present.
// "" when sound, else what is wrong.
std::string verify_archive(xbase::Env& env, const std::string& archive,
                           BackupSummary* summary = nullptr);

// Restores a checked archive into `dir`, which must not exist (its parent
// must) or be an empty folder, then checks every table with its index
// files; each table's verdict goes to `out`. "" when every file was
// restored and every table checks clean.
std::string restore_archive(xbase::Env& env, const std::string& archive, const std::string& dir,
                            std::ostream& out);

// True for a name an archive entry may have: one plain file name, no
// folder part, no "." or "..", no control characters.
bool safe_entry_name(const std::string& name);

}  // namespace est::backup
