// IndexFile: reads, copy-on-write commits, locks and the page cache.
//
// Locks (OFD byte-range locks on the index file itself, through the Env;
// the table's own locks are on the table file and never meet these):
//   byte 0x40000000, 1 byte: a read lock for the length of one read
//   operation (first, last, seek, next, prev, count, verify), a write lock
//   for the length of one insert or erase, or from hold_for_write to
//   release_hold (a table's append: its count check and its entry). So
//   writers of all processes are serialised, and a reader never sees a
//   commit half done. Only an append holds several indexes at once (one
//   appender per table at a time, behind the table's append lock), and it
//   takes them after its table locks; any other holder of an index lock
//   waits for no lock while it holds it, so no two can wait on each other.
//   On a local file system a read whose header is unchanged and whose
//   pages are all cached takes no lock (see read()).
// A lock held elsewhere is retried for IndexOptions::lock_wait_ms, then
// Code::Locked.
//
// Commit of a change at counter C (under the write lock):
//  1. the changed leaf and its ancestors are encoded with counter C + 1 into
//     pages taken from C's free list (or appended): pages C can reach are
//     never written, so C stays intact whatever happens next;
//  2. the header slot (C + 1) % 2 gets the new root, its CRC, counter C + 1
//     and the free list: C's unused free pages plus the pages C + 1 no longer
//     uses (they are written no earlier than commit C + 2); a root that fits
//     in the slot goes there (version 2) and is not written in step 1;
//  3. with IndexOptions::sync, the pages are synced before the header and
//     the header after it.
// A process killed before step 2 completes leaves slot C current; a torn
// header slot fails its checksum and slot C is taken. See doc/index-format.md
// for what a power cut can do.
#include "xbase/index_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/scope_exit.h"

namespace xbase {

using base::Code;
using base::Result;
using base::Status;
using namespace ixf;

namespace {

constexpr uint64_t kLockByte = 0x40000000;

Status corrupt(const std::string& path, const std::string& what) {
    return Status::error(Code::Corruption, "read index", path, 0, what);
}

std::string composite(std::string_view key, uint32_t recno) {
    std::string t(key);
    t.resize(key.size() + 4);
    put_be32(t.data() + key.size(), recno);
    return t;
}

// Reads both header slots and picks the valid one with the higher counter.
Result<Header> read_header(File& f, const std::string& path, std::string* prefixes) {
    std::string buf(kHeaderArea, '\0');
    size_t got = 0;
    if (Status s = f.read_at(0, buf.data(), buf.size(), &got); !s) return s;
    if (got < kHeaderArea)
        return corrupt(path, "the file is " + std::to_string(got) +
                                 " bytes long, shorter than an index header (byte 0)");
    auto a = decode_header(std::string_view(buf).substr(0, kSlotSize), path, 0);
    auto b = decode_header(std::string_view(buf).substr(kSlotSize), path, kSlotSize);
    if (!a && !b) return a.status();
    if (prefixes) *prefixes = buf.substr(0, kSlotFixed) + buf.substr(kSlotSize, kSlotFixed);
    if (a && b) {
        if (a->page_size != b->page_size || a->key_length != b->key_length ||
            a->key_type != b->key_type || a->expression != b->expression)
            return corrupt(path, "the two index header slots describe different keys (byte 0)");
        return a->counter >= b->counter ? a : b;
    }
    return a ? a : b;
}

void store_le32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

uint32_t load_le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

// The in-memory form of a page being changed.
struct IndexFile::Node {
    bool leaf = true;
    int level = 0;
    std::string ents;            // packed entries or separators, (k + 4) bytes each
    std::vector<ChildRef> kids;  // branch: count + 1

    Node() = default;
    Node(const PageView& v, uint32_t k) : leaf(v.leaf()), level(v.level()) {
        const uint32_t n = v.count(), es = k + 4;
        ents.reserve((n + 1) * es);
        if (leaf) {
            ents.assign(v.entry(0).data(), static_cast<size_t>(n) * es);
        } else {
            // A branch holds child 0 in its head, then per separator its
            // entry and the (page, CRC) of the child right of it.
            ents.resize(static_cast<size_t>(n) * es);
            kids.resize(n + 1);
            kids[0] = {v.child(0), v.child_crc(0)};
            const char* q = v.data() + kPageHead;
            for (uint32_t i = 0; i < n; ++i, q += es + 8) {
                std::memcpy(ents.data() + static_cast<size_t>(i) * es, q, es);
                kids[i + 1] = {load_le32(q + es), load_le32(q + es + 4)};
            }
        }
    }
};

class IndexFile::Lock {
  public:
    explicit Lock(IndexFile& f) : f_(f) {}
    Status take(LockKind kind) {
        Status s = f_.lock(kind);
        held_ = s.is_ok();
        return s;
    }
    ~Lock() {
        if (held_) f_.unlock();
    }

  private:
    IndexFile& f_;
    bool held_ = false;
};

Status IndexFile::lock(LockKind kind) {
    if (held_) return Status::ok();  // the write lock covers every access
    base::Clock& clock = env_.clock();
    const int64_t start = clock.monotonic_ms();
    for (int tries = 0;; ++tries) {
        Status s = file_->lock(kLockByte, 1, kind);
        if (s.is_ok() || s.code() != Code::Locked) return s;
        if (clock.monotonic_ms() - start >= opts_.lock_wait_ms)
            return Status::error(Code::Locked, "lock index", path_, 0,
                                 "another process holds the index");
        if (tries < 64)
            std::this_thread::yield();
        else
            clock.sleep_real_ms(1);
    }
}

void IndexFile::unlock() {
    if (held_) return;  // release_hold frees it
    (void)file_->unlock(kLockByte, 1);
}

Status IndexFile::hold_for_write() {
    // A read-only open commits nothing: insert and erase report that.
    if (opts_.read_only || held_) return Status::ok();
    if (Status s = lock(LockKind::Write); !s) return s;
    if (Status s = refresh(); !s) {
        seen_prefix_.clear();
        unlock();
        return s;
    }
    held_ = true;
    return Status::ok();
}

void IndexFile::release_hold() {
    if (!held_) return;
    held_ = false;
    unlock();
}

Result<std::unique_ptr<IndexFile>> IndexFile::open(Env& env, const std::string& path,
                                                   const Fields& fields,
                                                   const FunctionRegistry& functions,
                                                   const IndexOptions& options) {
    auto f = env.open(path, {.write = !options.read_only});
    if (!f) return f.status();
    std::unique_ptr<IndexFile> ix(
        new IndexFile(env, path, std::move(f).value(), KeyExpr(), options));
    Lock lk(*ix);
    if (Status s = lk.take(LockKind::Read); !s) return s;
    auto h = read_header(*ix->file_, path, nullptr);
    if (!h) return h.status();
    auto e = KeyExpr::compile(h->expression, fields, functions);
    if (!e)
        return corrupt(path, "the index expression does not fit the table: " + e.status().detail());
    if (e->length() != h->key_length || static_cast<uint8_t>(e->type()) != h->key_type)
        return corrupt(path, "the index on \"" + h->expression + "\" was built with keys of " +
                                 std::to_string(h->key_length) +
                                 " bytes; the table's fields give " + std::to_string(e->length()) +
                                 " (byte 24)");
    ix->expr_ = std::move(e).value();
    if (Status s = ix->reload(); !s) return s;
    ix->lockless_ = ix->file_->reads_coherent_without_lock();
    return ix;
}

Result<std::unique_ptr<IndexFile>> IndexFile::open_as(Env& env, const std::string& path,
                                                      const KeyExpr& expr,
                                                      const IndexOptions& options) {
    auto f = env.open(path, {.write = !options.read_only});
    if (!f) return f.status();
    std::unique_ptr<IndexFile> ix(new IndexFile(env, path, std::move(f).value(), expr, options));
    Lock lk(*ix);
    if (Status s = lk.take(LockKind::Read); !s) return s;
    auto h = read_header(*ix->file_, path, nullptr);
    if (!h) return h.status();
    if (h->expression != expr.text() || h->key_length != expr.length() ||
        h->key_type != static_cast<uint8_t>(expr.type()))
        return corrupt(path, "the index is not one on \"" + expr.text() + "\" (byte 0)");
    if (Status s = ix->reload(); !s) return s;
    ix->lockless_ = ix->file_->reads_coherent_without_lock();
    return ix;
}

Status IndexFile::reload() {
    std::string prefixes;
    auto h = read_header(*file_, path_, &prefixes);
    if (!h) return h.status();
    if (h->key_length != expr_.length() || h->expression != expr_.text())
        return corrupt(path_, "the index header changed its key while open (byte 0)");
    auto size = file_->size();
    if (!size) return size.status();
    uint64_t need = page_offset(h->page_count, h->page_size);
    if (*size < need)
        return corrupt(path_, "the file is " + std::to_string(*size) + " bytes long; its " +
                                  std::to_string(h->page_count - 1) + " pages need " +
                                  std::to_string(need) + " (byte " + std::to_string(*size) + ")");
    // A root the slot carries is checked when it is first reached, as a
    // page read from the file is: a damaged one fails the reads that need
    // it, not the open.
    PagePtr root;
    if (!h->root_bytes.empty()) {
        auto page = std::make_shared<std::string>(h->root_bytes);
        page->resize(h->page_size, '\0');
        root = std::move(page);
    }
    if (h->counter != hdr_.counter || h->page_size != hdr_.page_size) {
        cache_.clear();
        leaf_fifo_.clear();
    }
    hdr_ = std::move(h).value();
    root_page_ = std::move(root);
    root_checked_ = false;
    seen_prefix_ = std::move(prefixes);
    return Status::ok();
}

Result<bool> IndexFile::header_unchanged() {
    if (seen_prefix_.size() != 2 * kSlotFixed) return false;
    // one read of both slot beginnings: a system call costs more than the bytes
    char buf[kSlotSize + kSlotFixed];
    size_t got = 0;
    if (Status s = file_->read_at(0, buf, sizeof buf, &got); !s) return s;
    return got == sizeof buf && std::memcmp(buf, seen_prefix_.data(), kSlotFixed) == 0 &&
           std::memcmp(buf + kSlotSize, seen_prefix_.data() + kSlotFixed, kSlotFixed) == 0;
}

Status IndexFile::refresh() {
    auto same = header_unchanged();
    if (!same) return same.status();
    return *same ? Status::ok() : reload();
}

void IndexFile::cache_put(uint32_t pgno, PagePtr page, bool leaf) {
    cache_[pgno] = std::move(page);
    if (leaf) leaf_fifo_.push_back(pgno);
    if (leaf_fifo_.size() > 2 * opts_.cache_pages + 64) {
        // Commits put pages while the cache is below its size, and their
        // freed pages leave the cache but not the queue: keep the queue to
        // the leaves still cached, oldest first, once each.
        std::unordered_set<uint32_t> kept;
        std::deque<uint32_t> q;
        for (uint32_t pg : leaf_fifo_)
            if (cache_.count(pg) && kept.insert(pg).second) q.push_back(pg);
        leaf_fifo_.swap(q);
    }
    while (cache_.size() > opts_.cache_pages && !leaf_fifo_.empty()) {
        uint32_t victim = leaf_fifo_.front();
        leaf_fifo_.pop_front();
        auto it = cache_.find(victim);
        if (it != cache_.end() && PageView(it->second->data(), hdr_.key_length).leaf())
            cache_.erase(it);
    }
    if (cache_.size() > opts_.cache_pages) cache_.clear();
}

Result<IndexFile::PagePtr> IndexFile::load(uint32_t pgno, uint32_t crc, int level) {
    for (const auto& [pg, bytes] : pending_) {
        if (pg != pgno) continue;
        if (PageView(bytes->data(), hdr_.key_length).crc() == crc) return bytes;
        return corrupt(path_, "page " + std::to_string(pgno) + " changed within a commit");
    }
    if (root_page_ && PageView(root_page_->data(), hdr_.key_length).pgno() == pgno) {
        // the header's root: no page of the file
        if (!root_checked_) {
            PageExpect e{hdr_.page_size, hdr_.key_length, pgno, hdr_.page_count,
                         hdr_.counter,   crc,             level};
            if (Status s = check_page(*root_page_, e, path_); !s)
                return corrupt(path_, "the root page the header carries: " + s.detail());
            root_checked_ = true;
        }
        if (PageView(root_page_->data(), hdr_.key_length).crc() == crc) return root_page_;
    }
    auto it = cache_.find(pgno);
    if (it != cache_.end()) {
        if (PageView(it->second->data(), hdr_.key_length).crc() == crc) return it->second;
        cache_.erase(it);
    }
    if (cache_only_)  // read() goes again, under the lock
        return Status::error(Code::NotFound, "read index", path_, 0, "page not cached");
    if (pgno == 0 || pgno >= hdr_.page_count)
        return corrupt(path_, "a branch points to page " + std::to_string(pgno) + " of " +
                                  std::to_string(hdr_.page_count));
    auto page = std::make_shared<std::string>(hdr_.page_size, '\0');
    size_t got = 0;
    if (Status s =
            file_->read_at(page_offset(pgno, hdr_.page_size), page->data(), page->size(), &got);
        !s)
        return s;
    page->resize(got);
    PageExpect e{hdr_.page_size, hdr_.key_length, pgno, hdr_.page_count, hdr_.counter, crc, level};
    if (Status s = check_page(*page, e, path_); !s) return s;
    bool leaf = PageView(page->data(), hdr_.key_length).leaf();
    cache_put(pgno, page, leaf);
    return PagePtr(std::move(page));
}

Status IndexFile::descend(std::string_view t, bool strict, std::vector<Frame>& path, bool exact) {
    path.clear();
    if (hdr_.root == 0) return Status::ok();
    uint32_t pg = hdr_.root, crc = hdr_.root_crc;
    int level = hdr_.height - 1;
    for (;;) {
        auto page = load(pg, crc, level);
        if (!page) return page.status();
        PageView v((*page)->data(), hdr_.key_length);
        uint32_t lo = 0, hi = v.count();
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            int c = t.empty() ? 0 : std::memcmp(v.entry(mid).data(), t.data(), t.size());
            if ((strict || (exact && !v.leaf())) ? c <= 0 : c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        path.push_back({*page, lo});
        if (v.leaf()) return Status::ok();
        pg = v.child(lo);
        crc = v.child_crc(lo);
        --level;
    }
}

Entry IndexFile::entry_of(const PagePtr& leaf, uint32_t i) const {
    PageView v(leaf->data(), hdr_.key_length);
    std::string_view e = v.entry(i);
    return Entry{std::string(e.substr(0, hdr_.key_length)), get_be32(e.data() + hdr_.key_length)};
}

// From a branch frame's chosen child down to a leaf along the leftmost or
// rightmost edge, pushing the frames.
Result<Entry> IndexFile::edge(bool rightmost, std::vector<Frame>& path) {
    const Frame& top = path.back();
    PageView v(top.page->data(), hdr_.key_length);
    uint32_t pg = v.child(top.idx), crc = v.child_crc(top.idx);
    int level = v.level() - 1;
    for (;;) {
        auto page = load(pg, crc, level);
        if (!page) return page.status();
        PageView c((*page)->data(), hdr_.key_length);
        uint32_t i = rightmost ? c.count() : 0;
        if (c.leaf()) {
            path.push_back({*page, rightmost ? i - 1 : 0});
            return entry_of(*page, path.back().idx);
        }
        path.push_back({*page, i});
        pg = c.child(i);
        crc = c.child_crc(i);
        --level;
    }
}

Result<Entry> IndexFile::at_or_after(std::vector<Frame>& path) {
    if (path.empty()) return Entry{};
    const Frame& leaf = path.back();
    if (leaf.idx < PageView(leaf.page->data(), hdr_.key_length).count())
        return entry_of(leaf.page, leaf.idx);
    for (size_t d = path.size() - 1; d-- > 0;) {
        Frame& f = path[d];
        if (f.idx < PageView(f.page->data(), hdr_.key_length).count()) {
            ++f.idx;
            path.resize(d + 1);
            return edge(false, path);
        }
    }
    return Entry{};
}

Result<Entry> IndexFile::before(std::vector<Frame>& path) {
    if (path.empty()) return Entry{};
    const Frame& leaf = path.back();
    if (leaf.idx > 0) return entry_of(leaf.page, leaf.idx - 1);
    for (size_t d = path.size() - 1; d-- > 0;) {
        Frame& f = path[d];
        if (f.idx > 0) {
            --f.idx;
            path.resize(d + 1);
            return edge(true, path);
        }
    }
    return Entry{};
}

Result<Entry> IndexFile::read(const std::function<Result<Entry>()>& op) {
    // Without the lock, where the file system allows it: a commit becomes
    // visible only when its header slot is written, and pages the current
    // header can reach are never written. So with both slot beginnings as
    // this open last saw them, the state is the one it knows, and every page
    // taken from the cache is checked against its parent's (or the header's)
    // CRC. The first page that must come from the disk sends the read to the
    // locked path below: a page read without the lock could be one a later
    // commit is rewriting.
    if (lockless_) {
        auto same = header_unchanged();
        if (!same) {
            seen_prefix_.clear();
            return same.status();
        }
        if (*same) {
            cache_only_ = true;
            auto r = op();
            cache_only_ = false;
            if (r) return r;
        }
    }
    Lock lk(*this);
    if (Status s = lk.take(LockKind::Read); !s) return s;
    if (Status s = refresh(); !s) {
        seen_prefix_.clear();
        return s;
    }
    auto r = op();
    if (!r) {  // read again from the disk next time
        seen_prefix_.clear();
        cache_.clear();
        leaf_fifo_.clear();
    }
    return r;
}

Result<Entry> IndexFile::first() {
    return read([&]() -> Result<Entry> {
        std::vector<Frame> path;
        if (Status s = descend({}, false, path); !s) return s;
        return at_or_after(path);
    });
}

Result<Entry> IndexFile::last() {
    return read([&]() -> Result<Entry> {
        std::vector<Frame> path;
        if (Status s = descend({}, true, path); !s) return s;
        return before(path);
    });
}

Result<Entry> IndexFile::seek(std::string_view key) {
    return read([&]() -> Result<Entry> {
        std::vector<Frame> path;
        if (Status s = descend(key.substr(0, hdr_.key_length), false, path); !s) return s;
        return at_or_after(path);
    });
}

Result<Entry> IndexFile::next(const Entry& from) {
    if (!from.valid()) return Entry{};
    if (from.key.size() != expr_.length())
        return Status::error(Code::InvalidArgument, "next", path_, 0, "key of the wrong length");
    std::string t = composite(from.key, from.recno);
    return read([&]() -> Result<Entry> {
        std::vector<Frame> path;
        if (Status s = descend(t, true, path); !s) return s;
        return at_or_after(path);
    });
}

Result<Entry> IndexFile::prev(const Entry& from) {
    if (!from.valid()) return Entry{};
    if (from.key.size() != expr_.length())
        return Status::error(Code::InvalidArgument, "prev", path_, 0, "key of the wrong length");
    std::string t = composite(from.key, from.recno);
    return read([&]() -> Result<Entry> {
        std::vector<Frame> path;
        if (Status s = descend(t, false, path); !s) return s;
        return before(path);
    });
}

Result<uint64_t> IndexFile::count() {
    if (held_ && !seen_prefix_.empty()) return hdr_.entries;  // nobody else commits
    uint64_t n = 0;
    auto r = read([&]() -> Result<Entry> {
        n = hdr_.entries;
        return Entry{};
    });
    if (!r) return r.status();
    return n;
}

Result<uint64_t> IndexFile::counter() {
    uint64_t n = 0;
    auto r = read([&]() -> Result<Entry> {
        n = hdr_.counter;
        return Entry{};
    });
    if (!r) return r.status();
    return n;
}

Status IndexFile::insert(std::string_view key, uint32_t recno) {
    return commit({{key, recno, true}}, "insert into index");
}
Status IndexFile::erase(std::string_view key, uint32_t recno) {
    return commit({{key, recno, false}}, "erase from index");
}
Status IndexFile::replace(std::string_view old_key, std::string_view new_key, uint32_t recno) {
    return commit({{old_key, recno, false}, {new_key, recno, true}}, "replace in index");
}

// One commit of one or more changes. The changes are applied one after the
// other to a working tree: pages written by an earlier change of the same
// commit are kept in pending_ (load() takes them from there), and a page
// that a later change replaces again is never written and goes straight
// back to the pages this commit may use. Pages of the current tree that the
// commit no longer uses join the free list, as for a single change.
Status IndexFile::commit(const std::vector<Change>& changes, const char* op) {
    if (opts_.read_only) return Status::error(Code::ReadOnly, op, path_);
    for (const Change& c : changes)
        if (c.key.size() != expr_.length() || c.recno == 0)
            return Status::error(Code::InvalidArgument, op, path_, 0,
                                 "a key of " + std::to_string(c.key.size()) + " bytes for record " +
                                     std::to_string(c.recno) + "; the index wants " +
                                     std::to_string(expr_.length()));
    Lock lk(*this);
    if (Status s = lk.take(LockKind::Write); !s) return s;
    // The changes descend through the working tree: hdr_ names its root
    // while they run and the file's own again afterwards.
    struct Tree {
        uint32_t root, root_crc, page_count;
        uint8_t height;
        uint64_t counter;
    };
    auto tree_of = [](const Header& x) {
        return Tree{x.root, x.root_crc, x.page_count, x.height, x.counter};
    };
    auto set_tree = [&](const Tree& t) {
        hdr_.root = t.root;
        hdr_.root_crc = t.root_crc;
        hdr_.page_count = t.page_count;
        hdr_.height = t.height;
        hdr_.counter = t.counter;
    };
    // Every way out that is not a finished commit leaves this open knowing
    // nothing of the file (the next access reads the header again, the
    // cached pages are dropped): a write that failed may have reached the
    // file or not. Holders undo in the reverse order of their making: the
    // working tree first, then what is known, then (lk) the lock.
    bool finished = false;
    base::ScopeExit forget([&] {
        if (finished) return;
        seen_prefix_.clear();
        cache_.clear();
        leaf_fifo_.clear();
    });
    // Under a hold the header was read when the lock was taken and only this
    // open has committed since, unless a failure asked for a fresh read.
    if (!held_ || seen_prefix_.empty())
        if (Status s = refresh(); !s) return s;

    const uint32_t K = hdr_.key_length, E = K + 4, P = hdr_.page_size;
    const Tree file_tree = tree_of(hdr_);  // as the file has it now
    // The pages of the working tree are forgotten on every way out (a
    // finished commit has moved them to the cache), and hdr_ goes back to
    // the file's tree once the changes have run or on a way out before.
    base::ScopeExit drop_pending([&] { pending_.clear(); });
    base::ScopeExit working_tree([&] { set_tree(file_tree); });
    Header h = hdr_;
    h.counter = hdr_.counter + 1;
    std::vector<uint32_t> avail = std::move(h.free), freed;
    h.free.clear();
    pending_.clear();  // the pages this commit writes
    bool changed = false;
    auto take_page = [&] {
        if (avail.empty()) return h.page_count++;
        const uint32_t pg = avail.back();
        avail.pop_back();
        return pg;
    };
    auto emit = [&](const Node& n) {
        const uint32_t pg = take_page();
        auto bytes = std::make_shared<std::string>(
            encode_page(P, K, n.leaf, n.level, pg, h.counter, n.ents, n.kids));
        ChildRef r{pg, PageView(bytes->data(), K).crc()};
        pending_.emplace_back(pg, std::move(bytes));
        return r;
    };
    // A branch whose only change is the reference of child i: its bytes
    // with the new number, counter, reference and checksum (what emit()
    // makes of it, without taking every separator apart and back).
    auto emit_with_child = [&](const PageView& v, uint32_t i, const ChildRef& kid) {
        const uint32_t pg = take_page();
        auto bytes = std::make_shared<std::string>(v.data(), P);
        char* q = bytes->data();
        store_le32(q + 8, pg);
        store_le32(q + 12, static_cast<uint32_t>(h.counter));
        store_le32(q + 16, static_cast<uint32_t>(h.counter >> 32));
        char* ref = i == 0 ? q + 20 : q + kPageHead + static_cast<size_t>(i - 1) * (E + 8) + E;
        store_le32(ref, kid.pgno);
        store_le32(ref + 4, kid.crc);
        const uint32_t crc = crc32c(q + 4, P - 4);
        store_le32(q, crc);
        pending_.emplace_back(pg, std::move(bytes));
        return ChildRef{pg, crc};
    };
    // A page leaves the tree: written by this commit, it is free again at
    // once; a page of the current tree is free from the next commit on.
    auto release = [&](uint32_t pg) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const auto& w) { return w.first == pg; });
        if (it != pending_.end()) {
            pending_.erase(it);
            avail.push_back(pg);
        } else {
            freed.push_back(pg);
        }
    };

    // A leaf with entry i taken out (`add` empty) or `add` put in before
    // entry i, that still fits: its bytes with the new count, number,
    // counter and checksum (what emit() makes of the changed leaf).
    auto emit_leaf = [&](const PageView& v, uint32_t i, std::string_view add) {
        const uint32_t pg = take_page();
        const uint32_t n = v.count();
        const size_t at = kPageHead + static_cast<size_t>(i) * E;
        auto bytes = std::make_shared<std::string>();
        std::string& b = *bytes;
        b.reserve(P);
        b.append(v.data(), at);
        b.append(add);
        const size_t from = add.empty() ? at + E : at;
        b.append(v.data() + from, kPageHead + static_cast<size_t>(n) * E - from);
        b.resize(P, '\0');
        char* q = b.data();
        const uint32_t count = add.empty() ? n - 1 : n + 1;
        q[6] = static_cast<char>(count);
        q[7] = static_cast<char>(count >> 8);
        store_le32(q + 8, pg);
        store_le32(q + 12, static_cast<uint32_t>(h.counter));
        store_le32(q + 16, static_cast<uint32_t>(h.counter >> 32));
        const uint32_t crc = crc32c(q + 4, P - 4);
        store_le32(q, crc);
        pending_.emplace_back(pg, std::move(bytes));
        return ChildRef{pg, crc};
    };

    for (const Change& c : changes) {
        const bool insert = c.insert;
        set_tree(tree_of(h));
        const std::string t = composite(c.key, c.recno);
        std::vector<Frame> path;
        if (Status s = descend(t, false, path, true); !s) return s;
        bool exists = false;
        if (!path.empty()) {
            PageView v(path.back().page->data(), K);
            exists = path.back().idx < v.count() &&
                     std::memcmp(v.entry(path.back().idx).data(), t.data(), E) == 0;
        }
        if (exists == insert) continue;
        changed = true;
        const uint32_t leaf_cap = leaf_capacity(P, K), branch_cap = branch_capacity(P, K);
        // Emits a node, split in two halves when it overflows; returns the refs
        // and, for a split, the separator of the right half.
        auto put = [&](Node& n, std::vector<ChildRef>& up, std::string& sep) {
            up.clear();
            const uint32_t cnt = static_cast<uint32_t>(n.ents.size() / E);
            if (cnt <= (n.leaf ? leaf_cap : branch_cap)) {
                up.push_back(emit(n));
                return;
            }
            const uint32_t mid = cnt / 2;
            Node left, right;
            left.leaf = right.leaf = n.leaf;
            left.level = right.level = n.level;
            if (n.leaf) {
                left.ents = n.ents.substr(0, mid * E);
                right.ents = n.ents.substr(mid * E);
                sep = right.ents.substr(0, E);
            } else {  // separator `mid` moves up
                left.ents = n.ents.substr(0, mid * E);
                sep = n.ents.substr(mid * E, E);
                right.ents = n.ents.substr((mid + 1) * E);
                left.kids.assign(n.kids.begin(), n.kids.begin() + mid + 1);
                right.kids.assign(n.kids.begin() + mid + 1, n.kids.end());
            }
            up.push_back(emit(left));
            up.push_back(emit(right));
        };

        if (insert) {
            std::vector<ChildRef> up;
            std::string sep;
            if (path.empty()) {
                Node leaf;
                leaf.ents = t;
                put(leaf, up, sep);
            } else {
                const PageView lv(path.back().page->data(), K);
                release(lv.pgno());
                if (lv.count() < leaf_cap) {
                    up = {emit_leaf(lv, path.back().idx, t)};
                } else {
                    Node n(lv, K);
                    n.ents.insert(path.back().idx * E, t);
                    put(n, up, sep);
                }
                for (size_t d = path.size() - 1; d-- > 0;) {
                    PageView v(path[d].page->data(), K);
                    release(v.pgno());
                    const uint32_t i = path[d].idx;
                    if (up.size() == 1) {  // no split below: only the reference changes
                        up[0] = emit_with_child(v, i, up[0]);
                        continue;
                    }
                    Node p(v, K);
                    p.kids[i] = up[0];
                    if (up.size() == 2) {
                        p.ents.insert(i * E, sep);
                        p.kids.insert(p.kids.begin() + i + 1, up[1]);
                    }
                    std::string next_sep;
                    put(p, up, next_sep);
                    if (up.size() == 2) sep = next_sep;
                }
            }
            if (up.size() == 2) {
                Node root;
                root.leaf = false;
                root.level = h.height;
                root.ents = sep;
                root.kids = up;
                up = {emit(root)};
                ++h.height;
            }
            if (path.empty()) h.height = 1;
            h.root = up[0].pgno;
            h.root_crc = up[0].crc;
            ++h.entries;
        } else {
            const PageView lv(path.back().page->data(), K);
            release(lv.pgno());
            std::optional<ChildRef> up;  // nullopt: the node is gone
            if (lv.count() > 1) up = emit_leaf(lv, path.back().idx, {});
            for (size_t d = path.size() - 1; d-- > 0;) {
                PageView v(path[d].page->data(), K);
                release(v.pgno());
                const uint32_t i = path[d].idx;
                if (up && !(d == 0 && v.count() == 0)) {  // only the reference changes
                    up = emit_with_child(v, i, *up);
                    continue;
                }
                Node p(v, K);
                if (up) {
                    p.kids[i] = *up;
                } else {  // drop child i with the separator that bounds it
                    p.kids.erase(p.kids.begin() + i);
                    if (!p.ents.empty()) p.ents.erase((i > 0 ? i - 1 : 0) * E, E);
                    if (p.kids.empty()) continue;
                }
                if (d == 0 && p.kids.size() == 1) {  // a root with one child: the child is the root
                    up = p.kids[0];
                    --h.height;
                } else {
                    up = emit(p);
                }
            }
            if (up) {
                h.root = up->pgno;
                h.root_crc = up->crc;
            } else {
                h.root = h.root_crc = 0;
                h.height = 0;
            }
            --h.entries;
        }
    }
    working_tree.run_now();
    if (!changed) {
        finished = true;
        return Status::ok();
    }

    h.free = avail;
    h.free.insert(h.free.end(), freed.begin(), freed.end());
    size_t cap = free_capacity(h.expression.size());
    if (h.free.size() > cap) h.free.resize(cap);  // the rest leak until a rebuild
    // The new root goes into the header slot when it fits there: one write
    // for both. Only a page the file already has room for (not one this
    // commit added at its end): every page below the page count then lies
    // within the file, as a reader checks.
    h.root_bytes.clear();
    PagePtr root_in_slot;
    if (auto r = std::find_if(pending_.begin(), pending_.end(),
                              [&](const auto& w) { return w.first == h.root; });
        r != pending_.end() && r->first < file_tree.page_count) {
        const std::string& page = *r->second;
        const size_t used = root_bytes_used(page, K);
        static const char kZeros[kMaxPage] = {};
        if (used <= root_bytes_room(h) &&
            std::memcmp(page.data() + used, kZeros, page.size() - used) == 0) {
            h.root_bytes.assign(page, 0, used);
            root_in_slot = r->second;
            pending_.erase(r);
        }
    }
    std::string slot = encode_header(h);
    const uint32_t which = static_cast<uint32_t>(h.counter % 2);

    // The pages in page order, neighbours in one write: a commit usually
    // reuses the pages the one before it freed, which lie side by side.
    std::sort(pending_.begin(), pending_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = pending_.begin(); it != pending_.end();) {
        const uint32_t first = it->first;
        auto end = std::next(it);
        uint32_t next = first + 1;
        while (end != pending_.end() && end->first == next) {
            ++end;
            ++next;
        }
        Status s;
        if (std::next(it) == end) {
            s = file_->write_at(page_offset(first, P), it->second->data(), it->second->size());
        } else {
            run_.clear();
            for (auto k = it; k != end; ++k) run_ += *k->second;
            s = file_->write_at(page_offset(first, P), run_.data(), run_.size());
        }
        if (!s) return s;
        it = end;
    }
    if (opts_.sync)
        if (Status s = file_->sync(); !s) return s;
    if (Status s = file_->write_at(which * kSlotSize, slot.data(), slot.size()); !s) return s;
    if (opts_.sync)
        if (Status s = file_->sync(); !s) return s;

    hdr_ = std::move(h);
    root_page_ = std::move(root_in_slot);
    root_checked_ = true;  // made here
    std::memcpy(seen_prefix_.data() + which * kSlotFixed, slot.data(), kSlotFixed);
    for (uint32_t pg : freed) cache_.erase(pg);
    for (auto& [pg, bytes] : pending_) {
        bool leaf = PageView(bytes->data(), K).leaf();
        cache_put(pg, std::move(bytes), leaf);
    }
    finished = true;
    return Status::ok();
}

Status IndexFile::verify_page(uint32_t pgno, uint32_t crc, int level, const std::string* lo,
                              const std::string* hi, std::vector<bool>& seen, std::string& last,
                              VerifyReport& rep, const std::function<Status(const Entry&)>& visit) {
    const uint32_t K = hdr_.key_length, E = K + 4, P = hdr_.page_size;
    if (pgno == 0 || pgno >= hdr_.page_count)
        return corrupt(path_, "a branch points to page " + std::to_string(pgno));
    if (seen[pgno])
        return corrupt(path_, "page " + std::to_string(pgno) + " is reached twice (byte " +
                                  std::to_string(page_offset(pgno, P)) + ")");
    seen[pgno] = true;
    ++rep.tree_pages;
    std::string page(P, '\0');
    if (root_page_ && pgno == hdr_.root) {  // the header carries it
        page = *root_page_;
    } else {
        size_t got = 0;
        if (Status s = file_->read_at(page_offset(pgno, P), page.data(), P, &got); !s) return s;
        page.resize(got);
    }
    PageExpect e{P, K, pgno, hdr_.page_count, hdr_.counter, crc, level};
    if (Status s = check_page(page, e, path_); !s) return s;
    PageView v(page.data(), K);
    auto out_of_bounds = [&](std::string_view x) {
        return (lo && std::memcmp(x.data(), lo->data(), E) < 0) ||
               (hi && std::memcmp(x.data(), hi->data(), E) >= 0);
    };
    auto where = [&] {
        return "page " + std::to_string(pgno) + " (byte " + std::to_string(page_offset(pgno, P)) +
               ")";
    };
    const uint32_t n = v.count();
    if (v.leaf()) {
        for (uint32_t i = 0; i < n; ++i) {
            std::string_view x = v.entry(i);
            if (out_of_bounds(x))
                return corrupt(path_, "an entry of " + where() + " lies outside its branch");
            if (!last.empty() && std::memcmp(last.data(), x.data(), E) >= 0)
                return corrupt(path_, "entries out of order at " + where());
            last.assign(x);
            ++rep.entries;
            if (visit)
                if (Status s = visit(Entry{std::string(x.substr(0, K)), get_be32(x.data() + K)});
                    !s)
                    return s;
        }
        return Status::ok();
    }
    std::vector<std::string> seps(n);
    for (uint32_t i = 0; i < n; ++i) {
        seps[i].assign(v.entry(i));
        if (out_of_bounds(seps[i]))
            return corrupt(path_, "a separator of " + where() + " lies outside its branch");
    }
    std::vector<ChildRef> kids;
    for (uint32_t i = 0; i <= n; ++i) kids.push_back({v.child(i), v.child_crc(i)});
    for (uint32_t i = 0; i <= n; ++i) {
        const std::string* clo = i == 0 ? lo : &seps[i - 1];
        const std::string* chi = i == n ? hi : &seps[i];
        if (Status s =
                verify_page(kids[i].pgno, kids[i].crc, level - 1, clo, chi, seen, last, rep, visit);
            !s)
            return s;
    }
    return Status::ok();
}

Result<VerifyReport> IndexFile::verify(const std::function<Status(const Entry&)>& visit) {
    Lock lk(*this);
    if (Status s = lk.take(LockKind::Read); !s) return s;
    seen_prefix_.clear();
    if (Status s = reload(); !s) return s;
    VerifyReport rep;
    rep.height = hdr_.height;
    rep.counter = hdr_.counter;
    std::vector<bool> seen(hdr_.page_count, false);
    std::string last;
    if (hdr_.root != 0)
        if (Status s = verify_page(hdr_.root, hdr_.root_crc, hdr_.height - 1, nullptr, nullptr,
                                   seen, last, rep, visit);
            !s)
            return s;
    if (rep.entries != hdr_.entries)
        return corrupt(path_, "the header counts " + std::to_string(hdr_.entries) +
                                  " entries and the tree holds " + std::to_string(rep.entries) +
                                  " (byte 48)");
    for (uint32_t pg : hdr_.free) {
        if (seen[pg])
            return corrupt(path_,
                           "page " + std::to_string(pg) + " is listed free and used (byte 56)");
        seen[pg] = true;
    }
    rep.free_pages = static_cast<uint32_t>(hdr_.free.size());
    rep.leaked_pages = hdr_.page_count - 1 - rep.tree_pages - rep.free_pages;
    return rep;
}

Result<uint64_t> IndexFile::scan(const EntryVisit& visit) {
    Lock lk(*this);
    if (Status s = lk.take(LockKind::Read); !s) return s;
    seen_prefix_.clear();
    if (Status s = reload(); !s) return s;
    if (hdr_.root == 0) {
        if (hdr_.entries != 0) return corrupt(path_, "an empty tree counts entries (byte 48)");
        return uint64_t{0};
    }
    const uint32_t K = hdr_.key_length, P = hdr_.page_size;
    std::vector<bool> seen(hdr_.page_count, false);
    auto check = [&](std::string_view page, const ChildRef& ref, int level) -> Status {
        if (ref.pgno == 0 || ref.pgno >= hdr_.page_count)
            return corrupt(path_, "a branch points to page " + std::to_string(ref.pgno));
        if (seen[ref.pgno])
            return corrupt(path_, "page " + std::to_string(ref.pgno) + " is reached twice");
        seen[ref.pgno] = true;
        return check_page(page, PageExpect{P, K, ref.pgno, hdr_.page_count, hdr_.counter, ref.crc,
                                           level},
                          path_);
    };
    // The branches level by level (a few hundred pages for a million
    // entries), each read alone, give the leaves with the checksums their
    // parents recorded.
    std::vector<ChildRef> refs{{hdr_.root, hdr_.root_crc}};
    std::string page;
    for (int level = hdr_.height - 1; level > 0; --level) {
        std::vector<ChildRef> below;
        for (const ChildRef& ref : refs) {
            page.assign(P, '\0');
            size_t got = 0;
            if (root_page_ && ref.pgno == hdr_.root) {  // the header carries it
                page = *root_page_;
                got = P;
            } else if (ref.pgno != 0 && ref.pgno < hdr_.page_count) {
                if (Status s = file_->read_at(page_offset(ref.pgno, P), page.data(), P, &got); !s)
                    return s;
            }
            page.resize(got);
            if (Status s = check(page, ref, level); !s) return s;
            PageView v(page.data(), K);
            for (uint32_t i = 0; i <= v.count(); ++i) below.push_back({v.child(i), v.child_crc(i)});
        }
        refs = std::move(below);
    }
    if (root_page_ && hdr_.height == 1) {  // a single leaf, which the header carries
        if (Status s = check(*root_page_, refs[0], 0); !s) return s;
        PageView v(root_page_->data(), K);
        for (uint32_t e = 0, n = v.count(); e < n; ++e) {
            std::string_view x = v.entry(e);
            visit(x.substr(0, K), get_be32(x.data() + K));
        }
        if (v.count() != hdr_.entries)
            return corrupt(path_, "the header counts " + std::to_string(hdr_.entries) +
                                      " entries and the tree holds " + std::to_string(v.count()) +
                                      " (byte 48)");
        return uint64_t{v.count()};
    }
    // The leaves in file order, runs of neighbouring pages in one read.
    std::sort(refs.begin(), refs.end(),
              [](const ChildRef& a, const ChildRef& b) { return a.pgno < b.pgno; });
    constexpr size_t kRunPages = 256;
    std::string run;
    uint64_t entries = 0;
    for (size_t i = 0; i < refs.size();) {
        size_t j = i + 1;
        while (j < refs.size() && j - i < kRunPages && refs[j].pgno == refs[j - 1].pgno + 1 &&
               refs[j].pgno < hdr_.page_count)
            ++j;
        size_t got = 0;
        if (refs[i].pgno != 0 && refs[i].pgno < hdr_.page_count) {
            run.resize((j - i) * P);
            if (Status s = file_->read_at(page_offset(refs[i].pgno, P), run.data(), run.size(), &got);
                !s)
                return s;
        }
        for (size_t k = i; k < j; ++k) {
            const size_t at = (k - i) * P;
            std::string_view leaf(run.data() + std::min(at, got), at + P <= got ? P : 0);
            if (Status s = check(leaf, refs[k], 0); !s) return s;
            PageView v(leaf.data(), K);
            for (uint32_t e = 0, n = v.count(); e < n; ++e) {
                std::string_view x = v.entry(e);
                visit(x.substr(0, K), get_be32(x.data() + K));
            }
            entries += v.count();
        }
        i = j;
    }
    if (entries != hdr_.entries)
        return corrupt(path_, "the header counts " + std::to_string(hdr_.entries) +
                                  " entries and the tree holds " + std::to_string(entries) +
                                  " (byte 48)");
    return entries;
}

}  // namespace xbase
