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
#include <utility>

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

// Highest job number of `prefix`NNNN`suffix` in `folder`.
int highest_job(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    int best = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 0;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= prefix.size() + suffix.size() || n.compare(0, prefix.size(), prefix) != 0 ||
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
        if (digits.empty() || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        best = std::max(best, std::atoi(digits.c_str()));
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

namespace {

void move_page(Page& p, double dx, double dy) {
    for (TextRun& t : p.text) t.x += dx, t.y += dy;
    for (Rect& r : p.rects) r.x += dx, r.y += dy;
    for (Bars& b : p.bars) b.x += dx, b.y += dy;
    for (Image& im : p.images) im.x += dx, im.y += dy;
    for (Rect& g : p.guides) g.x += dx, g.y += dy;
}

// The job-name prefix of a file printer: its name with anything but
// letters, digits, blanks, '-' and '_' as '_', so no name can point outside
// the folder, then "-".
std::string job_prefix(const FilePrinter& printer) {
    std::string prefix;
    for (char c : printer.name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '-' || c == '_';
        prefix.push_back(plain ? c : '_');
    }
    prefix += "-";
    return prefix;
}

// The job's file under a temporary name of its own, created exclusively in
// the printer's folder: a job killed half way never stands under a job's
// name. The folder is made when missing; a folder that cannot be made or
// used (a plain file stands there, no permission) is a printer that is not
// ready: the user can mend it and try again.
base::Status open_part(const FilePrinter& printer, const std::string& prefix, std::string& tmp,
                       int& fd) {
    std::error_code ec;
    std::filesystem::create_directories(printer.folder, ec);
    if (!std::filesystem::is_directory(printer.folder))
        return not_ready(printer.folder, ec ? ec.value() : ENOTDIR);
    remove_stale_parts(printer.folder, prefix);
    fd = -1;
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
    return base::Status::ok();
}

// Gives the written part file the next free job number. On a fault the
// part stays, for another try.
base::Status commit_part(const FilePrinter& printer, const std::string& prefix,
                         const std::string& suffix, const std::string& tmp, std::string& path) {
    int n = highest_job(printer.folder, prefix, suffix);
    for (int tries = 0; tries < 1000; ++tries) {
        char num[16];
        std::snprintf(num, sizeof num, "%04d", n + 1 + tries);
        std::string file = printer.folder + "/" + prefix + num + suffix;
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
                    return io_error("rename print job", file, e);
                }
            } else if (errno != EEXIST) {
                return io_error("create print job", file, errno);
            }
        }
        if (rc != 0) continue;  // another workstation took that number
        ::unlink(tmp.c_str());  // gone already after a rename
        path = file;
        return base::Status::ok();
    }
    return base::Status::error(base::Code::Busy, "create print job", printer.folder, 0,
                               "no free job number");
}

// A spool file for a spooler's job: nameless where the file system allows,
// else removed from its folder as soon as it is open.
base::Status open_spool(int& fd) {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return base::Status::ok();
    std::string name = dir + "/zoze1vod-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return io_error("create print spool", name, errno);
    ::unlink(name.c_str());
    return base::Status::ok();
}

// Written bytes are gathered up to this size before each write(2).
constexpr size_t kWriteChunk = 256 * 1024;

}  // namespace

struct Job::State {
    Document header;  // paper, margins and kind of every page
    PrintOptions options;
    bool to_file = false;
    FilePrinter file;  // to_file
    std::string cups;  // else: the spooler's printer
    std::string prefix, suffix, tmp, path;
    int fd = -1;
    bool grid = false;
    double grid_dx = 0, grid_dy = 0;
    std::unique_ptr<PdfWriter> pdf;
    std::string buf;
    base::Status status;  // ok until a page could not be written
    size_t pages = 0;
    std::vector<Page> kept;  // the pages of a file job of several copies
    bool written = false;    // every page written and synced
    bool done = false;

    base::Status spill() {
        base::Status st = write_all(fd, buf, to_file ? tmp : std::string("print spool"));
        buf.clear();
        return st;
    }
    base::Status emit(const char* data, size_t n) {
        buf.append(data, n);
        return buf.size() >= kWriteChunk ? spill() : base::Status::ok();
    }
    void write_page(Page& p) {
        if (!status) return;
        ++pages;
        if (grid) {
            if (header.labels && (grid_dx != 0 || grid_dy != 0)) move_page(p, grid_dx, grid_dy);
            grid_dump_page(buf, p, pages);
            if (buf.size() >= kWriteChunk) status = spill();
        } else {
            status = pdf->page(p);
        }
    }
    ~State() {
        pdf.reset();
        if (fd >= 0) ::close(fd);
        if (to_file && !done && !tmp.empty()) ::unlink(tmp.c_str());
    }
};

Job::Job(std::unique_ptr<State> state) : st_(std::move(state)) {}
Job::~Job() = default;

const std::string& Job::path() const {
    return st_->path;
}

void Job::page(Page page) {
    State& s = *st_;
    if (s.done || !s.status) return;
    if (s.to_file && s.options.copies > 1) {
        s.kept.push_back(std::move(page));
        return;
    }
    s.write_page(page);
}

base::Status Job::finish() {
    State& s = *st_;
    if (s.done) return base::Status::ok();
    if (!s.status) return s.status;
    if (!s.written) {
        for (int copy = 0; copy < s.options.copies && !s.kept.empty(); ++copy)
            for (const Page& p : s.kept) {
                Page again = p;
                s.write_page(again);
            }
        s.kept.clear();
        if (s.status && s.pages == 0)
            s.status = base::Status::error(base::Code::InvalidArgument, "print", {}, 0,
                                           "the document has no pages");
        if (s.status && s.pdf) s.status = s.pdf->finish();
        if (s.status) s.status = s.spill();
        if (s.status && s.to_file && ::fsync(s.fd) != 0)
            s.status = io_error("sync print job", s.tmp, errno);
        if (s.status && s.to_file) {
            int fd = std::exchange(s.fd, -1);
            if (::close(fd) != 0) s.status = io_error("close print job", s.tmp, errno);
        }
        if (!s.status) return s.status;
        s.written = true;
    }
    base::Status st = s.to_file ? commit_part(s.file, s.prefix, s.suffix, s.tmp, s.path)
                                : cups::submit_pdf_file(s.cups, s.fd, s.header.paper, s.options);
    if (st) s.done = true;
    return st;
}

Document with_label_offset(const Document& doc, const LabelOffset& offset) {
    Document out = doc;
    if (!doc.labels || (offset.x_mm == 0 && offset.y_mm == 0)) return out;
    double dx = mm_to_pt(offset.x_mm), dy = mm_to_pt(offset.y_mm);
    for (Page& p : out.pages) move_page(p, dx, dy);
    return out;
}

namespace {

std::unique_ptr<Job::State> job_state(const Document& header, const PrintOptions& options) {
    auto s = std::make_unique<Job::State>();
    s->header.paper = header.paper;
    s->header.margin_left = header.margin_left;
    s->header.margin_top = header.margin_top;
    s->header.labels = header.labels;
    s->options = options;
    s->options.copies = std::max(1, options.copies);
    return s;
}

void start_pdf(Job::State& s, const LabelOffset& offset) {
    PdfOptions po;
    if (s.header.labels) {
        po.offset_x = mm_to_pt(offset.x_mm);
        po.offset_y = mm_to_pt(offset.y_mm);
    }
    Job::State* self = &s;
    s.pdf = std::make_unique<PdfWriter>(
        s.header, po, [self](const char* data, size_t n) { return self->emit(data, n); });
}

base::Result<std::unique_ptr<Job>> start_file_job(const FilePrinter& printer,
                                                  const Document& header,
                                                  const PrintOptions& options) {
    auto s = job_state(header, options);
    s->to_file = true;
    s->file = printer;
    s->prefix = job_prefix(printer);
    s->grid = printer.format == JobFormat::Grid;
    s->suffix = s->grid ? ".jsonl" : ".pdf";
    if (s->grid) {
        s->grid_dx = mm_to_pt(printer.offset.x_mm);
        s->grid_dy = mm_to_pt(printer.offset.y_mm);
    }
    if (base::Status st = open_part(printer, s->prefix, s->tmp, s->fd); !st) {
        s->tmp.clear();  // nothing was made
        return st;
    }
    if (!s->grid) start_pdf(*s, printer.offset);
    return std::make_unique<Job>(std::move(s));
}

}  // namespace

base::Status print_to_file(const FilePrinter& printer, const Document& doc, std::string* path) {
    // A document that cannot print touches no folder.
    if (doc.pages.empty())
        return base::Status::error(base::Code::InvalidArgument, "print", printer.folder, 0,
                                   "the document has no pages");
    auto job = start_file_job(printer, doc, {});
    if (!job) return job.status();
    for (const Page& p : doc.pages) (*job)->page(p);
    base::Status st = (*job)->finish();
    if (st && path) *path = (*job)->path();
    return st;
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
                             const PrintOptions& options) const {
    if (doc.pages.empty())
        return base::Status::error(base::Code::InvalidArgument, "print", name, 0,
                                   "the document has no pages");
    auto job = start(name, doc, options);
    if (!job) return job.status();
    for (const Page& p : doc.pages) (*job)->page(p);
    return (*job)->finish();
}

base::Result<std::unique_ptr<Job>> Printers::start(const std::string& name, const Document& header,
                                                   const PrintOptions& options) const {
    for (const FilePrinter& f : files_)
        if (f.name == name) return start_file_job(f, header, options);
    if (!use_cups_)
        return base::Status::error(base::Code::NotFound, "print", name, 0, "no such printer");
    auto s = job_state(header, options);
    s->cups = name;
    if (base::Status st = open_spool(s->fd); !st) return st;
    LabelOffset offset;
    if (auto it = cups_offsets_.find(name); it != cups_offsets_.end()) offset = it->second;
    start_pdf(*s, offset);
    return std::make_unique<Job>(std::move(s));
}

}  // namespace print
