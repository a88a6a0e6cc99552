#include "xbase/table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/cp1252.h"
#include "base/scope_exit.h"
#include "xbase/swap.h"

namespace xbase {

using base::Date;
using base::DateTime;
using base::Decimal;
using base::Result;

namespace {

// Sequential skips read this much ahead.
constexpr size_t kWindowBytes = 64 * 1024;

Status bad_field(const std::string& path, const char* op, const std::string& what) {
    return Status::error(Code::InvalidArgument, op, path, 0, what);
}

// struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is January
// 2024. A day that Date::ymd does not accept comes back as the empty Date.
Date local_date_of(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    auto d = Date::ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return d ? *d : Date();
}

bool contains(const std::vector<uint32_t>& v, uint32_t n) {
    return std::find(v.begin(), v.end(), n) != v.end();
}

}  // namespace

Result<Date> file_date(Env& env, const std::string& path) {
    auto m = env.mtime(path);
    if (!m) return m.status();
    return local_date_of(*m);
}

Table::Table(Env& env, std::string path, std::unique_ptr<File> file, TableHeader h, TableOptions o)
    : env_(env),
      path_(std::move(path)),
      file_(std::move(file)),
      h_(std::move(h)),
      mode_(o.mode),
      locker_(env, o.retry_ms),
      hide_deleted_(o.hide_deleted),
      cp_(CodePage::for_byte(h_.code_page)) {
    rec_ = blank_record();
    note_layout();
}

void Table::note_layout() {
    nul_checks_.clear();
    for (size_t i = 0; i < h_.fields.size(); ++i) {
        const Field& f = h_.fields[i];
        if (f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'L') continue;
        if (f.length == 0 || f.offset + f.length > h_.record_length) continue;
        nul_checks_.push_back({f.offset, f.length, static_cast<int>(i)});
    }
}

// torn_field over the fields noted: a field is torn only when its first
// byte is NUL, which hardly any is, so a record costs a byte per field.
int Table::torn_at(std::string_view rec) const {
    if (rec.size() < h_.record_length) return torn_field(h_, rec);
    for (const NulCheck& c : nul_checks_) {
        if (rec[c.offset] != '\0') continue;
        if (rec.substr(c.offset, c.length).find_first_not_of('\0') == std::string_view::npos)
            return c.field;
    }
    return -1;
}

Table::~Table() {
    // Locks go with the file description; nothing else to release.
}

namespace {

// How often an open follows a table that other workstations replace under
// it before giving up (each replace needs their exclusive use, so more than
// a few in a row mean something else is wrong).
constexpr int kReopenTries = 10;

Status replaced_error(const std::string& path, const char* op) {
    return Status::error(Code::Busy, op, path, 0,
                         "the table was replaced by another workstation while in use");
}

// Opens `path` and takes its open mode, then checks that the path still
// names the file locked: one that was replaced while we waited for its lock
// is let go and the new one opened instead. *size gets the file's size.
Result<std::unique_ptr<File>> open_locked(Env& env, const std::string& path, OpenMode mode,
                                          Locker& locker) {
    OpenFlags fl;
    fl.write = mode != OpenMode::ReadOnly;
    for (int i = 0; i < kReopenTries; ++i) {
        auto f = env.open(path, fl);
        if (!f) {
            // A swap that makes the table (none stood before) left unfinished.
            if (f.status().code() != Code::NotFound || !env.exists(swap_marker(path)))
                return f.status();
            if (Status s = finish_swap(env, path, locker.retry_ms()); !s) return s;
            continue;
        }
        Status s = locker.lock_open_mode(**f, mode == OpenMode::Exclusive);
        if (!s) return s;
        auto same = still_named(env, **f);
        if (!same) return same.status();
        if (!*same) continue;
        // A swap of the set this table leads stands unfinished (a run
        // swapping now, or one killed part way): finished before anything
        // is read, so the table is never paired with another generation's
        // index (swap.h). Our open goes first: the swap renames over it.
        if (env.exists(swap_marker(path))) {
            f->reset();
            s = finish_swap(env, path, locker.retry_ms());
            if (!s) return s;
            continue;
        }
        return std::move(f).value();
    }
    return replaced_error(path, "open");
}

// Reads the header in two steps, because its full length is itself stored in the fixed first part.
// The size measured here is handed out as well, so that the caller counts records from the same
// size the header was checked against.
Result<TableHeader> read_header(File& f, const std::string& path, uint64_t* size_out) {
    auto size = f.size();
    if (!size) return size.status();
    // A file shorter than the fixed part gives a shorter head; parse_header() gets it as it is,
    // together with the real size, and decides.
    std::string head(std::min<uint64_t>(*size, kHeaderSize), '\0');
    size_t got = 0;
    Status s = f.read_at(0, head.data(), head.size(), &got);
    if (!s) return s;
    head.resize(got);
    if (head.size() == kHeaderSize) {
        // Bytes 8 and 9 hold the whole header length, low byte first: C1 00 gives 193. The longer
        // read starts again at 0, so head is one contiguous header. A length that is not larger
        // than the fixed part, or that reaches past the end of the file, skips the second read and
        // leaves the judgement to parse_header().
        uint32_t hl = le16(head.data() + 8);
        if (hl > kHeaderSize && hl <= *size) {
            head.resize(hl);
            s = f.read_at(0, head.data(), hl, &got);
            if (!s) return s;
            head.resize(got);
        }
    }
    *size_out = *size;
    return parse_header(head, *size, path);
}

}  // namespace

// The record count comes from the file size, not from the count in the header. The new table
// stands one past its last record with a blank buffer: with 5 records recno_ is 6, and a move is
// needed before there is a record to read.
Result<std::unique_ptr<Table>> Table::open(Env& env, const std::string& path, TableOptions o) {
    Locker locker(env, o.retry_ms);
    auto f = open_locked(env, path, o.mode, locker);
    if (!f) return f.status();
    uint64_t size = 0;
    auto h = read_header(**f, path, &size);
    if (!h) return h.status();
    std::unique_ptr<Table> t(new Table(env, path, std::move(f).value(), std::move(h).value(), o));
    t->count_ = t->h_.record_count_for_size(size);
    t->recno_ = t->count_ + 1;
    return t;
}

Status Table::reopen() {
    auto f = open_locked(env_, path_, mode_, locker_);
    if (!f) return f.status();
    uint64_t size = 0;
    auto h = read_header(**f, path_, &size);
    if (!h) return h.status();
    const bool same_layout = h->record_length == h_.record_length &&
                             h->header_length == h_.header_length &&
                             h->fields.size() == h_.fields.size();
    (void)buf();  // the current record, before the layout it is read with changes
    file_ = std::move(f).value();
    h_ = std::move(h).value();
    note_layout();
    memo_.reset();
    memo_looked_up_ = false;
    date_touched_ = false;
    window_records_ = 0;
    count_ = h_.record_count_for_size(size);
    if (!same_layout) {
        pending_new_ = false;
        set_eof();
    }
    return Status::ok();
}

Result<bool> Table::current(std::optional<uint64_t>* size) {
    if (id_of_ != file_.get()) {
        auto id = file_->id();
        if (!id) return id.status();
        file_id_ = *id;
        id_of_ = file_.get();
    }
    if (!size || !file_->reads_coherent_without_lock()) return still_named(env_, path_, file_id_);
    // On a local disk the stat of the path tells the size of the file it
    // names too: one call for the check and the count.
    size->reset();
    auto now = env_.path_stat(path_);
    if (!now) {
        if (now.status().code() == Code::NotFound) return false;
        return now.status();
    }
    if (!(now->id == file_id_)) return false;
    *size = now->size;
    return true;
}

// Counts the locks a caller asked for through lock_record(), lock_append() and lock_table(). The
// short ones that write_in_place() and append_buffer() take for themselves are not recorded here.
bool Table::holds_locks() const {
    return table_locked_ || append_locked_ || !held_records_.empty();
}

// Nobody can replace a table that is open exclusively. With locks held the handle must stay,
// because reopening would leave those locks behind on the old file while this object still
// believes it has them.
Status Table::ensure_current() {
    if (mode_ == OpenMode::Exclusive || holds_locks()) return Status::ok();
    auto same = current();
    if (!same) return same.status();
    return *same ? Status::ok() : reopen();
}

Status Table::lock_current(const std::function<Status()>& lock,
                           const std::function<void()>& unlock, std::optional<uint64_t>* size) {
    for (int tries = 0;; ++tries) {
        Status s = lock();
        if (!s) return s;
        auto same = current(size);
        if (!same) {
            unlock();
            return same.status();
        }
        if (*same) return s;
        // The lock is on a file that was replaced while we held it open:
        // nobody else will see what we do to it. Let go, open the new one.
        unlock();
        if (tries >= kReopenTries || holds_locks()) return replaced_error(path_, "lock");
        s = reopen();
        if (!s) return s;
    }
}

// Builds the empty table in a temporary file beside the target and renames it into place, so the
// name refers to the old table or to a complete new one. An existing table is replaced only when
// the caller asks for it.
Result<std::unique_ptr<Table>> Table::create(Env& env, const std::string& path,
                                             const Fields& fields, TableOptions o, bool replace) {
    auto h = make_header(fields, env.clock().today());
    // make_header() is not given the path, so its error is wrapped again to name the table
    // concerned.
    if (!h) return Status::error(h.status().code(), "create", path, 0, h.status().detail());
    // Someone else's open of an older table of this name must not see it
    // replaced: we hold it for exclusive use while the new one takes its place.
    std::unique_ptr<File> old;
    if (env.exists(path)) {
        if (!replace)
            return Status::error(Code::InvalidArgument, "create", path, 0, "the table exists");
        auto of = claim_exclusive(env, path, o.retry_ms);
        if (!of) return of.status();
        old = std::move(of).value();
    }
    // An empty table is a header followed directly by the end-of-file mark.
    std::string bytes = encode_header(*h);
    bytes.push_back(kEndOfFile);
    auto tmp = create_beside(env, path);
    if (!tmp) return tmp.status();
    Status s = tmp->file->write_at(0, bytes.data(), bytes.size());
    // The contents are synced before the rename; otherwise a crash could leave the table's name on
    // a file whose bytes never reached the disk.
    if (s) s = tmp->file->sync();
    tmp->file.reset();
    if (s) s = replace_by_rename(env, tmp->path, path, &old, nullptr, o.retry_ms);
    if (!s) {
        (void)env.remove(tmp->path);
        return s;
    }
    // The claim on the old table has done its work once the rename is through. The open that
    // follows takes its own open-mode lock on the new file.
    old.reset();
    return open(env, path, o);
}

Date Table::today() const {
    return env_.clock().today();
}

Result<Date> Table::file_date() {
    return xbase::file_date(env_, path_);
}

// A record with nothing in it: spaces everywhere, zero bytes in binary fields. The spaces would
// not read as empty there, as four of them in an 'I' field decode to 0x20202020, which is
// 538976288.
std::string Table::blank_record() const {
    std::string r(h_.record_length, ' ');
    for (const Field& f : h_.fields) {
        // Type 'B' and the memo types hold binary data in the later variant alone; elsewhere they
        // keep the spaces of a text field.
        bool binary = f.type == 'T' || f.type == 'I' || f.type == 'Y' || f.type == '0' ||
                      (h_.later_variant() && (f.type == 'B' || is_memo_type(f.type, true)));
        if (binary) std::memset(&r[f.offset], 0, f.length);
    }
    return r;
}

// Called before a write touches the file. reopen() does not clear broken_, so following a replaced
// table does not make a broken handle writable again.
Status Table::check_writable(const char* op) const {
    if (mode_ == OpenMode::ReadOnly)
        return Status::error(Code::ReadOnly, op, path_, 0, "the table is open read-only");
    if (broken_)
        return Status::error(Code::ReadOnly, op, path_, 0,
                             "an earlier write failed; the table must be reopened");
    return Status::ok();
}

// For failures after which the file may no longer match what this object holds. Failures found
// before the first byte is written, such as a lock not granted, are returned without it, and the
// table stays writable.
Status Table::fail(Status s) {
    broken_ = true;
    return s;
}

// ---------------------------------------------------------------- position

Status Table::refresh_count() {
    // The size is the authority on how many records there are: the header's count is written after
    // the record itself and may lag behind.
    auto size = file_->size();
    if (!size) return size.status();
    count_ = h_.record_count_for_size(*size);
    return Status::ok();
}

// Brings both the file handle and count_ up to date before a lookup. The long way checks the path
// and then asks the handle for its size; the short way below gets both from one stat.
Status Table::refresh_current() {
    if (mode_ == OpenMode::Exclusive || holds_locks() || !file_->reads_coherent_without_lock()) {
        Status s = ensure_current();
        return s ? refresh_count() : s;
    }
    // On a local disk the stat of the path that tells whether it still
    // names this file tells that file's size too: one call instead of two.
    if (id_of_ != file_.get()) {
        auto id = file_->id();
        if (!id) return id.status();
        file_id_ = *id;
        id_of_ = file_.get();
    }
    auto now = env_.path_stat(path_);
    // A missing path is not an error yet. It goes on to reopen(), which either finds a file under
    // the name again or reports why it cannot be opened.
    if (!now && now.status().code() != Code::NotFound) return now.status();
    if (!now || !(now->id == file_id_)) {
        Status s = reopen();
        return s ? refresh_count() : s;
    }
    // The stat may come without a size; then the open handle is asked.
    if (!now->size) return refresh_count();
    count_ = h_.record_count_for_size(*now->size);
    return Status::ok();
}

// In exclusive mode nobody else can add records, so count_ is already right and no file call is
// made.
Result<uint32_t> Table::record_count() {
    if (mode_ != OpenMode::Exclusive) {
        Status s = refresh_current();
        if (!s) return s;
    }
    return count_;
}

void Table::set_eof() {
    recno_ = count_ + 1;
    view_ = nullptr;
    rec_ = blank_record();
    eof_ = true;
    pending_new_ = false;
    cursor_ = Entry{};
}

Status Table::load(uint32_t n, bool sequential) {
    const uint32_t rl = h_.record_length;
    pending_new_ = false;
    if (sequential && n >= window_first_ && n < window_first_ + window_records_) {
        view_ = window_.data() + static_cast<size_t>(n - window_first_) * rl;
    } else if (sequential) {
        uint32_t want = std::max<uint32_t>(1, static_cast<uint32_t>(kWindowBytes / rl));
        want = std::min(want, count_ - n + 1);
        (void)buf();  // the window's bytes are about to change under the view
        window_.resize(static_cast<size_t>(want) * rl);
        size_t got = 0;
        Status s = file_->read_at(h_.record_offset(n), window_.data(), window_.size(), &got);
        if (!s) {
            window_records_ = 0;
            return s;
        }
        window_first_ = n;
        window_records_ = static_cast<uint32_t>(got / rl);
        // No NUL byte anywhere: no record of the window is torn (the
        // usual case for tables of text, number and date fields).
        window_nul_free_ =
            std::memchr(window_.data(), '\0', static_cast<size_t>(window_records_) * rl) == nullptr;
        if (window_records_ == 0)
            return Status::error(Code::Corruption, "read", path_, 0,
                                 "record " + std::to_string(n) + " is missing (byte " +
                                     std::to_string(h_.record_offset(n)) + ")");
        view_ = window_.data();
    } else {
        view_ = nullptr;
        rec_.resize(rl);
        size_t got = 0;
        Status s = file_->read_at(h_.record_offset(n), rec_.data(), rl, &got);
        if (!s) return s;
        if (got < rl)
            return Status::error(Code::Corruption, "read", path_, 0,
                                 "record " + std::to_string(n) + " is cut short (byte " +
                                     std::to_string(h_.record_offset(n)) + ")");
    }
    recno_ = n;
    eof_ = bof_ = false;
    if (order_ > 0) cursor_ = Entry{indexes_[order_ - 1]->key_of(cur()), n};
    if (!accept_torn_ && !(view_ && window_nul_free_))
        if (int t = torn_at(cur()); t >= 0) {
            const Field& f = h_.fields[static_cast<size_t>(t)];
            return Status::error(Code::Corruption, "read", path_, 0,
                                 "record " + std::to_string(n) + " is torn: field " + f.name +
                                     " holds NUL bytes (byte " +
                                     std::to_string(h_.record_offset(n) + f.offset) + ")");
        }
    return Status::ok();
}

Status Table::go_to_torn(uint32_t n) {
    accept_torn_ = true;
    Status s = go_to(n);
    accept_torn_ = false;
    return s;
}

Status Table::repair_header_count(bool* repaired) {
    if (repaired) *repaired = false;
    Status s = check_writable("repair");
    if (!s) return s;
    if (mode_ == OpenMode::Shared && !append_locked_)
        return Status::error(Code::InvalidArgument, "repair", path_, 0,
                             "needs exclusive use or the append lock");
    std::string head(8, '\0');
    size_t got = 0;
    s = file_->read_at(0, head.data(), head.size(), &got);
    if (!s) return s;
    if (got < head.size()) return Status::ok();
    const uint32_t stored = le32(head.data() + 4);
    if (Status c = refresh_count(); !c) return c;
    if (stored <= count_) return Status::ok();
    std::string dc = encode_date_and_count(today(), count_, h_.version);
    s = file_->write_at(1, dc.data(), dc.size());
    if (s) s = file_->sync();
    if (!s) return fail(s);
    h_.header_count = count_;
    if (repaired) *repaired = true;
    return Status::ok();
}

// Goes to a record by number, whatever the order and even if the record is deleted and deleted
// ones are hidden. Numbers that do not exist end at end of file without an error.
Status Table::go_to(uint32_t n) {
    window_records_ = 0;
    // The count is refreshed only when n looks out of range. It may be a record added elsewhere
    // since the last look, and an ordinary move saves the call.
    if (n == 0 || n > count_) {
        Status s = refresh_current();
        if (!s) return s;
    }
    if (n == 0 || n > count_) {
        set_eof();
        bof_ = false;
        return Status::ok();
    }
    return load(n, false);
}

// One record in the current order; sets eof_ or bof_ at the ends.
Status Table::step(int dir) {
    // In natural order the neighbour is simply the next or previous number. At a true end forward
    // the buffer turns blank, while at the beginning the current record stays in the buffer and
    // only bof_ is set.
    if (order_ == 0) {
        uint32_t n;
        if (dir > 0) {
            if (eof_) return Status::ok();
            n = recno_ + 1;
            // Before end of file is declared the size is read again, so a reader standing on the
            // last record sees records appended elsewhere in the meantime.
            if (n > count_) {
                Status s = refresh_count();
                if (!s) return s;
                if (n > count_) {
                    set_eof();
                    return Status::ok();
                }
            }
            return load(n, true);
        }
        // Backward from end of file leads to the last record as of now. In an empty table count_
        // is 0, which becomes bof_ below.
        if (eof_) {
            Status s = refresh_count();
            if (!s) return s;
            n = count_;
        } else {
            n = recno_ - 1;
        }
        if (n == 0) {
            bof_ = true;
            return Status::ok();
        }
        // The window reads forward from n, so it would not help a backward walk; the record is
        // read by itself.
        return load(n, false);
    }
    KeyedIndex& ix = *indexes_[order_ - 1];
    if (dir > 0 && eof_) return Status::ok();
    // Copies, because reach() may call the search twice and load() changes cursor_ and eof_ in
    // between. Both attempts must start from the same place.
    const Entry from = cursor_;
    const bool from_end = eof_;
    Result<Entry> e = reach(ix, [&]() -> Result<Entry> {
        return dir > 0 ? ix.next(from) : (from_end ? ix.last() : ix.prev(from));
    });
    if (!e) return e.status();
    if (!e->valid()) {
        if (dir > 0) {
            set_eof();
        } else {
            bof_ = true;
        }
    }
    return Status::ok();
}

// Finds an index entry, loads its record and checks that the record still has the entry's key. An
// entry that accept turns down is returned without loading its record, so a missed lookup leaves
// the position to the caller.
Result<Entry> Table::reach(KeyedIndex& ix, const std::function<Result<Entry>()>& find,
                           const std::function<bool(const Entry&)>& accept) {
    for (int attempt = 0;; ++attempt) {
        Result<Entry> e = find();
        if (!e || !e->valid() || (accept && !accept(*e))) return e;
        const Entry at = *e;
        Status s;
        // The index may name a record appended after count_ was last read. The size is looked at
        // again before the entry is called stale.
        if (at.recno > count_) s = refresh_count();
        if (s && at.recno > count_)
            s = Status::error(Code::Corruption, "read", ix.path(), 0,
                              "the index names record " + std::to_string(at.recno) +
                                  " beyond the table's " + std::to_string(count_) +
                                  " (stale index)");
        if (s) s = load(at.recno, false);
        // load() keyed the cursor (ix is the controlling index) with the record as it is now.
        if (s && cursor_.key != at.key)
            s = Status::error(Code::Corruption, "read", ix.path(), 0,
                              "record " + std::to_string(at.recno) +
                                  " does not have the key its index entry holds (stale index)");
        if (s) {
            cursor_ = at;
            return e;
        }
        // Only a mismatch in shared mode is worth a second look, and only once: attempt 0 waits
        // and searches again, attempt 1 returns its error. Other errors come back at once.
        if (s.code() != Code::Corruption || attempt > 0 || mode_ != OpenMode::Shared) return s;
        // Another workstation may be between the record and its index
        // entries: it holds the record's lock (an append also the append
        // lock) until they are in. Wait for it and look once more.
        Status w = wait_for_appends(at.recno, at.recno);
        if (!w) return w;
        if (Status r = refresh_count(); !r) return r;
    }
}

// Taking the lock and dropping it again is the wait: it is granted once the other writer is done.
// A record this open has locked itself is skipped, because the unlock would drop that lock.
Status Table::wait_for_record(uint32_t n) {
    if (mode_ != OpenMode::Shared || table_locked_ || contains(held_records_, n))
        return Status::ok();
    const uint64_t off = h_.record_offset(n);
    // No lock can be placed at such an offset, so there is nobody to wait for.
    if (off >= kMaxLockableOffset) return Status::ok();
    Status s = locker_.lock_record(*file_, off, n);
    if (!s) return s;
    return locker_.unlock_record(*file_, off);
}

// append_held tells that the caller has the append lock for one operation, which append_locked_
// does not show.
Status Table::wait_for_appends(uint32_t from, uint32_t to, bool append_held) {
    if (mode_ != OpenMode::Shared) return Status::ok();
    // (Locking the append byte again while this open holds it would succeed
    // and its unlock would drop the lock held.)
    if (!append_locked_ && !append_held) {
        Status s = locker_.lock_append(*file_);
        if (!s) return s;
        (void)locker_.unlock_append(*file_);
    }
    // Appends in flight are one record per workstation; a longer run of
    // records no index knows is not an append in progress.
    to = std::min<uint64_t>(to, uint64_t{from} + 63);
    // At most 64 records are waited for: from 101 to 500 stops at 164. The test n >= 1 ends the
    // loop should the counter wrap to 0, and makes a start at 0 do nothing.
    for (uint32_t n = from; n >= 1 && n <= to; ++n) {
        Status s = wait_for_record(n);
        if (!s) return s;
    }
    return Status::ok();
}

// An index must hold exactly one entry for each record, deleted ones included. With fresh the
// number is read anew; otherwise it is the one the index has already seen, so the lookup has to
// come before this call. An index that cannot tell its number passes.
Status Table::check_covers(KeyedIndex& ix, const char* op, bool fresh, bool append_held) {
    std::optional<uint64_t> seen;
    if (fresh) {
        auto n = ix.entries_now();
        if (!n) return n.status().code() == Code::NotSupported ? Status::ok() : n.status();
        seen = *n;
    } else {
        seen = ix.entries_seen();
    }
    if (!seen || *seen == count_) return Status::ok();
    if (mode_ == OpenMode::Shared) {
        // Perhaps an append elsewhere between the record and its entries, or
        // one finished between our two reads: wait for it and count again.
        const uint32_t lo = static_cast<uint32_t>(std::min<uint64_t>(*seen, count_)) + 1;
        // The records in doubt lie between the two counts. With 98 entries and 100 records they
        // are 99 to 100; with 102 entries and 100 records, 101 to 102.
        const uint32_t hi = static_cast<uint32_t>(std::max<uint64_t>(*seen, count_));
        Status s = wait_for_appends(lo, hi, append_held);
        if (!s) return s;
        s = refresh_count();
        if (!s) return s;
        auto n = ix.entries_now();
        if (!n) return n.status();
        seen = *n;
        if (*seen == count_) return Status::ok();
    }
    return Status::error(Code::Corruption, op, ix.path(), 0,
                         "the index holds " + std::to_string(*seen) +
                             " entries but the table has " + std::to_string(count_) +
                             " records: the table was changed without it (stale index)");
}

// Walks on until a record may be shown or the end is reached. Without hide_deleted_ it stays where
// it is.
Status Table::settle_forward() {
    while (!eof_ && hide_deleted_ && deleted()) {
        Status s = step(+1);
        if (!s) return s;
    }
    return Status::ok();
}

// May stop with bof_ set while a hidden deleted record is still in the buffer, because step()
// leaves the record in place at the beginning. Callers have to deal with that case.
Status Table::settle_backward() {
    while (!bof_ && !eof_ && hide_deleted_ && deleted()) {
        Status s = step(-1);
        if (!s) return s;
    }
    return Status::ok();
}

// Stands on the first visible record in the current order. If there is none, eof_ and bof_ are
// both true, which is how callers recognise an empty view.
Status Table::go_top() {
    window_records_ = 0;
    Status s = refresh_current();
    if (!s) return s;
    if (order_ == 0) {
        if (count_ == 0) {
            set_eof();
            bof_ = true;
            return Status::ok();
        }
        // Reading the first record through the window brings in the ones after it too, as a walk
        // through the table usually follows.
        s = load(1, true);
    } else {
        KeyedIndex& ix = *indexes_[order_ - 1];
        auto e = reach(ix, [&] { return ix.first(); });
        if (!e) return e.status();
        s = check_covers(ix, "go top", false);
        if (!s) return s;
        if (!e->valid()) {
            set_eof();
            bof_ = true;
            return Status::ok();
        }
    }
    if (!s) return s;
    s = settle_forward();
    if (s && eof_) bof_ = true;
    return s;
}

// Starts from end of file so that one step back lands on the last record. set_eof() does not touch
// bof_, and it must be false here for the test after the step to mean something.
Status Table::go_bottom() {
    window_records_ = 0;
    Status s = refresh_count();
    if (!s) return s;
    set_eof();
    bof_ = false;
    s = step(-1);
    if (s && order_ > 0) s = check_covers(*indexes_[order_ - 1], "go bottom", false);
    if (!s) return s;
    if (bof_) {  // empty
        set_eof();
        bof_ = true;
        return Status::ok();
    }
    s = settle_backward();
    if (!s) return s;
    // No visible record was found on the way back, and the buffer may still hold a hidden one. It
    // is replaced by the blank record with both ends set, as in go_top().
    if (bof_ || (hide_deleted_ && deleted())) {
        set_eof();
        bof_ = true;
    }
    return Status::ok();
}

Status Table::skip(int64_t n) {
    if (n == 1 && order_ == 0 && !eof_ && !pending_new_) {
        // Forward in natural order through records the window holds: what
        // step and settle_forward do for them, without the calls. Anything
        // else (the window's end, a record past the count, a torn record)
        // takes the general path below.
        const uint32_t rl = h_.record_length;
        const uint32_t end =
            std::min<uint64_t>(uint64_t{window_first_} + window_records_, uint64_t{count_} + 1);
        uint32_t next = recno_ + 1;
        while (next >= window_first_ && next < end) {
            const char* r = window_.data() + static_cast<size_t>(next - window_first_) * rl;
            if (!window_nul_free_ && !accept_torn_ && torn_at(std::string_view(r, rl)) >= 0) break;
            if (hide_deleted_ && r[0] == kDeletedMark) {
                ++next;
                continue;
            }
            view_ = r;
            recno_ = next;
            bof_ = false;
            return Status::ok();
        }
    }
    if (n == 0) return reread();
    const int dir = n > 0 ? 1 : -1;
    bof_ = false;
    for (int64_t k = 0; k < (n > 0 ? n : -n); ++k) {
        Status s = step(dir);
        if (!s) return s;
        s = dir > 0 ? settle_forward() : settle_backward();
        if (!s) return s;
        if (eof_) return Status::ok();
        if (bof_) {
            // Before the first record: stand on the first one, bof() true.
            s = go_top();
            bof_ = true;
            return s;
        }
    }
    return Status::ok();
}

// Finds the first visible record whose key begins with key. A miss is not an error: it returns
// false at end of file.
Result<bool> Table::seek(std::string_view key) {
    if (order_ == 0)
        return Status::error(Code::InvalidArgument, "seek", path_, 0, "no controlling index");
    window_records_ = 0;
    Status s = refresh_current();
    if (!s) return s;
    KeyedIndex& ix = *indexes_[order_ - 1];
    // Compares just the length of the sought key, so "SMI" matches an entry "SMITH". An empty key
    // matches every entry.
    auto matches = [&](const Entry& e) { return e.key.compare(0, key.size(), key) == 0; };
    auto e = reach(
        ix, [&] { return ix.seek(key); }, matches);
    if (!e) return e.status();
    // A lookup must not miss a record the index does not know (a foreign
    // append) or land on one a foreign pack moved.
    s = check_covers(ix, "seek", false);
    if (!s) return s;
    for (;;) {
        if (!e->valid() || !matches(*e)) {
            set_eof();
            bof_ = false;
            return false;
        }
        if (!(hide_deleted_ && deleted())) return true;
        // The hit is deleted and hidden, so the search goes on through the entries that follow
        // while they still match. With three equal keys of which two are deleted, the third is
        // found.
        const Entry at = *e;
        e = reach(
            ix, [&] { return ix.next(at); }, matches);
        if (!e) return e.status();
    }
}

// Replaces the buffer with the record on disk, so changes not yet written are lost. At end of file
// or on a new record there is nothing on disk to read, and the buffer stays.
Status Table::reread() {
    if (eof_ || recno_ == 0 || pending_new_) return Status::ok();
    window_records_ = 0;
    return load(recno_, false);
}

// ---------------------------------------------------------------- fields

std::string_view Table::raw(FieldRef f) const {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return {};
    const Field& fd = h_.fields[i];
    return cur().substr(fd.offset, fd.length);
}

bool Table::is_null(FieldRef f) const {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return false;
    const char type = h_.fields[i].type;
    // A number field filled with the overflow pattern has no usable value and reads as null, even
    // in a table without null flags.
    if ((type == 'N' || type == 'F') && is_overflow_number(raw(i))) return true;
    if (h_.null_bit[i] < 0 || h_.null_flags_field < 0) return false;
    std::string_view nf = raw(h_.null_flags_field);
    // Null flags are packed eight to a byte, lowest bit first: bit 10 is bit 2 of byte 1.
    int b = h_.null_bit[i];
    return (static_cast<unsigned char>(nf[b / 8]) >> (b % 8)) & 1;
}

std::string Table::stored_text(FieldRef f) const {
    int i = f.resolve(h_.fields);
    std::string_view b = raw(i);
    if (b.empty()) return {};
    const Field& fd = h_.fields[i];
    if ((fd.type == 'V' || fd.type == 'Q') && h_.length_bit[i] >= 0 && h_.null_flags_field >= 0) {
        std::string_view nf = raw(h_.null_flags_field);
        int lb = h_.length_bit[i];
        // A set length bit means that the value is shorter than the field and that the last byte
        // holds its length: "abc" in a 10-byte field has 3 there. The cap keeps a wrong length
        // inside the field, so 200 gives the 9 bytes before it.
        if ((static_cast<unsigned char>(nf[lb / 8]) >> (lb % 8)) & 1) {
            size_t n = static_cast<unsigned char>(b.back());
            return std::string(b.substr(0, std::min(n, b.size() - 1)));
        }
    }
    return std::string(b);
}

// The code page applies to 'C' and 'V' fields. Other types, and tables without a known code page,
// give their bytes unchanged.
std::string Table::get_text(FieldRef f) const {
    std::string t = stored_text(f);
    int i = f.resolve(h_.fields);
    if (cp_ && i >= 0 && i < field_count() &&
        (h_.fields[i].type == 'C' || h_.fields[i].type == 'V'))
        return cp_->to_1252(t);
    return t;
}

std::string Table::text_utf8(FieldRef f) const {
    std::string t = stored_text(f);
    int i = f.resolve(h_.fields);
    if (cp_ && i >= 0 && i < field_count() &&
        (h_.fields[i].type == 'C' || h_.fields[i].type == 'V'))
        return cp_->to_utf8(t);
    return base::to_utf8(t);
}

namespace {

// The N F field as nearly every writer stores it, read without the general
// parser: blanks, an optional '-', at most 18 digits with an optional point,
// blanks. False for anything else (decode_number reads it then).
bool plain_number(std::string_view b, int64_t* units, int* scale) {
    size_t i = 0, n = b.size();
    while (i < n && b[i] == ' ') ++i;
    while (n > i && b[n - 1] == ' ') --n;
    if (i == n) {  // all blanks: zero
        *units = 0;
        *scale = 0;
        return true;
    }
    bool neg = false;
    if (b[i] == '-') {
        neg = true;
        ++i;
    }
    if (i == n || n - i > 18) return false;
    int64_t w = 0;
    int frac = -1;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(b[i]) - unsigned{'0'};
        if (d <= 9) {
            w = w * 10 + d;
            if (frac >= 0) ++frac;
        } else if (b[i] == '.' && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    *units = neg ? -w : w;
    *scale = frac < 0 ? 0 : frac;
    return true;
}

}  // namespace

Decimal Table::get_decimal(FieldRef f) const {
    const int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return Decimal();
    const Field& fd = h_.fields[i];
    const std::string_view b = cur().substr(fd.offset, fd.length);
    if (b.empty()) return Decimal();
    switch (fd.type) {
        case 'N':
        case 'F': {
            int64_t units;
            int scale;
            if (plain_number(b, &units, &scale)) return Decimal::units(units, scale);
            auto v = decode_number(b);
            return v ? *v : Decimal();
        }
        case 'I':
            return Decimal::of(decode_int32(b));
        case 'Y':
            return Decimal::units(decode_int64(b), 4);
        case 'B':
            if (h_.later_variant()) {
                double d = decode_double(b);
                if (!std::isfinite(d)) return Decimal();
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*f", std::min<int>(fd.decimals, 15), d);
                auto v = Decimal::parse_field(buf);
                return v ? *v : Decimal();
            }
            return Decimal();
        default:
            return Decimal();
    }
}

int64_t Table::get_int(FieldRef f) const {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return 0;
    if (h_.fields[i].type == 'I') return decode_int32(raw(i));
    return get_decimal(i).whole();
}

Date Table::get_date(FieldRef f) const {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return Date();
    if (h_.fields[i].type == 'T') return decode_datetime(raw(i)).date;
    return decode_date(raw(i));
}

DateTime Table::get_datetime(FieldRef f) const {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count()) return DateTime{};
    if (h_.fields[i].type == 'D') return DateTime{decode_date(raw(i))};
    return decode_datetime(raw(i));
}

std::optional<bool> Table::get_logical(FieldRef f) const {
    std::string_view b = raw(f);
    if (b.empty()) return std::nullopt;
    return decode_logical(b[0]);
}

bool Table::get_bool(FieldRef f) const {
    return get_logical(f).value_or(false);
}

// Memo text lives in a second file, which is opened at the first memo that has a block and then
// kept until reopen(). Block 0 means an empty memo and needs no file, so a table with no memo text
// reads fine without one.
Result<std::string> Table::get_memo(FieldRef f) {
    int i = f.resolve(h_.fields);
    if (i < 0 || i >= field_count() || !is_memo_type(h_.fields[i].type, h_.later_variant()))
        return bad_field(path_, "read memo", "not a memo field");
    uint32_t block = decode_memo_block(raw(i), h_.later_variant());
    if (block == 0) return std::string();
    if (!memo_) {
        std::string mp = find_memo_file(env_, path_, h_.memo_kind());
        if (mp.empty()) {
            // Name the file looked for, in the case of the table's name.
            const std::filesystem::path tp(path_);
            const std::string ext = tp.extension().string();
            // ext[1] is the letter after the dot: T.DBF makes the message name T.FPT, and t.dbf
            // names t.fpt.
            const bool upper = !ext.empty() && ext[1] >= 'A' && ext[1] <= 'Z';
            const char* want = h_.memo_kind() == MemoKind::Fpt ? (upper ? ".FPT" : ".fpt")
                                                               : (upper ? ".DBT" : ".dbt");
            const std::string looked = (tp.parent_path() / tp.stem()).string() + want;
            return Status::error(Code::NotFound, "open memo", looked, 0,
                                 "the table's memo file " +
                                     std::filesystem::path(looked).filename().string() +
                                     " is missing (looked for in any case)");
        }
        auto m = MemoFile::open(env_, mp, h_.memo_kind());
        if (!m) return m.status();
        memo_ = std::move(m).value();
    }
    return memo_->read(block);
}

// The check shared by the setters: the field must exist and there must be a record to change,
// either a current one or a new one not yet written.
Status Table::field_for_set(FieldRef f, int* i, const char* op) const {
    *i = f.resolve(h_.fields);
    if (*i < 0 || *i >= field_count()) return bad_field(path_, op, "no such field");
    if (eof_ && !pending_new_) return bad_field(path_, op, "no current record (end of file)");
    return Status::ok();
}

Status Table::set_raw(FieldRef f, std::string_view bytes) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    if (bytes.size() != fd.length)
        return bad_field(path_, "set field",
                         "field " + fd.name + " takes " + std::to_string(fd.length) + " bytes");
    std::memcpy(&buf()[fd.offset], bytes.data(), bytes.size());
    return Status::ok();
}

Status Table::set_text(FieldRef f, std::string_view text) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    if (fd.type != 'C' && fd.type != 'V')
        return bad_field(path_, "set field", "field " + fd.name + " is not a character field");
    std::string v = base::pad_right(text, fd.length);
    if (cp_) {
        auto t = cp_->from_1252(v);
        if (!t)
            return bad_field(path_, "set field", "field " + fd.name + ": " + t.status().detail());
        v = std::move(t).value();
    }
    std::memcpy(&buf()[fd.offset], v.data(), v.size());
    if (fd.type == 'V' && h_.length_bit[i] >= 0) {
        // Stored full width: clear the length bit.
        int lb = h_.length_bit[i];
        buf()[h_.fields[h_.null_flags_field].offset + lb / 8] &=
            static_cast<char>(~(1 << (lb % 8)));
    }
    return Status::ok();
}

Status Table::set_decimal(FieldRef f, const Decimal& v) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    auto too_wide = [&] {
        return Status::error(Code::Overflow, "set field " + fd.name, path_, 0,
                             "value " + v.str() + " does not fit field " + fd.name + " (" +
                                 std::string(1, fd.type) + std::to_string(fd.length) + "." +
                                 std::to_string(fd.decimals) + ")");
    };
    switch (fd.type) {
        case 'N':
        case 'F': {
            auto t = v.field_text(static_cast<int>(fd.length), fd.decimals);
            if (!t) return too_wide();
            std::memcpy(&buf()[fd.offset], t->data(), fd.length);
            return Status::ok();
        }
        case 'I': {
            Decimal r = v.rounded(0);
            if (r < Decimal::of(INT32_MIN) || r > Decimal::of(INT32_MAX)) return too_wide();
            put_le32(&buf()[fd.offset], static_cast<uint32_t>(static_cast<int32_t>(r.whole())));
            return Status::ok();
        }
        case 'Y': {
            if (v.abs() > Decimal::of(922337203685477)) return too_wide();
            auto u = static_cast<uint64_t>(v.scaled_units(4));
            put_le32(&buf()[fd.offset], static_cast<uint32_t>(u & 0xFFFFFFFFu));
            put_le32(&buf()[fd.offset + 4], static_cast<uint32_t>(u >> 32));
            return Status::ok();
        }
        case 'B':
            if (h_.later_variant()) {
                double d = std::strtod(v.str().c_str(), nullptr);
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof d);
                put_le32(&buf()[fd.offset], static_cast<uint32_t>(bits & 0xFFFFFFFFu));
                put_le32(&buf()[fd.offset + 4], static_cast<uint32_t>(bits >> 32));
                return Status::ok();
            }
            break;
        default:
            break;
    }
    return bad_field(path_, "set field", "field " + fd.name + " is not numeric");
}

Status Table::set_int(FieldRef f, int64_t v) {
    return set_decimal(f, Decimal::of(v));
}

Status Table::set_date(FieldRef f, const Date& d) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    if (fd.type == 'T') return set_datetime(i, DateTime{d});
    if (fd.type != 'D') return bad_field(path_, "set field", "field " + fd.name + " is not a date");
    std::string t = d.dbf();
    std::memcpy(&buf()[fd.offset], t.data(), 8);
    return Status::ok();
}

Status Table::set_datetime(FieldRef f, const DateTime& dt) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    if (fd.type == 'D') return set_date(i, dt.date);
    if (fd.type != 'T')
        return bad_field(path_, "set field", "field " + fd.name + " is not a date and time");
    std::string t = encode_datetime(dt);
    std::memcpy(&buf()[fd.offset], t.data(), 8);
    return Status::ok();
}

Status Table::set_bool(FieldRef f, bool v) {
    int i;
    Status s = field_for_set(f, &i, "set field");
    if (!s) return s;
    const Field& fd = h_.fields[i];
    if (fd.type != 'L')
        return bad_field(path_, "set field", "field " + fd.name + " is not logical");
    buf()[fd.offset] = v ? 'T' : 'F';
    return Status::ok();
}

Status Table::set_record(std::string_view bytes) {
    if (eof_ && !pending_new_) return bad_field(path_, "set record", "no current record");
    if (bytes.size() != h_.record_length)
        return bad_field(path_, "set record", "record length differs");
    view_ = nullptr;
    rec_.assign(bytes);
    return Status::ok();
}

// Text of a line of a text file (or another table) into a field of any type.
Status Table::set_field_text(int i, std::string_view text, size_t line) {
    const Field& fd = h_.fields[i];
    switch (fd.type) {
        case 'C':
        case 'V':
            return set_text(i, text);
        case 'N':
        case 'F':
        case 'I':
        case 'Y':
        case 'B': {
            auto v = Decimal::parse_field(base::alltrim(text));
            Status s = set_decimal(i, v ? *v : Decimal());
            if (!s && line > 0)
                return Status::error(s.code(), s.op(), s.path(), 0,
                                     "line " + std::to_string(line) + ": " + s.detail());
            return s;
        }
        case 'D': {
            std::string_view t = base::alltrim(text);
            std::optional<Date> d = Date::parse_dbf(t);
            if (!d) d = Date::parse_iso(t);
            if (!d) d = Date::parse_dmy(t);
            return set_date(i, d ? *d : Date());
        }
        case 'T': {
            auto dt = DateTime::parse_iso(base::alltrim(text));
            return set_datetime(i, dt ? *dt : DateTime{});
        }
        case 'L': {
            std::string_view t = base::alltrim(text);
            char c = t.empty() ? ' ' : t[0];
            if (c == 'S' || c == 's') c = 'T';
            buf()[fd.offset] = decode_logical(c).has_value() ? c : ' ';
            return Status::ok();
        }
        default:
            return Status::ok();  // memo and binary fields are not filled from text
    }
}

// ---------------------------------------------------------------- writing

void Table::new_record() {
    view_ = nullptr;
    rec_ = blank_record();
    pending_new_ = true;
    recno_ = 0;
    eof_ = bof_ = false;
}

Status Table::append_blank() {
    new_record();
    return write();
}

Status Table::write() {
    Status s = check_writable("write");
    if (!s) return s;
    (void)buf();
    if (pending_new_) return append_buffer();
    if (eof_ || recno_ == 0) return bad_field(path_, "write", "no current record (end of file)");
    return write_in_place();
}

// Flushes the table's own file; attached indexes are not synced here. A failed sync counts as a
// failed write, since it is unknown which earlier writes reached the disk.
Status Table::sync() {
    Status s = check_writable("sync");
    if (!s) return s;
    s = file_->sync();
    return s ? s : fail(s);
}

// Sets the header's last-update date, at most once until the next reopen(), so a series of changes
// does not write the header each time.
Status Table::touch_date() {
    if (date_touched_) return Status::ok();
    Date d = today();
    if (d == h_.last_update) {
        date_touched_ = true;
        return Status::ok();
    }
    // The append lock guards the header, which appending workstations write too. It is not taken
    // again when a caller already holds it, because the unlock would end that hold.
    const bool lock = mode_ == OpenMode::Shared && !append_locked_;
    if (lock) {
        Status s = take_append_lock();
        if (!s) return s;
    }
    // encode_date_and_count() gives the date followed by the count. Only the 3 date bytes are
    // written: another workstation may have appended, and our count could be out of date.
    std::string dc = encode_date_and_count(d, 0, h_.version).substr(0, 3);
    Status s = file_->write_at(1, dc.data(), 3);
    if (lock) (void)locker_.unlock_append(*file_);
    if (!s) return fail(s);
    h_.last_update = d;
    date_touched_ = true;
    return Status::ok();
}

// On a failure the entries already changed are put back (as far as the
// disk lets us), so that the caller can take the table change back too and
// table and indexes agree.
Status Table::update_indexes(std::string_view old_rec, std::string_view new_rec, uint32_t n) {
    // k outlives the loop so that the undo below knows how far it came. If the third of three
    // indexes fails, k is 2 and entries 0 and 1 are taken back; the failing index is not touched
    // again.
    size_t k = 0;
    Status s;
    for (; k < indexes_.size(); ++k) {
        KeyedIndex& ix = *indexes_[k];
        std::string kn = ix.key_of(new_rec);
        if (!old_rec.empty()) {
            std::string ko = ix.key_of(old_rec);
            // An unchanged key needs no index write, so changing a field that no index uses leaves
            // the index files alone. An empty old_rec means an append and takes the insert branch.
            if (ko == kn) continue;
            s = ix.replace(ko, kn, n);
        } else {
            s = ix.insert(kn, n);
        }
        if (!s) break;
        // In the controlling index the position follows the record to its new key; the next skip
        // continues from there.
        if (order_ == static_cast<int>(k) + 1 && n == recno_) cursor_ = Entry{kn, n};
    }
    if (s) return s;
    for (size_t j = 0; j < k; ++j) {
        KeyedIndex& ix = *indexes_[j];
        std::string kn = ix.key_of(new_rec);
        if (old_rec.empty()) {
            (void)ix.erase(kn, n);
            continue;
        }
        std::string ko = ix.key_of(old_rec);
        if (ko != kn) (void)ix.replace(kn, ko, n);
        if (order_ == static_cast<int>(j) + 1 && n == recno_) cursor_ = Entry{ko, n};
    }
    return s;
}

Status Table::write_in_place() {
    const uint64_t off = h_.record_offset(recno_);
    const bool own_lock =
        mode_ == OpenMode::Shared && !table_locked_ && !contains(held_records_, recno_);
    if (own_lock) {
        Status s = lock_current([&] { return locker_.lock_record(*file_, off, recno_); },
                                [&] { (void)locker_.unlock_record(*file_, off); });
        if (!s) return s;
    }
    auto unlock = [&] {
        if (own_lock) (void)locker_.unlock_record(*file_, off);
    };
    if (recno_ > count_ && own_lock) {
        // Followed a table replaced under us: see whether the record is there.
        Status s = refresh_count();
        if (s && recno_ > count_)
            s = Status::error(Code::Locked, "write", path_, 0,
                              "record " + std::to_string(recno_) +
                                  " no longer exists (the table was emptied elsewhere)");
        if (!s) {
            unlock();
            return s;
        }
    }
    // The record as it is on disk now, under the lock: the old keys for the
    // indexes and what to put back if the write fails half way.
    std::string old(h_.record_length, '\0');
    size_t got = 0;
    Status s = file_->read_at(off, old.data(), old.size(), &got);
    if (s && got < old.size())
        s = Status::error(Code::Corruption, "write", path_, 0,
                          "record " + std::to_string(recno_) + " is cut short (byte " +
                              std::to_string(off) + ")");
    if (!s) {
        unlock();
        return s;
    }
    s = file_->write_at(off, rec_.data(), rec_.size());
    if (!s) {
        (void)file_->write_at(off, old.data(), old.size());  // best effort
        unlock();
        return fail(s);
    }
    if (recno_ >= window_first_ && recno_ < window_first_ + window_records_) {
        std::memcpy(&window_[static_cast<size_t>(recno_ - window_first_) * h_.record_length],
                    rec_.data(), rec_.size());
        window_nul_free_ = false;
    }
    s = touch_date();
    if (s) s = update_indexes(old, rec_, recno_);
    if (!s) {
        // The header or the indexes could not follow: the record goes back
        // to what the indexes hold, under the same lock, and the failure is
        // reported.
        // A put-back that fails may have torn the record: then it is better
        // wholly new again (the indexes lag at this record, as check reports)
        // than half of each.
        if (!file_->write_at(off, old.data(), old.size()))
            (void)file_->write_at(off, rec_.data(), rec_.size());
        if (recno_ >= window_first_ && recno_ < window_first_ + window_records_)
            window_records_ = 0;
        unlock();
        return fail(s);
    }
    unlock();
    return s;
}

Status Table::append_buffer() {
    const bool lock = mode_ == OpenMode::Shared && !append_locked_;
    std::optional<uint64_t> size_seen;  // by the check of the path under the lock
    if (lock) {
        Status s = take_append_lock(&size_seen);
        if (!s) return s;
    }
    // Let go on every way out, in the reverse order of taking: the new
    // record's lock, the index holds, the append lock.
    base::ScopeExit append_held([&] {
        if (lock) (void)locker_.unlock_append(*file_);
    });
    // Each index's write lock is held from its count check below to its
    // entry (one lock and one header read per index for the append).
    size_t held = 0;
    auto release_holds = [&] {
        for (size_t i = 0; i < held; ++i) indexes_[i]->release_hold();
        held = 0;
    };
    base::ScopeExit holds_held(release_holds);
    auto size = size_seen ? Result<uint64_t>(*size_seen) : file_->size();
    if (!size) return size.status();
    const uint32_t n = h_.record_count_for_size(*size);
    count_ = n;
    const uint64_t off = h_.record_offset(n + 1);
    if (off + h_.record_length >= kMaxLockableOffset)
        return Status::error(Code::NotSupported, "append", path_, 0,
                             "the table would grow beyond 1 GiB");
    // With indexes attached the new record stays locked until its entries
    // are in: another workstation that changed it in between would have its
    // entries overwritten by our older ones. Nobody can hold the lock of a
    // record that does not exist yet, so this waits only for a table lock
    // held elsewhere (as an xBase append does).
    const bool hold_new = lock && !table_locked_ && !indexes_.empty();
    if (hold_new) {
        Status s = locker_.lock_record(*file_, off, n + 1);
        if (!s) return s;
    }
    // On a local disk, with no other record of this open locked, one unlock
    // of the bytes from the append lock to the new record's lets go of
    // both (a lock of this open covers no byte between them). A network
    // share is given the two unlocks it was given the two locks for.
    const bool release_together =
        hold_new && held_records_.empty() && file_->reads_coherent_without_lock();
    base::ScopeExit new_held([&] {
        if (!hold_new) return;
        if (!release_together) {
            (void)locker_.unlock_record(*file_, off);
            return;
        }
        (void)locker_.unlock_append_and_record(*file_, off);
        append_held.dismiss();
    });
    // The index locks come after the table's (append and record lock), as
    // in every other writer: a table lock held elsewhere is waited for with
    // no index held, so its holder's index commits never wait for us.
    // A new record must not take a number a stale index still names (a
    // table cut short or packed by another program), nor go into indexes
    // that miss records.
    bool covered = true;
    while (held < indexes_.size()) {
        Status s = indexes_[held]->hold_for_write();
        if (!s) return s;
        ++held;
        auto e = indexes_[held - 1]->entries_now();
        if (!e && e.status().code() != Code::NotSupported) return e.status();
        if (e && *e != n) covered = false;
    }
    if (!covered) {
        // Told apart (and perhaps waited for) without the holds: the wait is
        // for record locks whose holders may be waiting for an index lock.
        release_holds();
        for (auto& ix : indexes_)
            if (Status s = check_covers(*ix, "append", true, true); !s) return s;
    }
    // What a failed append must put back: the bytes after the last whole
    // record (0x1A, or a torn record) and the header's date and count.
    std::string tail(*size > off ? *size - off : 0, '\0');
    std::string old_head(7, '\0');
    size_t got = 0;
    Status s = tail.empty() ? Status::ok() : file_->read_at(off, tail.data(), tail.size(), &got);
    if (s) s = file_->read_at(1, old_head.data(), old_head.size(), &got);
    if (!s) return s;
    auto put_back = [&] {
        // Best effort: the file as it was, so no reader counts the record.
        if (file_->truncate(*size)) {
            if (!tail.empty()) (void)file_->write_at(off, tail.data(), tail.size());
            (void)file_->write_at(1, old_head.data(), old_head.size());
        }
    };
    if (rec_[0] != kDeletedMark) rec_[0] = kLiveMark;
    std::string out = rec_;
    out.push_back(kEndOfFile);
    s = file_->write_at(off, out.data(), out.size());
    Date d = today();
    if (s) {
        std::string dc = encode_date_and_count(d, n + 1, h_.version);
        s = file_->write_at(1, dc.data(), dc.size());
    }
    if (!s) {
        put_back();
        return fail(s);
    }
    // With indexes attached the append lock stays until the entries are in,
    // so that a failed index update can take the record back: it is still
    // the last one.
    if (indexes_.empty()) append_held.run_now();
    h_.last_update = d;
    h_.header_count = n + 1;
    date_touched_ = true;
    count_ = n + 1;
    recno_ = n + 1;
    pending_new_ = false;
    eof_ = bof_ = false;
    window_records_ = 0;
    s = update_indexes({}, rec_, recno_);
    if (!s) {
        put_back();
        // The buffer still holds the record that was not added.
        count_ = n;
        cursor_ = Entry{};
        pending_new_ = true;
        recno_ = 0;
        return fail(s);
    }
    return s;
}

Status Table::set_deleted(bool del) {
    if (eof_ || recno_ == 0 || pending_new_)
        return bad_field(path_, "delete", "no current record (end of file)");
    Status s = check_writable("delete");
    if (!s) return s;
    char before = buf()[0];
    rec_[0] = del ? kDeletedMark : kLiveMark;
    s = write_in_place();
    if (!s) rec_[0] = before;
    return s;
}

// ---------------------------------------------------------------- locks

Status Table::lock_record(uint32_t n) {
    // Does nothing where a lock is not needed or already covers the record. The lock stays until
    // unlock_record() or unlock_table(). The buffer is not read again here, so a caller that edits
    // under the lock should call reread() first.
    if (mode_ != OpenMode::Shared || table_locked_ || contains(held_records_, n))
        return Status::ok();
    if (n == 0 || n > count_) {
        Status s = refresh_count();
        if (!s) return s;
        if (n == 0 || n > count_) return bad_field(path_, "lock", "no record " + std::to_string(n));
    }
    // The offset is worked out inside the callbacks because reopen() may bring in a header of
    // another length between two rounds.
    Status s = lock_current([&] { return locker_.lock_record(*file_, h_.record_offset(n), n); },
                            [&] { (void)locker_.unlock_record(*file_, h_.record_offset(n)); });
    // The lock may have ended up on a replacement with fewer records. A lock on a record that is
    // not there is given back and reported.
    if (s && n > count_) {
        (void)locker_.unlock_record(*file_, h_.record_offset(n));
        return Status::error(
            Code::Locked, "lock", path_, 0,
            "record " + std::to_string(n) + " no longer exists (the table was emptied elsewhere)");
    }
    if (s) held_records_.push_back(n);
    return s;
}

// Taken off the list first, so the record no longer counts as held even if the unlock fails. A
// record not held gives Ok.
Status Table::unlock_record(uint32_t n) {
    auto it = std::find(held_records_.begin(), held_records_.end(), n);
    if (it == held_records_.end()) return Status::ok();
    held_records_.erase(it);
    return locker_.unlock_record(*file_, h_.record_offset(n));
}

// Keeps the append lock over several calls. append_buffer() and touch_date() see append_locked_
// and then neither take nor release it.
Status Table::lock_append() {
    if (mode_ != OpenMode::Shared || append_locked_) return Status::ok();
    Status s = take_append_lock();
    if (s) append_locked_ = true;
    return s;
}

Status Table::take_append_lock(std::optional<uint64_t>* size) {
    return lock_current([&] { return locker_.lock_append(*file_); },
                        [&] { (void)locker_.unlock_append(*file_); }, size);
}

Status Table::unlock_append() {
    if (!append_locked_) return Status::ok();
    append_locked_ = false;
    return locker_.unlock_append(*file_);
}

Status Table::lock_table() {
    if (mode_ != OpenMode::Shared || table_locked_) return Status::ok();
    Status s = lock_current([&] { return locker_.lock_table(*file_); },
                            [&] { (void)locker_.unlock_table(*file_); });
    if (!s) return s;
    // The table lock covers (and, being one open's lock, merges with) the
    // record locks held: they are part of it now.
    held_records_.clear();
    table_locked_ = true;
    return s;
}

// Also ends the protection of records locked before lock_table(), since they were merged into the
// table lock and are no longer listed.
Status Table::unlock_table() {
    if (!table_locked_) return Status::ok();
    table_locked_ = false;
    return locker_.unlock_table(*file_);
}

// ---------------------------------------------------------------- indexes

int Table::attach_index(std::unique_ptr<KeyedIndex> index) {
    // Order numbers start at 1, as 0 means natural order. Attaching neither changes the current
    // order nor compares the index with the table.
    indexes_.push_back(std::move(index));
    return static_cast<int>(indexes_.size());
}

KeyedIndex* Table::index(int order) const {
    if (order < 1 || order > index_count()) return nullptr;
    return indexes_[order - 1].get();
}

Status Table::set_order(int order) {
    if (order < 0 || order > index_count())
        return bad_field(path_, "set order", "no index " + std::to_string(order));
    order_ = order;
    window_records_ = 0;
    cursor_ = Entry{};
    if (order_ > 0 && !eof_ && recno_ > 0 && !pending_new_)
        cursor_ = Entry{indexes_[order_ - 1]->key_of(cur()), recno_};
    return Status::ok();
}

}  // namespace xbase

namespace xbase {

Status Table::replace_index(int order, std::unique_ptr<KeyedIndex> index) {
    if (order < 1 || order > index_count() || !index)
        return bad_field(path_, "replace index", "no index " + std::to_string(order));
    indexes_[order - 1] = std::move(index);
    if (order_ == order) {
        cursor_ = Entry{};
        if (!eof_ && recno_ > 0 && !pending_new_)
            cursor_ = Entry{indexes_[order - 1]->key_of(cur()), recno_};
    }
    return Status::ok();
}

// Splits each block into records. The view passed to visit points into a buffer that is reused, so
// it must be copied if it is needed after the call.
Status Table::for_each_record(
    const std::function<Status(uint32_t recno, std::string_view record)>& visit) {
    const size_t rl = h_.record_length;
    return for_each_block([&](uint32_t first, std::string_view block) {
        for (size_t k = 0; k * rl < block.size(); ++k) {
            Status s = visit(first + static_cast<uint32_t>(k), block.substr(k * rl, rl));
            if (!s) return s;
        }
        return Status::ok();
    });
}

// Reads the table in blocks of about 1 MiB, deleted records included, without moving the current
// record. The size is read once at the start. With 100-byte records a block holds 10485, and the
// second one starts at record 10486.
Status Table::for_each_block(
    const std::function<Status(uint32_t first, std::string_view records)>& visit) {
    constexpr size_t kChunkBytes = 1 << 20;
    Status s = refresh_count();
    if (!s) return s;
    const uint32_t rl = h_.record_length;
    const uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / rl));
    std::string buf;
    for (uint32_t first = 1; first <= count_; first += per_chunk) {
        const uint32_t cnt = std::min(per_chunk, count_ - first + 1);
        buf.resize(static_cast<size_t>(cnt) * rl);
        size_t got = 0;
        s = file_->read_at(h_.record_offset(first), buf.data(), buf.size(), &got);
        if (!s) return s;
        // The message names the first record that is not whole: a block starting at 10486 that
        // yields 250 bytes of 100-byte records points to 10488.
        if (got < buf.size())
            return Status::error(Code::Corruption, "read", path_, 0,
                                 "record " + std::to_string(first + got / rl) +
                                     " is cut short (byte " +
                                     std::to_string(h_.record_offset(first) + got) + ")");
        // The first visit that fails ends the walk, and its status is what the caller gets.
        s = visit(first, buf);
        if (!s) return s;
    }
    return Status::ok();
}

// Reads up to n records from first without touching the current one. Running past the end is no
// error: out is shorter then, and its size tells how many whole records came.
Status Table::read_records(uint32_t first, uint32_t n, std::string& out) {
    out.clear();
    if (first == 0 || n == 0) return Status::ok();
    const uint32_t rl = h_.record_length;
    out.resize(static_cast<size_t>(n) * rl);
    size_t got = 0;
    Status s = file_->read_at(h_.record_offset(first), out.data(), out.size(), &got);
    if (!s) {
        out.clear();
        return s;
    }
    out.resize(got / rl * rl);  // a record cut short by the end of the file is no record
    return Status::ok();
}

}  // namespace xbase
