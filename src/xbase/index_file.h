// IndexFile: one single-key index file, a page-based B+tree of our own
// format (index_format.h, doc/index-format.md), shared between processes.
//
// Every change is a copy-on-write commit: the pages on the path from the
// changed leaf to the root are written to free pages, then the header slot
// that is not current gets the new root and a higher change counter. A
// process killed at any point leaves the old or the new state. Writers and
// readers of all processes meet on an OFD byte-range lock of the index file
// (see index_file.cpp); each read re-checks the header and drops the page
// cache when another process moved the counter, so changes made elsewhere
// are seen at the next access.
//
// Cursor moves are stateless (KeyedIndex): next/prev re-seek from the entry
// given. next/prev of an invalid entry (recno 0) return an invalid entry.
// Inserting an entry that is present, or erasing one that is absent, changes
// nothing and succeeds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/expr.h"
#include "xbase/index_format.h"
#include "xbase/io.h"
#include "xbase/keyed_index.h"

namespace xbase {

struct IndexOptions {
    bool read_only = false;
    int64_t lock_wait_ms = 2000;  // how long a lock held elsewhere is retried
    bool sync = false;            // fdatasync pages and header at every commit
    // Pages kept in memory (leaves are evicted first in, first out): enough
    // for the whole of a name index of a million items (about 12,000 pages
    // of 4 KiB), so seeks over it stop reading and checking pages.
    size_t cache_pages = 16384;
};

struct BuildOptions {
    size_t memory_limit = size_t{256} << 20;  // entry bytes sorted in memory before spilling runs
};

struct VerifyReport {
    uint64_t entries = 0;
    uint32_t height = 0;
    uint32_t tree_pages = 0;
    uint32_t free_pages = 0;
    uint32_t leaked_pages = 0;  // neither in the tree nor listed free (reclaimed by a rebuild)
    uint64_t counter = 0;
};

class IndexFile final : public KeyedIndex {
  public:
    // Receives one (key, recno) per record; keys are expr.length() bytes.
    using Emit = std::function<base::Status(std::string_view key, uint32_t recno)>;
    using Feed = std::function<base::Status(const Emit& emit)>;

    // Writes a complete index of the entries `feed` emits to `path` + ".new",
    // syncs it and renames it over `path`: a crash leaves the old file or the
    // new one, never half of one. Entries need not come sorted; each record
    // number may come once.
    static base::Status build(Env& env, const std::string& path, const KeyExpr& expr,
                              const Feed& feed, const BuildOptions& options = {});
    // The same written to a new file beside `path` (create_beside's name,
    // `<path>.<8 hex>.new`) and synced, `path` left as it is: returns the
    // new file's path, which the caller swaps in with the rest of its set
    // (swap.h) or removes.
    static base::Result<std::string> build_beside(Env& env, const std::string& path,
                                                  const KeyExpr& expr, const Feed& feed,
                                                  const BuildOptions& options = {});
    // An empty index (build with no entries).
    static base::Status create(Env& env, const std::string& path, const KeyExpr& expr);

    // Opens an index; its stored expression is compiled again against the
    // table's fields and functions and must give the stored key length and
    // type. A foreign or damaged file is Code::Corruption.
    static base::Result<std::unique_ptr<IndexFile>> open(Env& env, const std::string& path,
                                                         const Fields& fields,
                                                         const FunctionRegistry& functions,
                                                         const IndexOptions& options = {});

    // Opens an index with its key expression already compiled (the one it
    // was built from, or that of the file it was renamed over): Corruption
    // unless the file's stored expression, key length and key type are
    // the expression's.
    static base::Result<std::unique_ptr<IndexFile>> open_as(Env& env, const std::string& path,
                                                            const KeyExpr& expr,
                                                            const IndexOptions& options = {});

    const std::string& path() const override { return path_; }
    const IndexOptions& options() const { return opts_; }
    const std::string& expression() const override { return expr_.text(); }
    uint32_t key_length() const override { return expr_.length(); }
    std::string key_of(std::string_view record) const override { return expr_.key_of(record); }
    const KeyExpr& key_expr() const { return expr_; }

    base::Status insert(std::string_view key, uint32_t recno) override;
    base::Status erase(std::string_view key, uint32_t recno) override;
    // Erases (old_key, recno) and inserts (new_key, recno) in one commit: a
    // crash or a failure leaves the one entry or the other, never neither.
    base::Status replace(std::string_view old_key, std::string_view new_key,
                         uint32_t recno) override;

    base::Result<Entry> first() override;
    base::Result<Entry> last() override;
    base::Result<Entry> seek(std::string_view key) override;
    base::Result<Entry> next(const Entry& from) override;
    base::Result<Entry> prev(const Entry& from) override;

    std::optional<uint64_t> entries_seen() const override {
        return seen_prefix_.empty() ? std::nullopt : std::optional<uint64_t>(hdr_.entries);
    }
    base::Result<uint64_t> entries_now() override { return count(); }
    base::Status hold_for_write() override;
    void release_hold() override;

    // The number of entries and the change counter, as the file has them now.
    base::Result<uint64_t> count();
    base::Result<uint64_t> counter();

    // Full structural check under the read lock: every page's checksum and
    // place, key order across pages, separator bounds, counts, the height,
    // the free list. `visit` gets every entry in order (the checker compares
    // them with the table); an error it returns stops the walk.
    base::Result<VerifyReport> verify(const std::function<base::Status(const Entry&)>& visit = {});

    // Every entry, leaf by leaf in the file's order (not key order), under
    // the read lock: the branches read page by page, the leaves in large
    // reads; each page's checksum, place and order checked as a seek checks
    // it, and the entries counted against the header (Corruption when
    // anything is off, before or after some entries were visited). For a
    // reader that wants all the keys at once, not one seek.
    using EntryVisit = std::function<void(std::string_view key, uint32_t recno)>;
    base::Result<uint64_t> scan(const EntryVisit& visit);

  private:
    using PagePtr = std::shared_ptr<const std::string>;
    struct Frame {
        PagePtr page;
        uint32_t idx;  // branch: child taken; leaf: position
    };
    struct Node;
    class Lock;

    IndexFile(Env& env, std::string path, std::unique_ptr<File> file, KeyExpr expr,
              IndexOptions options)
        : env_(env),
          path_(std::move(path)),
          file_(std::move(file)),
          expr_(std::move(expr)),
          opts_(options) {}

    base::Status lock(LockKind kind);
    void unlock();
    base::Status refresh();
    // True when both header slots begin as this open last saw them.
    base::Result<bool> header_unchanged();
    base::Status reload();
    base::Result<PagePtr> load(uint32_t pgno, uint32_t crc, int level);
    void cache_put(uint32_t pgno, PagePtr page, bool leaf);

    // Descends to the leaf where entries stop being "before" the target:
    // before(e) is e[0:L] < t (strict: <=). Fills `path` root first. A
    // separator may equal an entry erased since; the entries equal to it
    // live right of it, so `exact` (the leaf that holds or would hold the
    // full entry t) takes separators <= t in branches.
    base::Status descend(std::string_view t, bool strict, std::vector<Frame>& path,
                         bool exact = false);
    base::Result<Entry> at_or_after(std::vector<Frame>& path);
    base::Result<Entry> before(std::vector<Frame>& path);
    base::Result<Entry> edge(bool rightmost, std::vector<Frame>& path);
    Entry entry_of(const PagePtr& leaf, uint32_t i) const;
    base::Result<Entry> read(const std::function<base::Result<Entry>()>& op);

    struct Change {
        std::string_view key;
        uint32_t recno;
        bool insert;
    };
    base::Status commit(const std::vector<Change>& changes, const char* op);
    base::Status verify_page(uint32_t pgno, uint32_t crc, int level, const std::string* lo,
                             const std::string* hi, std::vector<bool>& seen, std::string& last,
                             VerifyReport& rep,
                             const std::function<base::Status(const Entry&)>& visit);

    Env& env_;
    std::string path_;
    std::unique_ptr<File> file_;
    KeyExpr expr_;
    IndexOptions opts_;
    ixf::Header hdr_;
    // The file's root page when its header slot carries it (version 2), as
    // a whole page; null when the root page is in the file.
    PagePtr root_page_;
    bool root_checked_ = false;  // root_page_ passed the checks of a page read
    std::string seen_prefix_;  // the two slot prefixes as last read; empty: reload
    std::unordered_map<uint32_t, PagePtr> cache_;
    // Written by the commit in progress (a few pages, looked up by number).
    std::vector<std::pair<uint32_t, PagePtr>> pending_;
    std::string run_;  // neighbouring pages joined for one write
    std::deque<uint32_t> leaf_fifo_;
    bool lockless_ = false;    // reads may skip the lock (File::reads_coherent_without_lock)
    bool cache_only_ = false;  // a read without the lock: load() may not go to the disk
    // hold_for_write: the write lock is this open's until release_hold, and
    // hdr_ is the file's state (own commits keep it so) unless seen_prefix_
    // was cleared by a failure.
    bool held_ = false;
};

}  // namespace xbase
