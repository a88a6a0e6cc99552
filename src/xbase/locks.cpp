/*
 * Turns the one-shot byte-range locks of File into locks that wait. Each Locker lock method picks
 * a byte range, a lock kind and a refusal code and passes them to acquire, which does the
 * retrying; unlocks go straight to the file. claim_exclusive builds on the open-mode lock and
 * confirms that the path still names the locked file.
 */
#include "xbase/locks.h"

#include <algorithm>

namespace xbase {

Status Locker::acquire(File& f, uint64_t off, uint64_t len, LockKind kind, Code refused,
                       const std::string& what) {
    base::Clock& clock = env_.clock();
    const int64_t start = clock.monotonic_ms();
    int64_t pause = 1;
    // The lock is tried before the time is checked, so a retry time of 0 still makes one attempt.
    // Errors other than Code::Locked return at once.
    for (;;) {
        Status s = f.lock(off, len, kind);
        if (s || s.code() != Code::Locked) return s;
        int64_t waited = clock.monotonic_ms() - start;
        if (waited >= retry_ms_)
            return Status::error(
                refused, "lock", f.path(), 0,
                what + " is held by another user (waited " + std::to_string(retry_ms_) + " ms)");
        // Pauses run 1, 2, 4, up to 32, then 50 ms, cut to the time left so that the last try
        // falls at the deadline.
        clock.sleep_real_ms(std::min(pause, retry_ms_ - waited));
        pause = std::min<int64_t>(pause * 2, 50);
    }
}

Status Locker::lock_record(File& f, uint64_t record_offset, uint32_t recno) {
    // The highest offset accepted, 0x3FFFFFFC, locks byte 0x7FFFFFFC, still inside the table lock
    // and below the open-mode byte.
    if (record_offset >= kMaxLockableOffset)
        return Status::error(Code::NotSupported, "lock", f.path(), 0,
                             "record " + std::to_string(recno) + " lies beyond the lockable 1 GiB");
    return acquire(f, kRecordLockBase + record_offset, 1, LockKind::Write, Code::Locked,
                   "record " + std::to_string(recno));
}

Status Locker::unlock_record(File& f, uint64_t record_offset) {
    return f.unlock(kRecordLockBase + record_offset, 1);
}

Status Locker::lock_table(File& f) {
    return acquire(f, kTableLockOffset, kTableLockLength, LockKind::Write, Code::Locked,
                   "the table");
}

Status Locker::unlock_table(File& f) {
    return f.unlock(kTableLockOffset, kTableLockLength);
}

Status Locker::lock_append(File& f) {
    return acquire(f, kAppendLockOffset, 1, LockKind::Write, Code::Locked, "the append lock");
}

Status Locker::unlock_append(File& f) {
    return f.unlock(kAppendLockOffset, 1);
}

Status Locker::unlock_append_and_record(File& f, uint64_t record_offset) {
    static_assert(kRecordLockBase == kAppendLockOffset, "record locks follow the append lock");
    // One range from the append byte through the record's byte: offset 100 gives 101 bytes, which
    // also frees everything between.
    return f.unlock(kAppendLockOffset, record_offset + 1);
}

Status Locker::lock_open_mode(File& f, bool exclusive) {
    return acquire(f, kOpenModeOffset, 1, exclusive ? LockKind::Write : LockKind::Read, Code::Busy,
                   exclusive ? "the table (open elsewhere; exclusive use refused)"
                             : "the table (open for exclusive use elsewhere)");
}

base::Result<std::unique_ptr<File>> claim_exclusive(Env& env, const std::string& path,
                                                    int64_t retry_ms) {
    Locker locker(env, retry_ms);
    for (int i = 0; i < 10; ++i) {
        auto f = env.open(path, {.write = true});
        if (!f) {
            if (f.status().code() == Code::NotFound) return std::unique_ptr<File>();
            return f.status();
        }
        Status s = locker.lock_open_mode(**f, true);
        if (!s) return s;
        auto same = still_named(env, **f);
        if (!same) return same.status();
        // If the name moved on, the lock is on a replaced file: leaving the round closes it, and
        // the next opens the path afresh.
        if (*same) return std::move(f).value();
    }
    return Status::error(Code::Busy, "open", path, 0,
                         "the file was replaced again and again by another workstation");
}

}  // namespace xbase
