// One job file of a file printer, written by whichever writer the printer's
// format needs (PDF, grid dump, spreadsheet) and numbered in one way for
// all of them.
//
// A job is written whole under a hidden temporary name in the printer's
// folder (".NAME-<pid>-<random>.part", created exclusively) and only then
// given its job name "0001 <title> <date><suffix>", numbering on from the
// highest job of that suffix there, never replacing a file (see printer.h).
#pragma once

#include <functional>
#include <string>

#include "base/status.h"
#include "print/printer.h"

namespace print {

struct JobFile {
    int dir = -1;        // the printer's folder, opened for this job (see printer.cpp)
    std::string where;   // its path, for messages
    std::string prefix;  // the printer's name made safe for a file name, and "-"
    std::string tmp;     // the temporary's name in `dir`
    int fd = -1;         // open for writing on the temporary
    std::string title;   // what the job's name says was printed (the printer's name)
    std::string date;    // and the day, YYYY-MM-DD ("" none)
    std::string tmp_shown() const { return where + "/" + tmp; }
};

// A new job of `printer`: its folder opened (made when missing, no link
// followed), stale temporaries of killed jobs swept, the temporary created.
// PrinterNotReady when the folder cannot be made or written.
// `part_name` gives the temporary names to try (printer.h).
base::Result<JobFile> open_job(
    const FilePrinter& printer,
    const std::function<std::string(const std::string&)>& part_name = job_part_name);
// The temporary synced, closed and linked under the next free job number
// with `suffix`; `path` receives the job's name. The temporary is gone
// afterwards, whether this succeeded or not.
base::Status publish_job(JobFile& job, const std::string& suffix, std::string* path = nullptr);
// The job given up (or done with): the temporary closed and removed, the
// folder closed.
void discard_job(JobFile& job);

}  // namespace print
