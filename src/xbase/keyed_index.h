// KeyedIndex: what a table needs from an index it keeps up to date and can
// use as its controlling order.
//
// An index holds one entry per record: the key computed from the record by
// the index's expression, and the record number. Entries are ordered by key
// bytes (memcmp, shorter-is-smaller never arises: keys have a fixed length)
// and, among equal keys, by record number, so every entry is unique and a
// position in the order is just an Entry. Cursor moves are stateless: "the
// entry after this one" works even when other processes changed the index
// in between (a skip re-seeks from the entry it stood on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace xbase {

struct Entry {
    std::string key;
    uint32_t recno = 0;  // 0: no entry (before the first or after the last)
    bool valid() const { return recno != 0; }
};

class KeyedIndex {
  public:
    virtual ~KeyedIndex() = default;

    // The file name and the key expression as written at creation.
    virtual const std::string& path() const = 0;
    virtual const std::string& expression() const = 0;
    virtual uint32_t key_length() const = 0;
    // The key of a record (its bytes as stored, deletion flag at byte 0).
    virtual std::string key_of(std::string_view record) const = 0;

    // Writes: the table calls these under its own locks whenever a record's
    // key changes (erase old, insert new) or a record is appended.
    virtual base::Status insert(std::string_view key, uint32_t recno) = 0;
    virtual base::Status erase(std::string_view key, uint32_t recno) = 0;
    // A record's key changed: erase the old entry, insert the new one. An
    // old entry that is missing (an index left behind) is no reason to stop.
    // Index files do both in one commit.
    virtual base::Status replace(std::string_view old_key, std::string_view new_key,
                                 uint32_t recno) {
        base::Status s = erase(old_key, recno);
        if (!s && s.code() != base::Code::NotFound) return s;
        return insert(new_key, recno);
    }

    // The number of entries. An index holds one entry per record of its
    // table (deleted ones included), so this is also the table's record count
    // at the index's last commit: a table with more or fewer records was
    // changed without the index (or an append is in progress). As of the last
    // read of this open (nullopt when the index cannot tell), and as the file
    // has it now.
    virtual std::optional<uint64_t> entries_seen() const { return std::nullopt; }
    virtual base::Result<uint64_t> entries_now() {
        return base::Status::error(base::Code::NotSupported, "count", path());
    }

    // A table operation that checks an index and then changes it (an append)
    // may hold the index's write lock from the check to the last change: one
    // lock and one look at the index's state for the operation instead of one
    // per access. While held nobody else changes the index, so entries_now()
    // needs no I/O. Every hold_for_write that succeeded is ended by one
    // release_hold.
    virtual base::Status hold_for_write() { return base::Status::ok(); }
    virtual void release_hold() {}

    // Reads. A result with recno 0 means there is no such entry.
    virtual base::Result<Entry> first() = 0;
    virtual base::Result<Entry> last() = 0;
    // The first entry whose key is >= `key` (a shorter `key` is compared as a
    // prefix: the first entry whose key begins with it or sorts after it).
    virtual base::Result<Entry> seek(std::string_view key) = 0;
    virtual base::Result<Entry> next(const Entry& from) = 0;
    virtual base::Result<Entry> prev(const Entry& from) = 0;
};

}  // namespace xbase
