// Printers: the system's CUPS destinations and the file printers of the
// installation profile, listed together for the printer choice and
// addressed by name.
//
// A file printer writes each job into its folder as "0001 <title>
// <date>.pdf" (or .jsonl, a grid dump; .xlsx or .csv, a spreadsheet of a
// report's rows: see sheet.h): the job's number first, so the folder lists
// in print order, numbering on from the highest number there, then what was
// printed and the day ("0002 Relatorio de Estoque 2027-01-04.pdf"). A job is
// written, page by page as its pages come, under a hidden temporary name
// (".NAME-<pid>-<random>.part", created exclusively) and only when complete
// given its number, which never replaces a file: two workstations printing
// to one folder never overwrite each other's jobs, and a job killed half way
// leaves no file under a job's name. A spooler's job is spooled the same way
// into a nameless temporary file and sent when complete.
// The folder is opened at each job from the working folder down without
// following links, so a folder swapped for a link after the start gets no
// job. A folder that cannot be made or used is a printer that is not ready.
//
// Label documents are moved by the printer's label offset (millimetres, x to
// the right, y down) so a printer that feeds a little off can be corrected.
// Reports are never moved.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "print/page.h"

namespace print {

class SheetJob;
struct SheetData;
struct SheetSpec;

struct LabelOffset {
    double x_mm = 0, y_mm = 0;
};

enum class JobFormat { Pdf, Grid, Xlsx, Csv };
// A spreadsheet format: the printer takes a report's rows (sheet.h); pages
// sent to it are written as PDF.
inline bool is_sheet(JobFormat f) {
    return f == JobFormat::Xlsx || f == JobFormat::Csv;
}

// A file printer as the installation profile describes it.
struct FilePrinter {
    std::string name;
    // The jobs' folder: a path inside `root`, where no component may be a
    // link (opened anew at each job). With `root` empty, a whole path whose
    // last component is the folder.
    std::string folder;
    JobFormat format = JobFormat::Pdf;
    Paper paper = letter();
    LabelOffset offset;
    bool is_default = false;  // the default when CUPS has none
    std::string root = {};    // the working folder `folder` lies in
};

enum class PrinterKind { Cups, File };

struct PrinterInfo {
    std::string name;
    PrinterKind kind = PrinterKind::File;
    bool is_default = false;
    bool ready = true;                     // not stopped, accepting jobs
    Paper paper;                           // the printer's default paper
    Margins margins = standard_margins();  // its unprintable edges on that paper
    LabelOffset offset;
    JobFormat format = JobFormat::Pdf;  // a file printer's; CUPS printers take PDF
    // Copies the printer choice asked for (the desktop's print dialog has a
    // copies field; the program's own list always gives 1).
    int copies = 1;
};

struct PrintOptions {
    // What is printed ("Relatorio de Estoque"): the CUPS job's title, and a
    // file printer's file name with `date` (YYYY-MM-DD). Empty: the
    // program's name, and the printer's name for a file.
    std::string title;
    std::string date;
    // How long to wait for a CUPS job to leave the queue. A job still queued
    // then is the spooler's to finish: the print counts as done unless the
    // printer is stopped.
    int wait_ms = 30000;
    // Copies of the whole document, collated. A CUPS job carries them as its
    // "copies" option; a file printer writes the pages that many times into
    // the one job file, as they would come out of a printer.
    int copies = 1;
    // The document's rows as a table, for a spreadsheet printer (which
    // writes these instead of the pages); none: the pages go as PDF.
    const SheetData* sheet = nullptr;
};

// One print job, written as its pages come: a file printer's job file
// under its temporary name, a spooler's job in a spool file, so no more than
// a page is held whatever the document's length. A PDF job draws its pages
// on a thread of its own, two pages waiting at most, so the caller makes
// the next page while the last is drawn. A file printer asked for
// several copies keeps the pages to write them again (the program's own
// printer list always asks for one).
class Job final : public PageSink {
  public:
    struct State;
    explicit Job(std::unique_ptr<State> state);
    ~Job() override;  // a job not finished leaves no file and sends nothing
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The next page. A fault is kept and returned by finish().
    void page(Page page) override;
    // The end of the job: the file printer's job gets its number, the spool
    // goes to the spooler. A fault met while the pages were written comes
    // back here, and again on a further call (the pages are gone), and so
    // does a file job that could not be numbered; a spooler that refused
    // the job (a stopped printer) may be tried again with another call.
    // InvalidArgument when no page came.
    base::Status finish();
    // The file printer's job file, once finished.
    const std::string& path() const;
    // What the job is called where it went, once finished: the file's name
    // for a file printer, "trabalho <n>" for a spooler's job.
    std::string name() const;

  private:
    std::unique_ptr<State> st_;
};

class Printers {
  public:
    // `cups_offsets`: label offsets of CUPS printers by name (from the
    // installation profile). `use_cups` false: file printers only (tests, and
    // machines without a print spooler).
    Printers(std::vector<FilePrinter> files, std::map<std::string, LabelOffset> cups_offsets = {},
             bool use_cups = true);

    // Every printer, the default marked: CUPS's default destination, else
    // the file printer marked default, else the first printer. File printers
    // come first, in profile order. A spooler that does not answer gives no
    // CUPS printers, not an error; `system_listed` (when given) is false then.
    std::vector<PrinterInfo> list(bool* system_listed = nullptr) const;
    // One printer by name; NotFound when there is none, PrinterNotReady when
    // it is none of the file printers and the spooler does not answer.
    base::Result<PrinterInfo> find(const std::string& name) const;

    // Prints `doc` on the printer `name`. PrinterNotReady when the printer is
    // stopped or refuses jobs; NotFound for an unknown name; IOError when the
    // job could not be written or was aborted.
    // `job` receives what the job is called where it went: the file's name
    // for a file printer, "trabalho <n>" for a CUPS job.
    base::Status print(const std::string& name, const Document& doc,
                       const PrintOptions& options = {}, std::string* job = nullptr) const;
    // A job on the printer `name` for pages on the paper and margins of
    // `header` (its pages are not read), as print() would print them (a
    // spreadsheet printer takes pages as PDF). PrinterNotReady when a file
    // printer's folder cannot be used; NotFound for an unknown name. A
    // spooler's printer is asked when the job ends.
    base::Result<std::unique_ptr<Job>> start(const std::string& name, const Document& header,
                                             const PrintOptions& options = {}) const;

    // A spreadsheet job on the file printer `name` (a spreadsheet printer):
    // the rows are streamed into it and it is numbered when finished.
    // NotFound for a name that is no spreadsheet printer; PrinterNotReady
    // when its folder cannot be written.
    base::Result<std::unique_ptr<SheetJob>> open_sheet(const std::string& name,
                                                       const SheetSpec& spec) const;

  private:
    std::vector<FilePrinter> files_;
    std::map<std::string, LabelOffset> cups_offsets_;
    bool use_cups_;
};

// The hidden name a job is written under before it gets its number, given
// the job's prefix ("<printer>-"): ".<prefix>.<pid>-<random>.part".
std::string job_part_name(const std::string& prefix);

// Writes one job of a file printer; `path` receives the file's name.
// `part_name` gives the temporary names to try (a test plants a link at one).
base::Status print_to_file(
    const FilePrinter& printer, const Document& doc, std::string* path = nullptr,
    const PrintOptions& options = {},
    const std::function<std::string(const std::string&)>& part_name = job_part_name);

// The name of job `number` of a file printer: "0002 Relatorio de Estoque
// 2027-01-04" and `suffix`. The title keeps letters, digits, blanks, '.',
// '-' and '_' (accented letters lose their accents, anything else becomes
// '_'), so no title leads out of the folder.
std::string job_file_name(int number, const std::string& title, const std::string& date,
                          const std::string& suffix);

// The document with its pages `copies` times over, in order (1 or less: as is).
Document with_copies(const Document& doc, int copies);

// The document moved by `offset` (labels only; a report comes back as is).
Document with_label_offset(const Document& doc, const LabelOffset& offset);

}  // namespace print
