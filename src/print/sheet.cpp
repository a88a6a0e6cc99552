#include "print/sheet.h"

#include "base/cp1252.h"
#include "print/job_file.h"

namespace print {

std::unique_ptr<SheetJob> make_xlsx_job(JobFile job, const SheetSpec& spec);
std::unique_ptr<SheetJob> make_csv_job(JobFile job, const SheetSpec& spec);

namespace {

// Each byte of Windows-1252 as the UTF-8 of a cell: its length and bytes
// (control characters as a blank).
struct Utf8Of {
    uint8_t size[256];
    char bytes[256][3];
};

Utf8Of make_utf8_of() {
    Utf8Of t{};
    for (int b = 0; b < 256; ++b) {
        const char c = b < 0x20 || b == 0x7f ? ' ' : static_cast<char>(b);
        const std::string u = base::to_utf8(std::string_view(&c, 1));
        t.size[b] = static_cast<uint8_t>(u.size());
        for (size_t i = 0; i < u.size() && i < 3; ++i) t.bytes[b][i] = u[i];
    }
    return t;
}

}  // namespace

void sheet_text_to(std::string& out, std::string_view cp1252) {
    static const Utf8Of kUtf8 = make_utf8_of();
    out.clear();
    cp1252 = base::rtrim(cp1252);
    for (char ch : cp1252) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7f)
            out.push_back(ch);
        else
            out.append(kUtf8.bytes[b], kUtf8.size[b]);
    }
    // A control character at the end became a blank: dropped as well.
    while (!out.empty() && out.back() == ' ') out.pop_back();
}

std::string sheet_text(std::string_view cp1252) {
    std::string out;
    sheet_text_to(out, cp1252);
    return out;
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
