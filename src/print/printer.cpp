#include "print/printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "base/cp1252.h"
#include "print/cups.h"
#include "print/grid_dump.h"
#include "print/pdf.h"

namespace print {

namespace {

base::Status io_error(const std::string& op, const std::string& path, int err) {
    return base::Status::error(base::Code::IOError, op, path, err, std::strerror(err));
}

base::Status not_ready(const std::string& path, int err) {
    return base::Status::error(base::Code::PrinterNotReady, "print", path, err, std::strerror(err));
}

// A job whose writer was killed leaves its hidden ".<prefix>....part" file;
// one older than this is no job still being written (a job is written in
// well under a minute) and is removed by the next job of the printer.
constexpr int kStalePartSeconds = 3600;

void remove_stale_parts(const std::string& folder, const std::string& prefix) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return;
    const std::string head = "." + prefix;
    const time_t now = ::time(nullptr);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= head.size() + 5 || n.compare(0, head.size(), head) != 0 ||
            n.compare(n.size() - 5, 5, ".part") != 0)
            continue;
        std::string p = folder + "/" + n;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime > kStalePartSeconds)
            ::unlink(p.c_str());
    }
    closedir(d);
}

// Highest job number in `folder`: the digits a file name ending in `suffix`
// begins with, up to a blank or the suffix.
int highest_job(const std::string& folder, const std::string& suffix) {
    int best = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 0;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string stem = n.substr(0, n.size() - suffix.size());
        const size_t digits = std::min(stem.find(' '), stem.size());
        if (digits == 0 || digits > 6 ||
            stem.find_first_not_of("0123456789") < digits)
            continue;
        best = std::max(best, std::atoi(stem.substr(0, digits).c_str()));
    }
    closedir(d);
    return best;
}

base::Status write_all(int fd, const std::string& bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return io_error("write print job", path, errno);
        }
        done += static_cast<size_t>(w);
    }
    return base::Status::ok();
}

}  // namespace

std::string job_file_name(int number, const std::string& title, const std::string& date,
                          const std::string& suffix) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", number);
    std::string name = num;
    std::string plain;
    for (char c : base::fold_accents(base::from_utf8(title))) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == ' ' || c == '-' || c == '_' || c == '.';
        plain.push_back(keep ? c : '_');
    }
    // a name of dots alone would be "." or ".."
    if (plain.find_first_not_of(". ") == std::string::npos) plain.clear();
    if (!plain.empty()) name += " " + plain;
    if (!date.empty()) name += " " + date;
    return name + suffix;
}

Document with_label_offset(const Document& doc, const LabelOffset& offset) {
    Document out = doc;
    if (!doc.labels || (offset.x_mm == 0 && offset.y_mm == 0)) return out;
    double dx = mm_to_pt(offset.x_mm), dy = mm_to_pt(offset.y_mm);
    for (Page& p : out.pages) {
        for (TextRun& t : p.text) t.x += dx, t.y += dy;
        for (Rect& r : p.rects) r.x += dx, r.y += dy;
        for (Bars& b : p.bars) b.x += dx, b.y += dy;
        for (Image& im : p.images) im.x += dx, im.y += dy;
        for (Rect& g : p.guides) g.x += dx, g.y += dy;
    }
    return out;
}

base::Status print_to_file(const FilePrinter& printer, const Document& doc, std::string* path,
                           const PrintOptions& options) {
    std::string bytes;
    const char* suffix;
    if (printer.format == JobFormat::Pdf) {
        PdfOptions po;
        if (doc.labels) {
            po.offset_x = mm_to_pt(printer.offset.x_mm);
            po.offset_y = mm_to_pt(printer.offset.y_mm);
        }
        auto pdf = render_pdf(doc, po);
        if (!pdf) return pdf.status();
        bytes = std::move(pdf.value());
        suffix = ".pdf";
    } else {
        bytes = grid_dump(with_label_offset(doc, printer.offset));
        suffix = ".jsonl";
    }
    // The folder is made when missing; the printer's name becomes part of the
    // file name with anything but letters, digits, blanks, '-' and '_' as '_',
    // so no name can point outside the folder. A folder that cannot be made
    // or used (a plain file stands there, no permission) is a printer that
    // is not ready: the user can mend it and try again.
    std::error_code ec;
    std::filesystem::create_directories(printer.folder, ec);
    if (!std::filesystem::is_directory(printer.folder))
        return not_ready(printer.folder, ec ? ec.value() : ENOTDIR);
    std::string prefix;
    for (char c : printer.name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '-' || c == '_';
        prefix.push_back(plain ? c : '_');
    }
    prefix += "-";
    remove_stale_parts(printer.folder, prefix);
    // The job is written whole under a temporary name of its own (created
    // exclusively) and only then given its job name, so a job killed half
    // way never stands under a job's name.
    std::string tmp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 16; ++tries) {
        char tail[48];
        std::snprintf(tail, sizeof tail, ".%ld-%08x.part", static_cast<long>(::getpid()),
                      static_cast<unsigned>(std::random_device{}()));
        tmp = printer.folder + "/." + prefix + tail;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int e = errno;
        if (e == EACCES || e == EROFS || e == ENOTDIR || e == ENOENT) return not_ready(tmp, e);
        return io_error("create print job", tmp, e);
    }
    base::Status st = write_all(fd, bytes, tmp);
    if (st && ::fsync(fd) != 0) st = io_error("sync print job", tmp, errno);
    if (::close(fd) != 0 && st) st = io_error("close print job", tmp, errno);
    if (!st) {
        ::unlink(tmp.c_str());
        return st;
    }
    const std::string title = options.title.empty() ? printer.name : options.title;
    int n = highest_job(printer.folder, suffix);
    for (int tries = 0; tries < 1000; ++tries) {
        std::string file =
            printer.folder + "/" + job_file_name(n + 1 + tries, title, options.date, suffix);
        // link() never replaces a file: a number another workstation took
        // is skipped. A file system without hard links gets the name
        // reserved exclusively and the job renamed over the reservation.
        int rc = ::link(tmp.c_str(), file.c_str());
        if (rc != 0 && errno != EEXIST) {
            int r =
                ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (r >= 0) {
                ::close(r);
                rc = ::rename(tmp.c_str(), file.c_str());
                if (rc != 0) {
                    int e = errno;
                    ::unlink(file.c_str());
                    ::unlink(tmp.c_str());
                    return io_error("rename print job", file, e);
                }
            } else if (errno != EEXIST) {
                int e = errno;
                ::unlink(tmp.c_str());
                return io_error("create print job", file, e);
            }
        }
        if (rc != 0) continue;  // another workstation took that number
        ::unlink(tmp.c_str());  // gone already after a rename
        if (path) *path = file;
        return base::Status::ok();
    }
    ::unlink(tmp.c_str());
    return base::Status::error(base::Code::Busy, "create print job", printer.folder, 0,
                               "no free job number");
}

Document with_copies(const Document& doc, int copies) {
    Document out = doc;
    if (copies <= 1) return out;
    out.pages.clear();
    out.pages.reserve(doc.pages.size() * static_cast<size_t>(copies));
    for (int i = 0; i < copies; ++i)
        out.pages.insert(out.pages.end(), doc.pages.begin(), doc.pages.end());
    return out;
}

Printers::Printers(std::vector<FilePrinter> files, std::map<std::string, LabelOffset> cups_offsets,
                   bool use_cups)
    : files_(std::move(files)), cups_offsets_(std::move(cups_offsets)), use_cups_(use_cups) {}

std::vector<PrinterInfo> Printers::list() const {
    std::vector<PrinterInfo> out;
    for (const FilePrinter& f : files_) {
        PrinterInfo p;
        p.name = f.name;
        p.kind = PrinterKind::File;
        p.is_default = f.is_default;
        p.paper = f.paper;
        p.offset = f.offset;
        out.push_back(std::move(p));
    }
    bool cups_default = false;
    if (use_cups_) {
        for (PrinterInfo& p : cups::destinations()) {
            auto it = cups_offsets_.find(p.name);
            if (it != cups_offsets_.end()) p.offset = it->second;
            cups_default = cups_default || p.is_default;
            out.push_back(std::move(p));
        }
    }
    // Exactly one default.
    bool seen = false;
    for (PrinterInfo& p : out) {
        if (cups_default && p.kind == PrinterKind::File) p.is_default = false;
        if (p.is_default && seen) p.is_default = false;
        seen = seen || p.is_default;
    }
    if (!seen && !out.empty()) out.front().is_default = true;
    return out;
}

base::Result<PrinterInfo> Printers::find(const std::string& name) const {
    for (const FilePrinter& f : files_) {
        if (f.name == name) {
            PrinterInfo p;
            p.name = f.name;
            p.paper = f.paper;
            p.offset = f.offset;
            p.is_default = f.is_default;
            return p;
        }
    }
    if (use_cups_) {
        for (PrinterInfo& p : cups::destinations()) {
            if (p.name != name) continue;
            auto it = cups_offsets_.find(p.name);
            if (it != cups_offsets_.end()) p.offset = it->second;
            return p;
        }
    }
    return base::Status::error(base::Code::NotFound, "find printer", name, 0, "no such printer");
}

base::Status Printers::print(const std::string& name, const Document& doc,
                             const PrintOptions& options, std::string* job) const {
    for (const FilePrinter& f : files_) {
        if (f.name != name) continue;
        std::string path;
        base::Status st = print_to_file(
            f, options.copies > 1 ? with_copies(doc, options.copies) : doc, &path, options);
        if (st && job) *job = std::filesystem::path(path).filename().string();
        return st;
    }
    if (!use_cups_)
        return base::Status::error(base::Code::NotFound, "print", name, 0, "no such printer");
    PdfOptions po;
    if (doc.labels) {
        auto it = cups_offsets_.find(name);
        if (it != cups_offsets_.end()) {
            po.offset_x = mm_to_pt(it->second.x_mm);
            po.offset_y = mm_to_pt(it->second.y_mm);
        }
    }
    auto pdf = render_pdf(doc, po);
    if (!pdf) return pdf.status();
    int job_id = 0;
    base::Status st = cups::submit_pdf(name, pdf.value(), doc.paper, options, &job_id);
    if (st && job) *job = "trabalho " + std::to_string(job_id);
    return st;
}

}  // namespace print
