// Locks on a shared table: byte-range locks on the table file itself.
//
// Offsets (the scheme other xBase programs use for tables without a
// structural index, so that a lock never blocks reading the data):
//   append (header) lock  1 byte at 0x40000000
//   record lock           1 byte at 0x40000000 + the record's byte offset
//   table lock            0x3FFFFFFD bytes from 0x40000001 (covers every
//                         record lock, not the append lock), so data files
//                         must stay below 1 GiB - 3 bytes
//   open mode             1 byte at 0x7FFFFFFF: a read lock for every shared
//                         (or read-only) open, a write lock for an exclusive
//                         one, so an exclusive open fails while any other open
//                         exists and the other way round
//
// Pitfalls, learned the hard way by others:
// - Classic fcntl locks (F_SETLK) belong to the process: closing ANY
//   descriptor of the file drops all of them, and two opens in one process
//   never conflict. We use open-file-description locks (F_OFD_SETLK), which
//   belong to each open: two Table objects on one file conflict like two
//   workstations. Never mix the two kinds on one file (they conflict with
//   each other in surprising ways) and never use flock(), which becomes a
//   whole-file lock on NFS and SMB mounts.
// - Locks of one open coalesce: holding the table lock and then locking and
//   unlocking one record inside it punches a hole into the table lock. The
//   table therefore takes no record locks while it holds the table lock, and
//   never unlocks a record lock that the caller took explicitly.
// - Locks are advisory: a program that does not lock is not stopped. Readers
//   never lock; writers lock around the write.
// - Some CIFS mounts answer EINVAL for locks at high offsets; the Env turns
//   that into an IOError whose detail says so, never into "locked".
// - A refused lock is retried for the retry time (2 s by default; 0 = try
//   once), sleeping through the Env so tests run on a fixed clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xbase/io.h"

namespace xbase {

constexpr uint64_t kAppendLockOffset = 0x40000000;
constexpr uint64_t kRecordLockBase = 0x40000000;
constexpr uint64_t kTableLockOffset = 0x40000001;
constexpr uint64_t kTableLockLength = 0x3FFFFFFD;
constexpr uint64_t kOpenModeOffset = 0x7FFFFFFF;
// Record byte offsets must stay below this for their lock to fall inside the table lock.
constexpr uint64_t kMaxLockableOffset = kTableLockLength;
constexpr int64_t kDefaultRetryMs = 2000;

class Locker {
  public:
    Locker(Env& env, int64_t retry_ms) : env_(env), retry_ms_(retry_ms) {}
    void set_retry_ms(int64_t ms) { retry_ms_ = ms < 0 ? 0 : ms; }
    int64_t retry_ms() const { return retry_ms_; }

    // Each retries for the retry time; Code::Locked when still refused
    // (Code::Busy for the open mode).
    Status lock_record(File& f, uint64_t record_offset, uint32_t recno);
    Status unlock_record(File& f, uint64_t record_offset);
    Status lock_table(File& f);
    Status unlock_table(File& f);
    Status lock_append(File& f);
    Status unlock_append(File& f);
    // The append lock and the lock of the record at `record_offset` in one
    // call; the open must hold no lock on a record before that one.
    Status unlock_append_and_record(File& f, uint64_t record_offset);
    Status lock_open_mode(File& f, bool exclusive);

  private:
    Status acquire(File& f, uint64_t off, uint64_t len, LockKind kind, Code refused,
                   const std::string& what);
    Env& env_;
    int64_t retry_ms_;
};

// Opens `path` for writing and takes its exclusive open mode (retried for
// `retry_ms`, Code::Busy when refused), checking afterwards that the path
// still names the file locked (another open when it was replaced while we
// waited). A null file when `path` does not exist. Held while a file is
// replaced, so nobody else has it open in that moment.
base::Result<std::unique_ptr<File>> claim_exclusive(Env& env, const std::string& path,
                                                    int64_t retry_ms);

}  // namespace xbase
