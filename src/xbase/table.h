// Table: one open .DBF file.
//
// A table has a current record (a buffer of its bytes), moves in natural
// order or in the order of a controlling index, and writes whole records in
// place. Field setters change only the buffer; write() puts the buffer into
// the file (in place, or as a new record after new_record()). Moving to
// another record drops unwritten changes.
//
// Shared use: the record count is computed from the file size whenever it
// matters (never from a cached header), a write takes the record's lock for
// the moment of writing unless the caller holds it (lock_record) or the
// table lock, and an append takes the append lock, recounts the records from
// the file size, writes the record (and the 0x1A after it), updates the
// header's count and date and releases the lock. An exclusive open takes no
// locks beyond the open mode.
//
// Failures: every operation returns a Status. A write, truncate or sync that
// fails leaves the handle refusing further writes (Code::ReadOnly) until it
// is reopened; before giving up it tries to put back what was there, so a
// record is either wholly old or wholly new when the disk still answers.
//
// Attached indexes (KeyedIndex) are kept up to date by every write and append:
// an index whose key of the record changed gets the old entry replaced by the
// new one (KeyedIndex::replace: one commit in an index file); an index whose
// key did not change is not touched. In
// shared use the record stays locked until its index entries are written
// (an in-place write holds its record lock, an append locks its new record
// while it inserts the entries), so another workstation's change of the
// same record never interleaves with them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/status.h"
#include "xbase/code_page.h"
#include "xbase/dbf_format.h"
#include "xbase/io.h"
#include "xbase/keyed_index.h"
#include "xbase/locks.h"
#include "xbase/memo.h"

namespace xbase {

enum class OpenMode { Shared, Exclusive, ReadOnly };

struct TableOptions {
    OpenMode mode = OpenMode::Shared;
    int64_t retry_ms = kDefaultRetryMs;  // lock retry time; 0 = no wait
    bool hide_deleted = false;           // skip, top, bottom and seek pass over deleted records
    // The header's last-update date is the Env's clock's today.
};

// A field by position or by name (ASCII case ignored). Modules on hot paths
// keep the position: `int q = t.field_index("eqtde");`.
// Sixteen bytes, so that it is passed in registers.
class FieldRef {
  public:
    FieldRef(int index) : index_(index) {}
    FieldRef(std::string_view name)
        : name_(name.data()),
          name_size_(static_cast<uint32_t>(std::min<size_t>(name.size(), UINT32_MAX))) {}
    FieldRef(const char* name) : FieldRef(std::string_view(name)) {}
    FieldRef(const std::string& name) : FieldRef(std::string_view(name)) {}
    int resolve(const Fields& fields) const {
        return index_ >= 0 ? index_ : find_field(fields, std::string_view(name_, name_size_));
    }

  private:
    const char* name_ = nullptr;
    uint32_t name_size_ = 0;
    int index_ = -1;
};

class Table {
  public:
    // Opens an existing table. Code::NotFound when missing, Code::Corruption
    // when not a table, Code::Busy when the open mode is refused.
    static base::Result<std::unique_ptr<Table>> open(Env& env, const std::string& path,
                                                     TableOptions options = {});
    // Creates a new, empty table (0x03, or 0x30 when a field needs the later
    // variant) and opens it with `options`. The file is written beside and
    // renamed into place. Code::InvalidArgument when `path` exists and
    // `replace` is false, or when a field spec is bad.
    static base::Result<std::unique_ptr<Table>> create(Env& env, const std::string& path,
                                                       const Fields& fields,
                                                       TableOptions options = {},
                                                       bool replace = false);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // ---- structure
    const std::string& path() const { return path_; }
    const TableHeader& header() const { return h_; }
    const Fields& fields() const { return h_.fields; }
    int field_count() const { return static_cast<int>(h_.fields.size()); }
    int field_index(std::string_view name) const { return find_field(h_.fields, name); }
    OpenMode mode() const { return mode_; }
    bool exclusive() const { return mode_ == OpenMode::Exclusive; }
    // True once a write failed (or for read-only opens): writes are refused.
    bool refuses_writes() const { return broken_ || mode_ == OpenMode::ReadOnly; }
    base::Date last_update() const { return h_.last_update; }
    // The file's modification date (local time).
    base::Result<base::Date> file_date();
    // The I/O seam this table was opened through (index files built for it use it too).
    Env& env() const { return env_; }

    // ---- position
    // Whole records in the file now (deleted included).
    base::Result<uint32_t> record_count();
    // Any record, deleted or not; Code::Corruption for a torn one (a field
    // of NUL bytes where it cannot hold them, see torn_field).
    Status go_to(uint32_t recno);
    // go_to that makes a torn record current all the same: for the repair
    // that rewrites it.
    Status go_to_torn(uint32_t recno);
    Status go_top();
    Status go_bottom();
    Status skip(int64_t n = 1);
    // In the controlling order: the first entry whose key begins with `key`
    // or sorts after it. Result true when its key begins with `key`; false
    // (positioned at end of file) otherwise. Needs a controlling index.
    base::Result<bool> seek(std::string_view key);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    // The current record's number; record_count() + 1 at end of file, 0 for
    // a new record not yet written.
    uint32_t recno() const { return recno_; }
    // Reads the current record again from the file (after lock_record, to
    // merge with another workstation's changes).
    Status reread();

    // ---- deleted records
    bool deleted() const {
        std::string_view r = cur();
        return !r.empty() && r[0] == kDeletedMark;
    }
    // Sets or clears the deleted mark of the current record and writes it.
    Status set_deleted(bool deleted);
    void set_hide_deleted(bool hide) { hide_deleted_ = hide; }
    bool hide_deleted() const { return hide_deleted_; }

    // ---- reading fields of the current record
    // The field's bytes as stored (empty for an unknown field).
    std::string_view raw(FieldRef f) const;
    // C V: the bytes as stored (C padded to its width, V cut to its length);
    // other types: their text as stored (N the number text, D YYYYMMDD ...).
    // A table whose code-page byte names another code page (code_page.h)
    // gives the text as Windows-1252 bytes ('?' for a character that
    // Windows-1252 lacks).
    std::string get_text(FieldRef f) const;
    // The text as UTF-8, read in the table's code page.
    std::string text_utf8(FieldRef f) const;
    // nullptr: text is kept as stored (Windows-1252 or unset).
    const CodePage* code_page() const { return cp_; }
    // N F Y I B: the value; blanks and bytes that are no number read as 0
    // (`xbase check` reports the latter).
    base::Decimal get_decimal(FieldRef f) const;
    int64_t get_int(FieldRef f) const;
    base::Date get_date(FieldRef f) const;              // D (empty when blank or zero)
    base::DateTime get_datetime(FieldRef f) const;      // T (D: midnight)
    bool get_bool(FieldRef f) const;                    // L: true for T t Y y
    std::optional<bool> get_logical(FieldRef f) const;  // L with unset as nullopt
    // _NullFlags bit set (later variants), or an N F field full of '*'.
    bool is_null(FieldRef f) const;
    base::Result<std::string> get_memo(FieldRef f);  // M G P W: the memo's bytes

    // ---- changing fields in the buffer
    // C: cut or padded with blanks to the width (bytes as given, Windows-1252;
    // in a table of another code page translated to it, and
    // Code::InvalidArgument for a character that code page lacks).
    Status set_text(FieldRef f, std::string_view text);
    // N F: rounded half away from zero to the field's decimals;
    // Code::Overflow when it does not fit the width (never "*****").
    // Y I B too.
    Status set_decimal(FieldRef f, const base::Decimal& v);
    Status set_int(FieldRef f, int64_t v);
    Status set_date(FieldRef f, const base::Date& d);
    Status set_datetime(FieldRef f, const base::DateTime& dt);
    Status set_bool(FieldRef f, bool v);
    // The field's bytes exactly (must have the field's length).
    Status set_raw(FieldRef f, std::string_view bytes);
    // Whole record bytes (deletion byte first); valid until the table moves
    // or a field is set.
    std::string_view record() const { return cur(); }
    Status set_record(std::string_view bytes);
    std::string blank_record() const;

    // ---- writing
    // Starts a new record: the buffer becomes a blank record, written (as an
    // append) by the next write().
    void new_record();
    // Writes the buffer: in place, or appended after new_record().
    Status write();
    // new_record() and write().
    Status append_blank();
    // Forces written data to the disk.
    Status sync();
    // A header that says more records than the file holds whole (its write
    // reached the disk, the appended record's did not) is set to the whole
    // records, and synced. Needs exclusive use or the append lock held.
    Status repair_header_count(bool* repaired = nullptr);

    // ---- locks (shared opens; exclusive opens need none and get Ok)
    Status lock_record(uint32_t recno);
    Status unlock_record(uint32_t recno);
    Status lock_table();
    Status unlock_table();
    // The append lock held across several steps: a check of the table and
    // the append it guards (a new key tested again under the lock, so that
    // two workstations cannot both add it). While it is held, this handle's
    // appends and header writes take it no further, and the indexes are
    // brought up to date before unlock_append lets the next one in.
    Status lock_append();
    Status unlock_append();
    bool append_locked() const { return append_locked_; }
    void set_retry_ms(int64_t ms) { locker_.set_retry_ms(ms); }
    int64_t retry_ms() const { return locker_.retry_ms(); }

    // ---- indexes
    // Attaches an index to keep up to date; returns its order number (1, 2, ...).
    int attach_index(std::unique_ptr<KeyedIndex> index);
    KeyedIndex* index(int order) const;
    int index_count() const { return static_cast<int>(indexes_.size()); }
    // 0: natural order; n: the nth attached index controls the order.
    Status set_order(int order);
    int order() const { return order_; }
    // Puts `index` in the place of the index of order `order` (after a
    // rebuild renamed a new file over the old one); the order stays and a
    // controlling index keeps the current record.
    Status replace_index(int order, std::unique_ptr<KeyedIndex> index);

    // ---- whole-table operations
    // Removes every record (exclusive open): the file is cut to its header
    // where it lies (never renamed, so it works on shares that refuse to
    // rename an open file); attached indexes lose all entries. Zap and pack
    // leave the table at end of file.
    Status zap();
    // Removes deleted records (exclusive open): writes the kept records
    // beside, builds a new file of each attached index file from them, and
    // swaps the table and those files in as one set (swap.h); other attached
    // indexes are brought up to date in memory.
    Status pack();
    // Exclusive use becomes shared use without letting the table go (the
    // open-mode lock is converted in place), so nobody slips in between
    // emptying a table and reading what was put into it.
    Status share();
    // Copies the structure and the live records (those `pred` accepts, all
    // when it is empty) in natural order to a new table at `dest`, replacing
    // it (Code::Busy when another open holds it). The memo file is copied too.
    Status copy_to(const std::string& dest, const std::function<bool(const Table&)>& pred = {});
    // Appends the records of `src` (its live ones when it hides deleted), in
    // its natural order, field by field by name; fields without a match are
    // left blank.
    Status append_from(Table& src);
    // Appends one record per line of a semicolon-separated text file (see csv.h):
    // the line's fields fill the table's fields in order; extra ones are
    // ignored, missing ones left blank; numbers use a decimal point; text
    // that is no number reads as 0. A number too wide for its field stops the
    // load with Code::InvalidArgument naming the line. *rows gets the rows added.
    Status append_csv(const std::string& csv_path, uint32_t* rows = nullptr);
    Status append_csv_text(std::string_view text, uint32_t* rows = nullptr);
    // Visits, in the controlling order from the top (deleted ones hidden when
    // the table hides them), every record for which `cond` holds; `body` may
    // change and write it. Stops at the first failure of `body`.
    Status scan(const std::function<bool(const Table&)>& cond,
                const std::function<Status(Table&)>& body);
    // Visits every whole record in the file in natural order, deleted ones
    // included, reading ahead in large chunks (what a rebuild of an index
    // reads); the current record does not move. Stops at the first failure
    // of `visit`.
    Status for_each_record(
        const std::function<Status(uint32_t recno, std::string_view record)>& visit);
    // The same a block at a time: `records` holds whole records from number
    // `first` on (scans that test every record keep their loop tight).
    Status for_each_block(
        const std::function<Status(uint32_t first, std::string_view records)>& visit);
    // Reads up to `n` whole records from number `first` on, as the file holds
    // them now (deleted ones included), into `out` (fewer when the file ends
    // first; none when `first` is past it). The current record does not move:
    // a search reads again, in place, the records it picked out.
    Status read_records(uint32_t first, uint32_t n, std::string& out);

  private:
    Table(Env& env, std::string path, std::unique_ptr<File> file, TableHeader h,
          TableOptions options);
    Status check_writable(const char* op) const;
    // The file the path names now, opened in this table's mode (after
    // another workstation replaced the one this table held).
    Status reopen();
    // Reopens when the path no longer names the file held (a reader's next
    // access); nothing while locks are held or in exclusive use.
    Status ensure_current();
    // ensure_current() and refresh_count() (the two a reader's access starts with).
    Status refresh_current();
    bool holds_locks() const;
    // Takes a lock with `lock`; when the path no longer names the file
    // locked, lets it go (`unlock`), reopens and locks again. `size`, when
    // given, gets the file's size where the check of the path told it too
    // (a local disk), and stays empty otherwise.
    Status lock_current(const std::function<Status()>& lock, const std::function<void()>& unlock,
                        std::optional<uint64_t>* size = nullptr);
    Status take_append_lock(std::optional<uint64_t>* size = nullptr);
    Status fail(Status s);  // marks the handle broken
    Status load(uint32_t recno, bool sequential);
    // The current record's bytes: in the read-ahead window while nothing
    // changed them (view_), else the buffer rec_.
    std::string_view cur() const {
        return view_ ? std::string_view(view_, h_.record_length) : std::string_view(rec_);
    }
    // The buffer, holding the current record, for a change (or a write).
    std::string& buf() {
        if (view_) {
            rec_.assign(view_, h_.record_length);
            view_ = nullptr;
        }
        return rec_;
    }
    // The fields a torn record shows as NUL bytes (see torn_field), for the
    // check of every record read; set with the header.
    void note_layout();
    int torn_at(std::string_view rec) const;
    void set_eof();
    Status refresh_count();
    Status settle_forward();  // from the current record, pass over hidden ones
    Status settle_backward();
    Status step(int dir);  // one record in the current order; eof_/bof_ on the ends
    // Through an index: loads the record of the entry `find` gives (unless
    // `accept` turns the entry down) and checks it against the entry's key;
    // a mismatch is a stale or damaged index unless another workstation's
    // change was in flight (then `find` runs once more after it).
    base::Result<Entry> reach(KeyedIndex& ix, const std::function<base::Result<Entry>()>& find,
                              const std::function<bool(const Entry&)>& accept = {});
    // The index holds one entry per record of the table, or is stale.
    Status check_covers(KeyedIndex& ix, const char* op, bool fresh, bool append_held = false);
    // Waits while another open appends records from..to or changes record n.
    Status wait_for_appends(uint32_t from, uint32_t to, bool append_held = false);
    Status wait_for_record(uint32_t n);
    Status write_in_place();
    Status append_buffer();
    Status touch_date();
    Status update_indexes(std::string_view old_rec, std::string_view new_rec, uint32_t recno);
    Status rewrite(bool keep_deleted);
    Status replace_file(const std::vector<uint32_t>& keep,
                        const std::vector<std::vector<std::string>>& new_keys, uint32_t* kept);
    Status truncate_in_place();
    // True when the path still names file_ (its id taken once per file);
    // `size` as for lock_current.
    Result<bool> current(std::optional<uint64_t>* size = nullptr);
    base::Date today() const;
    Status field_for_set(FieldRef f, int* i, const char* op) const;
    std::string stored_text(FieldRef f) const;  // get_text before any translation
    Status set_field_text(int i, std::string_view text, size_t line);

    Env& env_;
    std::string path_;
    std::unique_ptr<File> file_;
    FileId file_id_;               // of file_: what the path must still name
    const File* id_of_ = nullptr;  // the file file_id_ was taken from
    TableHeader h_;
    OpenMode mode_;
    Locker locker_;
    bool hide_deleted_;
    bool broken_ = false;
    bool date_touched_ = false;
    bool accept_torn_ = false;

    std::string rec_;  // current record bytes (when view_ is null)
    // The current record in window_ as read: a sequential read copies no
    // record until a field of it is set. Never points anywhere else; every
    // refill of window_ takes the record into rec_ first.
    const char* view_ = nullptr;
    uint32_t recno_ = 0;
    bool eof_ = true, bof_ = true;
    bool pending_new_ = false;
    uint32_t count_ = 0;  // records in the file when last counted

    // Read-ahead for sequential skips in natural order.
    std::string window_;
    uint32_t window_first_ = 0, window_records_ = 0;
    struct NulCheck {
        uint32_t offset, length;
        int field;
    };
    std::vector<NulCheck> nul_checks_;
    bool window_nul_free_ = false;  // window_ holds no NUL byte (so no torn record)

    std::vector<std::unique_ptr<KeyedIndex>> indexes_;
    int order_ = 0;
    Entry cursor_;  // position in the controlling index

    std::vector<uint32_t> held_records_;  // explicit record locks
    bool table_locked_ = false;
    bool append_locked_ = false;  // held by lock_append()

    const CodePage* cp_ = nullptr;
    std::unique_ptr<MemoFile> memo_;
    bool memo_looked_up_ = false;
};

// The modification date (local) of any file.
base::Result<base::Date> file_date(Env& env, const std::string& path);

}  // namespace xbase
