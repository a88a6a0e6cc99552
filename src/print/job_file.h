// One job file of a file printer, written by whichever writer the printer's
// format needs (PDF, grid dump, spreadsheet) and numbered in one way for
// all of them.
//
// A job is written whole under a hidden temporary name in the printer's
// folder (".NAME-<pid>-<random>.part", created exclusively) and only then
// given its job name NAME-0001<suffix>, numbering on from the highest job of
// that suffix there, never replacing a file (see printer.h).
#pragma once

#include <string>

#include "base/status.h"
#include "print/printer.h"

namespace print {

struct JobFile {
    std::string folder;
    std::string prefix;  // the printer's name made safe for a file name, and "-"
    std::string tmp;     // the temporary's path
    int fd = -1;         // open for writing on the temporary
};

// A new job of `printer`: its folder made when missing, stale temporaries of
// killed jobs swept, the temporary created. PrinterNotReady when the folder
// cannot be made or written.
base::Result<JobFile> open_job(const FilePrinter& printer);
// The temporary synced, closed and linked under the next free job number
// with `suffix`; `path` receives the job's name. The temporary is gone
// afterwards, whether this succeeded or not.
base::Status publish_job(JobFile& job, const std::string& suffix, std::string* path = nullptr);
// The job given up: the temporary closed and removed.
void discard_job(JobFile& job);

}  // namespace print
