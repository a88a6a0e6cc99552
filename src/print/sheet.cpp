#include "print/sheet.h"

#include "base/cp1252.h"
#include "print/job_file.h"

namespace print {

std::unique_ptr<SheetJob> make_xlsx_job(JobFile job, const SheetSpec& spec);
std::unique_ptr<SheetJob> make_csv_job(JobFile job, const SheetSpec& spec);

std::string sheet_text(std::string_view cp1252) {
    std::string s(base::rtrim(cp1252));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return base::to_utf8(base::rtrim(s));
}

std::string sheet_title(std::string_view cp1252) {
    std::string out;
    for (char c : cp1252) {
        if (c == ' ' || static_cast<unsigned char>(c) < 0x20) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return base::to_utf8(out);
}

base::Result<std::unique_ptr<SheetJob>> open_sheet_job(const FilePrinter& printer,
                                                       const SheetSpec& spec) {
    if (!is_sheet(printer.format))
        return base::Status::error(base::Code::InvalidArgument, "print", printer.name, 0,
                                   "not a spreadsheet printer");
    auto job = open_job(printer);
    if (!job) return job.status();
    // Named as the other jobs of a file printer: number, what, and the day.
    if (!spec.job_title.empty()) job->title = spec.job_title;
    job->date = spec.issued.iso();
    if (printer.format == JobFormat::Xlsx) return make_xlsx_job(std::move(job).value(), spec);
    return make_csv_job(std::move(job).value(), spec);
}

}  // namespace print
