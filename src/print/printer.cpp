#include "print/printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "base/cp1252.h"
#include "print/cups.h"
#include "print/grid_dump.h"
#include "print/job_file.h"
#include "print/pdf.h"
#include "print/sheet.h"

namespace print {

namespace {

base::Status io_error(const std::string& op, const std::string& path, int err) {
    return base::Status::error(base::Code::IOError, op, path, err, std::strerror(err));
}

// For conditions the user can mend at the folder, as opposed to io_error, which reports a job that
// failed in the writing.
base::Status not_ready(const std::string& path, int err) {
    return base::Status::error(base::Code::PrinterNotReady, "print", path, err, std::strerror(err));
}

// A job whose writer was killed leaves its hidden ".<prefix>....part" file;
// one older than this is no job still being written (a job is written in
// well under a minute) and is removed by the next job of the printer.
constexpr int kStalePartSeconds = 3600;

// The entries of the folder open as `dir` (the descriptor stays open).
template <class Fn>
void each_entry(int dir, Fn&& fn) {
    int dup = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return;
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
        ::close(dup);
        return;
    }
    // The duplicate shares its position with `dir`: start from the top.
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) fn(std::string(e->d_name));
    ::closedir(d);
}

void remove_stale_parts(int dir, const std::string& prefix) {
    const std::string head = "." + prefix;
    const time_t now = ::time(nullptr);
    each_entry(dir, [&](const std::string& n) {
        if (n.size() <= head.size() + 5 || n.compare(0, head.size(), head) != 0 ||
            n.compare(n.size() - 5, 5, ".part") != 0)
            return;
        struct stat st;
        if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime > kStalePartSeconds)
            ::unlinkat(dir, n.c_str(), 0);
    });
}

// Highest job number in the folder open as `dir`: the digits a file name
// ending in `suffix` begins with, up to a blank or the suffix.
int highest_job(int dir, const std::string& suffix) {
    int best = 0;
    each_entry(dir, [&](const std::string& n) {
        if (n.size() <= suffix.size() ||
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            return;
        const std::string stem = n.substr(0, n.size() - suffix.size());
        const size_t digits = std::min(stem.find(' '), stem.size());
        if (digits == 0 || digits > 6 || stem.find_first_not_of("0123456789") < digits) return;
        best = std::max(best, std::atoi(stem.substr(0, digits).c_str()));
    });
    return best;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the printer's folder for one job. The working folder (`root`) is
// opened as named; below it every component of `folder` is opened with
// O_NOFOLLOW|O_DIRECTORY from the one before, and made when missing, so a
// component that anyone with write access to the shared folder replaced by
// a link (or a file) after the start is refused instead of followed: the
// job can only land inside the working folder. Every later step of the job
// (sweep, create, link, rename) is relative to the descriptor returned.
// -1 with errno set on failure; `shown` receives the folder's path.
int open_job_folder(const FilePrinter& printer, std::string* shown) {
    namespace fs = std::filesystem;
    fs::path root = printer.root, rel = printer.folder;
    if (root.empty()) {
        // A folder given whole: its parent is where it is made.
        root = rel.parent_path();
        rel = rel.filename();
        if (root.empty()) root = ".";
    } else if (rel.is_absolute()) {
        root = rel.root_path();
        rel = rel.relative_path();
    }
    *shown = (root / rel).string();
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (const fs::path& part : rel) {
        const std::string c = part.string();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        int next = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(fd, c.c_str(), 0755) != 0 && errno != EEXIST) {
                int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            next = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int e = errno;
        ::close(fd);
        if (next < 0) {
            // O_NOFOLLOW on a link gives ELOOP (or ENOTDIR with O_DIRECTORY).
            errno = e;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// write may take only part of the bytes, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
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

}  // namespace


std::string job_file_name(int number, const std::string& title, const std::string& date,
                          const std::string& suffix) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", number);
    std::string name = num;
    std::string plain;
    for (char c : base::fold_accents(base::from_utf8(title))) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' || c == '.';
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
    for (Page& p : out.pages) move_page(p, dx, dy);
    return out;
}

std::string job_part_name(const std::string& prefix) {
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld-%08x.part", static_cast<long>(::getpid()),
                  static_cast<unsigned>(std::random_device{}()));
    return "." + prefix + tail;
}

namespace {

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
// Pages handed to the PDF writer's thread and not yet taken: enough to
// smooth a page that is slow to make or to draw, and all that is held.
constexpr size_t kPagesQueued = 2;

}  // namespace

struct Job::State {
    Document header;  // paper, margins and kind of every page
    PrintOptions options;
    bool to_file = false;
    JobFile file;      // to_file: the job's file under its temporary name
    std::string cups;  // else: the spooler's printer ...
    int spool = -1;    // ... and the spool file
    std::string suffix, path;
    int job_id = 0;  // the spooler's number of the job, once it took it
    bool grid = false;
    double grid_dx = 0, grid_dy = 0;
    std::unique_ptr<PdfWriter> pdf;
    std::string buf;
    base::Status status;  // ok until a page could not be written or the job was lost
    size_t pages = 0;
    std::vector<Page> kept;  // the pages of a file job of several copies
    bool written = false;    // every page written
    bool done = false;

    int fd() const { return to_file ? file.fd : spool; }
    std::string shown() const { return to_file ? file.tmp_shown() : std::string("print spool"); }
    base::Status spill() {
        base::Status st = write_all(fd(), buf, shown());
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
            hand_over(p);
        }
    }

    // The PDF is drawn on a thread of its own, so that the caller makes its
    // next page while the last is drawn and compressed (drawing is most of
    // a report's time). While the thread runs, the writer, `buf` and the
    // file are its own; the queue, `closing` and `drawn` are shared under
    // `mu`. A machine that cannot start a thread draws each page in place.
    std::thread drawer;
    bool no_drawer = false;
    std::mutex mu;
    std::condition_variable ready, room;
    std::deque<Page> queue;
    bool closing = false;
    base::Status drawn;  // the drawer's first fault

    void hand_over(Page& p) {
        if (!drawer.joinable() && !no_drawer) {
            try {
                drawer = std::thread([this] { draw_pages(); });
            } catch (const std::system_error&) {
                no_drawer = true;
            }
        }
        if (!drawer.joinable()) {
            status = pdf->page(p);
            return;
        }
        std::unique_lock<std::mutex> lock(mu);
        room.wait(lock, [&] { return queue.size() < kPagesQueued; });
        if (!drawn) {
            status = drawn;  // no more pages after a fault
            return;
        }
        queue.push_back(std::move(p));
        ready.notify_one();
    }

    void draw_pages() {
        for (;;) {
            Page p;
            {
                std::unique_lock<std::mutex> lock(mu);
                ready.wait(lock, [&] { return !queue.empty() || closing; });
                if (queue.empty()) return;
                p = std::move(queue.front());
                queue.pop_front();
                room.notify_one();
            }
            base::Status st;
            try {
                st = pdf->page(p);
            } catch (const std::exception& e) {
                // Nothing above this thread to catch it: the job fails.
                st = base::Status::error(base::Code::IOError, "render pdf", {}, 0, e.what());
            }
            if (!st) {
                std::lock_guard<std::mutex> lock(mu);
                if (drawn) drawn = st;
            }
        }
    }

    // Waits for the pages handed over to be drawn (`discard`: drops them),
    // then the writer is the caller's again.
    void stop_drawer(bool discard) {
        if (!drawer.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mu);
            if (discard) queue.clear();
            closing = true;
        }
        ready.notify_one();
        drawer.join();
        if (status && !drawn) status = drawn;
    }

    ~State() {
        stop_drawer(true);
        pdf.reset();
        if (to_file && !done) discard_job(file);
        if (spool >= 0) ::close(spool);
    }
};

Job::Job(std::unique_ptr<State> state) : st_(std::move(state)) {}
Job::~Job() = default;

const std::string& Job::path() const {
    return st_->path;
}

std::string Job::name() const {
    if (st_->to_file) return std::filesystem::path(st_->path).filename().string();
    return "trabalho " + std::to_string(st_->job_id);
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
        s.stop_drawer(false);
        if (s.status && s.pages == 0)
            s.status = base::Status::error(base::Code::InvalidArgument, "print", {}, 0,
                                           "the document has no pages");
        if (s.status && s.pdf) s.status = s.pdf->finish();
        if (s.status) s.status = s.spill();
        if (!s.status) return s.status;
        s.written = true;
    }
    if (s.to_file) {
        // Numbered, or gone: a file job that could not be numbered is lost
        // with its pages, and says so again if asked again.
        base::Status st = publish_job(s.file, s.suffix, &s.path);
        if (st)
            s.done = true;
        else
            s.status = st;
        return st;
    }
    // The spool stays until the spooler takes it: a stopped printer can be
    // tried again.
    base::Status st = cups::submit_pdf_file(s.cups, s.spool, s.header.paper, s.options, &s.job_id);
    if (st) s.done = true;
    return st;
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
    s->options.sheet = nullptr;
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

// A job of pages on a file printer: a grid dump, or PDF (a spreadsheet
// printer holds pages, labels and forms, as PDF: it makes tables only of
// the reports' rows).
base::Result<std::unique_ptr<Job>> start_file_job(
    const FilePrinter& printer, const Document& header, const PrintOptions& options,
    const std::function<std::string(const std::string&)>& part_name) {
    auto s = job_state(header, options);
    s->to_file = true;
    s->grid = printer.format == JobFormat::Grid;
    s->suffix = s->grid ? ".jsonl" : ".pdf";
    if (s->grid) {
        s->grid_dx = mm_to_pt(printer.offset.x_mm);
        s->grid_dy = mm_to_pt(printer.offset.y_mm);
    }
    auto file = open_job(printer, part_name);
    if (!file) return file.status();
    s->file = std::move(file).value();
    // The job's name says what was printed and when.
    if (!options.title.empty()) s->file.title = options.title;
    s->file.date = options.date;
    if (!s->grid) start_pdf(*s, printer.offset);
    return std::make_unique<Job>(std::move(s));
}

}  // namespace

base::Status print_to_file(const FilePrinter& printer, const Document& doc, std::string* path,
                           const PrintOptions& options,
                           const std::function<std::string(const std::string&)>& part_name) {
    // A document that cannot print touches no folder.
    if (doc.pages.empty())
        return base::Status::error(base::Code::InvalidArgument, "print", printer.folder, 0,
                                   "the document has no pages");
    auto job = start_file_job(printer, doc, options, part_name);
    if (!job) return job.status();
    for (const Page& p : doc.pages) (*job)->page(p);
    base::Status st = (*job)->finish();
    if (st && path) *path = (*job)->path();
    return st;
}

base::Result<JobFile> open_job(const FilePrinter& printer,
                               const std::function<std::string(const std::string&)>& part_name) {
    // The folder is made when missing; the printer's name becomes part of the
    // file name with anything but letters, digits, blanks, '-' and '_' as '_',
    // so no name can point outside the folder. A folder that cannot be made
    // or used (a plain file or a link stands there, no permission) is a
    // printer that is not ready: the user can mend it and try again.
    JobFile job;
    job.dir = open_job_folder(printer, &job.where);
    if (job.dir < 0) return not_ready(job.where, errno);
    for (char c : printer.name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '-' || c == '_';
        job.prefix.push_back(plain ? c : '_');
    }
    job.prefix += "-";
    job.title = printer.name;
    remove_stale_parts(job.dir, job.prefix);
    // The job is written whole under a temporary name of its own (created
    // exclusively) and only then given its job name, so a job killed half
    // way never stands under a job's name.
    for (int tries = 0; job.fd < 0 && tries < 16; ++tries) {
        job.tmp = part_name(job.prefix);
        job.fd = ::openat(job.dir, job.tmp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (job.fd < 0 && errno != EEXIST) break;
    }
    if (job.fd < 0) {
        int e = errno;
        const std::string shown = job.tmp_shown();
        job.tmp.clear();  // not ours: never removed
        discard_job(job);
        if (e == EACCES || e == EROFS || e == ENOTDIR || e == ENOENT) return not_ready(shown, e);
        return io_error("create print job", shown, e);
    }
    return job;
}

void discard_job(JobFile& job) {
    if (job.fd >= 0) ::close(job.fd);
    job.fd = -1;
    if (job.dir >= 0 && !job.tmp.empty()) ::unlinkat(job.dir, job.tmp.c_str(), 0);
    job.tmp.clear();
    if (job.dir >= 0) ::close(job.dir);
    job.dir = -1;
}

base::Status publish_job(JobFile& job, const std::string& suffix, std::string* path) {
    const std::string tmp_shown = job.tmp_shown();
    base::Status st;
    if (::fsync(job.fd) != 0) st = io_error("sync print job", tmp_shown, errno);
    if (::close(job.fd) != 0 && st) st = io_error("close print job", tmp_shown, errno);
    job.fd = -1;
    if (!st) {
        discard_job(job);
        return st;
    }
    const int dir = job.dir;
    const std::string tmp = job.tmp;
    int n = highest_job(dir, suffix);
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string file = job_file_name(n + 1 + tries, job.title, job.date, suffix);
        const std::string file_shown = job.where + "/" + file;
        // link() never replaces a file: a number another workstation took
        // is skipped. A file system without hard links gets the name
        // reserved exclusively and the job renamed over the reservation.
        int rc = ::linkat(dir, tmp.c_str(), dir, file.c_str(), 0);
        if (rc != 0 && errno != EEXIST) {
            int r = ::openat(dir, file.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (r >= 0) {
                ::close(r);
                rc = ::renameat(dir, tmp.c_str(), dir, file.c_str());
                if (rc != 0) {
                    int e = errno;
                    ::unlinkat(dir, file.c_str(), 0);
                    discard_job(job);
                    return io_error("rename print job", file_shown, e);
                }
            } else if (errno != EEXIST) {
                int e = errno;
                discard_job(job);
                return io_error("create print job", file_shown, e);
            }
        }
        if (rc != 0) continue;  // another workstation took that number
        ::fsync(dir);           // the job's name outlives a power cut
        discard_job(job);       // the temporary is gone already after a rename
        if (path) *path = file_shown;
        return base::Status::ok();
    }
    const std::string where = job.where;
    discard_job(job);
    return base::Status::error(base::Code::Busy, "create print job", where, 0,
                               "no free job number");
}

// Copies are collated: pages 1, 2 with two copies become 1, 2, 1, 2. Paper, margins and the label
// flag come from the initial copy of the document.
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

std::vector<PrinterInfo> Printers::list(bool* system_listed) const {
    std::vector<PrinterInfo> out;
    if (system_listed) *system_listed = true;
    for (const FilePrinter& f : files_) {
        PrinterInfo p;
        p.name = f.name;
        p.kind = PrinterKind::File;
        p.is_default = f.is_default;
        p.paper = f.paper;
        p.offset = f.offset;
        p.format = f.format;
        out.push_back(std::move(p));
    }
    bool cups_default = false;
    if (use_cups_) {
        for (PrinterInfo& p : cups::destinations(system_listed)) {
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
            p.format = f.format;
            return p;
        }
    }
    if (use_cups_) {
        bool answered = true;
        for (PrinterInfo& p : cups::destinations(&answered)) {
            if (p.name != name) continue;
            auto it = cups_offsets_.find(p.name);
            if (it != cups_offsets_.end()) p.offset = it->second;
            return p;
        }
        if (!answered)
            return base::Status::error(base::Code::PrinterNotReady, "find printer", name, 0,
                                       "the print system cannot be reached");
    }
    return base::Status::error(base::Code::NotFound, "find printer", name, 0, "no such printer");
}

base::Result<std::unique_ptr<SheetJob>> Printers::open_sheet(const std::string& name,
                                                             const SheetSpec& spec) const {
    for (const FilePrinter& f : files_)
        if (f.name == name && is_sheet(f.format)) return open_sheet_job(f, spec);
    return base::Status::error(base::Code::NotFound, "print", name, 0, "no spreadsheet printer");
}

base::Status Printers::print(const std::string& name, const Document& doc,
                             const PrintOptions& options, std::string* job) const {
    for (const FilePrinter& f : files_) {
        if (f.name != name) continue;
        if (is_sheet(f.format) && options.sheet != nullptr) {
            auto sheet = open_sheet_job(f, options.sheet->spec);
            if (!sheet) return sheet.status();
            for (const auto& row : options.sheet->rows) (*sheet)->row(row);
            return (*sheet)->finish();
        }
        break;
    }
    if (doc.pages.empty())
        return base::Status::error(base::Code::InvalidArgument, "print", name, 0,
                                   "the document has no pages");
    auto started = start(name, doc, options);
    if (!started) return started.status();
    for (const Page& p : doc.pages) (*started)->page(p);
    base::Status st = (*started)->finish();
    if (st && job) *job = (*started)->name();
    return st;
}

base::Result<std::unique_ptr<Job>> Printers::start(const std::string& name, const Document& header,
                                                   const PrintOptions& options) const {
    for (const FilePrinter& f : files_)
        if (f.name == name) return start_file_job(f, header, options, job_part_name);
    if (!use_cups_)
        return base::Status::error(base::Code::NotFound, "print", name, 0, "no such printer");
    auto s = job_state(header, options);
    s->cups = name;
    if (base::Status st = open_spool(s->spool); !st) return st;
    LabelOffset offset;
    if (auto it = cups_offsets_.find(name); it != cups_offsets_.end()) offset = it->second;
    start_pdf(*s, offset);
    return std::make_unique<Job>(std::move(s));
}

}  // namespace print
