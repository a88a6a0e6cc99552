/*
 * Turns each page into one run of bytes, appends it to a temporary file and rebuilds it on
 * request. Writing and reading are mirror images: the element groups, and the fields inside them,
 * must be in the same order and of the same width on both sides. The start offsets and the
 * pictures stay in memory, so the file cannot be read without the spool that wrote it. A document
 * already held in memory is served through the same interface, without a file.
 */
#include "print/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace print {

namespace {

base::Status io_error(const std::string& op, int err) {
    return base::Status::error(base::Code::IOError, op, "page spool", err, std::strerror(err));
}

// A page's bytes: counts as uint32, numbers as double, texts as a uint32
// length and their bytes, a picture as its place in the spool's list (or
// uint32 max for none).
class Out {
  public:
    std::string bytes;
    void u32(uint32_t v) { put(&v, sizeof v); }
    void i32(int32_t v) { put(&v, sizeof v); }
    void num(double v) { put(&v, sizeof v); }
    void text(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes += s;
    }

  private:
    void put(const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); }
};

// Reads back what Out wrote. The first read past the end clears ok_ for good; from then on numbers
// come back as 0, texts empty and counts 0, so a caller can read a whole page and test ok() once.
class In {
  public:
    explicit In(const std::string& b) : b_(b) {}
    bool ok() const { return ok_; }
    uint32_t u32() {
        uint32_t v = 0;
        get(&v, sizeof v);
        return v;
    }
    int32_t i32() {
        int32_t v = 0;
        get(&v, sizeof v);
        return v;
    }
    double num() {
        double v = 0;
        get(&v, sizeof v);
        return v;
    }
    std::string text() {
        const uint32_t n = u32();
        // at_ never passes the end, so the subtraction cannot wrap; adding n to at_ is avoided for
        // the same reason.
        if (!ok_ || n > b_.size() - at_) {
            ok_ = false;
            return {};
        }
        std::string s = b_.substr(at_, n);
        at_ += n;
        return s;
    }
    // A count of elements each at least `least` bytes long.
    uint32_t count(size_t least) {
        const uint32_t n = u32();
        // Checked before the caller resizes a vector: a damaged count cannot ask for more elements
        // than the remaining bytes could hold. With 72 bytes left and a least size of 36, a count
        // of 2 passes and 3 fails. The product is taken in 64 bits so that it does not wrap.
        if (ok_ && static_cast<uint64_t>(n) * least > b_.size() - at_) ok_ = false;
        return ok_ ? n : 0;
    }

  private:
    void get(void* p, size_t n) {
        if (!ok_ || n > b_.size() - at_) {
            ok_ = false;
            return;
        }
        std::memcpy(p, b_.data() + at_, n);
        at_ += n;
    }
    const std::string& b_;
    size_t at_ = 0;
    bool ok_ = true;
};

void put_rect(Out& o, const Rect& r) {
    o.num(r.x), o.num(r.y), o.num(r.w), o.num(r.h);
}
Rect get_rect(In& in) {
    Rect r;
    r.x = in.num(), r.y = in.num(), r.w = in.num(), r.h = in.num();
    return r;
}

}  // namespace

// Keeps a reference to `doc`, which must outlive this object; only the header fields are copied,
// not the pages.
DocumentPages::DocumentPages(const Document& doc) : doc_(doc) {
    header_.paper = doc.paper;
    header_.margin_left = doc.margin_left;
    header_.margin_top = doc.margin_top;
    header_.labels = doc.labels;
}

base::Result<Page> DocumentPages::page(size_t index) const {
    if (index >= doc_.pages.size())
        return base::Status::error(base::Code::InvalidArgument, "page", {}, 0,
                                   "no page " + std::to_string(index + 1));
    return doc_.pages[index];
}

base::Result<std::unique_ptr<PageSpool>> PageSpool::open(const Document& header) {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    // O_TMPFILE makes a file that never has a name. Where that fails, a named one is made and
    // unlinked at once; either way the space is freed when the descriptor closes.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = dir + "/zoze1vod-pages-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return io_error("create page spool", errno);
        ::unlink(name.c_str());
    }
    return std::unique_ptr<PageSpool>(new PageSpool(header, fd));
}

PageSpool::PageSpool(const Document& header, int fd) : fd_(fd) {
    set_header(header);
}

void PageSpool::set_header(const Document& header) {
    header_.paper = header.paper;
    header_.margin_left = header.margin_left;
    header_.margin_top = header.margin_top;
    header_.labels = header.labels;
}

PageSpool::~PageSpool() {
    ::close(fd_);
}

void PageSpool::page(Page p) {
    if (!status_) return;
    Out o;
    o.u32(static_cast<uint32_t>(p.text.size()));
    for (const TextRun& t : p.text) {
        o.num(t.x), o.num(t.y), o.num(t.size), o.i32(t.row), o.i32(t.column);
        o.text(t.text);
    }
    o.u32(static_cast<uint32_t>(p.rects.size()));
    for (const Rect& r : p.rects) put_rect(o, r);
    o.u32(static_cast<uint32_t>(p.bars.size()));
    for (const Bars& b : p.bars) {
        o.num(b.x), o.num(b.y), o.num(b.module), o.num(b.height);
        o.text(b.pattern);
    }
    o.u32(static_cast<uint32_t>(p.images.size()));
    for (const Image& im : p.images) {
        o.num(im.x), o.num(im.y), o.num(im.w), o.num(im.h);
        uint32_t at = UINT32_MAX;
        if (im.jpeg) {
            // Pictures are matched by pointer, not by content: pages sharing one Jpeg object store
            // it once, while equal copies are kept separately.
            for (size_t i = 0; i < pictures_.size() && at == UINT32_MAX; ++i)
                if (pictures_[i] == im.jpeg) at = static_cast<uint32_t>(i);
            if (at == UINT32_MAX) {
                at = static_cast<uint32_t>(pictures_.size());
                pictures_.push_back(im.jpeg);
            }
        }
        o.u32(at);
    }
    o.u32(static_cast<uint32_t>(p.guides.size()));
    for (const Rect& g : p.guides) put_rect(o, g);

    size_t done = 0;
    while (done < o.bytes.size()) {
        // Writes at an explicit offset, since one call may take only part of the bytes. end_ and
        // offsets_ move only after the whole page is down, so a failed page is never counted.
        ssize_t w = ::pwrite(fd_, o.bytes.data() + done, o.bytes.size() - done,
                             static_cast<off_t>(end_ + done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            status_ = io_error("write page spool", errno);
            return;
        }
        done += static_cast<size_t>(w);
    }
    offsets_.push_back(end_);
    end_ += o.bytes.size();
}

base::Result<Page> PageSpool::page(size_t index) const {
    if (index >= offsets_.size())
        return base::Status::error(base::Code::InvalidArgument, "page", {}, 0,
                                   "no page " + std::to_string(index + 1));
    const uint64_t from = offsets_[index];
    // The last page has no successor and ends at end_. With pages of 100 and 60 bytes, offsets_ is
    // 0, 100 and end_ is 160, so page 1 is bytes 100 to 160.
    const uint64_t to = index + 1 < offsets_.size() ? offsets_[index + 1] : end_;
    std::string bytes(static_cast<size_t>(to - from), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r =
            ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return io_error("read page spool", errno);
        // End of file inside a recorded page means the file is shorter than the offsets say;
        // without this the loop would never end.
        if (r == 0) return io_error("read page spool", EIO);
        done += static_cast<size_t>(r);
    }
    In in(bytes);
    Page p;
    // The smallest text run: three doubles (24), two int32 (8) and the length of an empty text
    // (4). Bars and images also come to 36, four doubles and a uint32; a rectangle is 32. A change
    // to the fields written must change these numbers too.
    p.text.resize(in.count(36));
    for (TextRun& t : p.text) {
        t.x = in.num(), t.y = in.num(), t.size = in.num(), t.row = in.i32(), t.column = in.i32();
        t.text = in.text();
    }
    p.rects.resize(in.count(32));
    for (Rect& r : p.rects) r = get_rect(in);
    p.bars.resize(in.count(36));
    for (Bars& b : p.bars) {
        b.x = in.num(), b.y = in.num(), b.module = in.num(), b.height = in.num();
        b.pattern = in.text();
    }
    p.images.resize(in.count(36));
    for (Image& im : p.images) {
        im.x = in.num(), im.y = in.num(), im.w = in.num(), im.h = in.num();
        const uint32_t at = in.u32();
        // The mark for no picture, UINT32_MAX, fails this test and leaves the pointer null.
        if (at < pictures_.size()) im.jpeg = pictures_[at];
    }
    p.guides.resize(in.count(32));
    for (Rect& g : p.guides) g = get_rect(in);
    if (!in.ok())
        return base::Status::error(base::Code::Corruption, "read page spool", {}, 0,
                                   "page " + std::to_string(index + 1) + " is cut short");
    return p;
}

}  // namespace print
