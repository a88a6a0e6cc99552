// The I/O seam of the table store: files, byte-range locks, renames, and
// the clock it waits and stamps dates on.
//
// Everything the store does to the disk goes through an Env, so a test can
// put a FaultEnv in front of the real one and fail the Nth call, and the
// countdown tests can prove that a failure at any point leaves the files
// consistent. The real Env uses POSIX calls and Linux open-file-description
// locks (F_OFD_SETLK): they belong to the open file, not the process, so two
// opens of one table in one process conflict like two workstations, and
// closing one descriptor never drops the locks of another. See locks.h for
// the offsets the store locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace xbase {

using base::Code;
using base::Result;
using base::Status;

enum class LockKind { Read, Write };

// Which file an open or a path is: device and inode. A path names the file
// an open holds only while both agree; after a replace by rename the path
// names the new file and the open still holds the old one.
struct FileId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};

class File {
  public:
    virtual ~File() = default;
    // Reads up to n bytes at off; *got tells how many (fewer only at end of file).
    virtual Status read_at(uint64_t off, void* buf, size_t n, size_t* got) = 0;
    // Writes all n bytes at off.
    virtual Status write_at(uint64_t off, const void* buf, size_t n) = 0;
    virtual Result<uint64_t> size() = 0;
    virtual Status truncate(uint64_t n) = 0;
    virtual Status sync() = 0;
    // Non-blocking byte-range lock; Code::Locked when another open holds a
    // conflicting lock. Retrying is the caller's business (see locks.h).
    virtual Status lock(uint64_t off, uint64_t len, LockKind kind) = 0;
    virtual Status unlock(uint64_t off, uint64_t len) = 0;
    virtual const std::string& path() const = 0;
    virtual Result<FileId> id() = 0;
    // True when a read sees every write any process completed before it
    // without a lock being taken: a file on a local disk, where all opens
    // share the machine's one page cache. A network client may serve reads
    // from data it cached and revalidates that only when a lock is taken, so
    // the answer is false there, and for any file system not known to be local.
    virtual bool reads_coherent_without_lock() const { return false; }
};

// What a path names and, where the same call tells it, that file's size.
struct PathStat {
    FileId id;
    std::optional<uint64_t> size;  // nullopt: ask the open file
};

struct OpenFlags {
    bool write = false;      // open for reading and writing
    bool create = false;     // create when missing
    bool exclusive = false;  // with create: fail (Code::Busy) when it exists
    bool truncate = false;
    // Only a regular file (Code::InvalidArgument for a pipe, a device, a
    // socket or a folder), and the open itself never waits: a named pipe
    // without a writer would block an ordinary open for ever.
    bool regular_only = false;
};

class Env {
  public:
    virtual ~Env() = default;
    virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenFlags flags) = 0;
    // Atomically replaces `to` with `from`, then syncs the folder.
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    virtual Status remove(const std::string& path) = 0;
    // Puts `from` at `to` only when `to` does not exist (Code::Busy when it
    // does; `from` stays then), atomically, then syncs the folder: a file
    // that several workstations may create at once.
    virtual Status rename_new(const std::string& from, const std::string& to) = 0;
    virtual bool exists(const std::string& path) = 0;
    // What `path` names now (Code::NotFound when nothing).
    virtual Result<FileId> file_id(const std::string& path) = 0;
    // file_id() with the size of the file named, where one call gives both.
    virtual Result<PathStat> path_stat(const std::string& path) {
        auto id = file_id(path);
        if (!id) return id.status();
        return PathStat{*id, std::nullopt};
    }
    // Names in a folder (for finding a memo file whose name case differs).
    virtual Result<std::vector<std::string>> list_dir(const std::string& dir) = 0;
    // The file's modification time as seconds since the epoch (local date is the caller's).
    virtual Result<int64_t> mtime(const std::string& path) = 0;
    // The clock of the run: lock retries time out on its monotonic_ms and
    // wait with its sleep_real_ms; a table stamps its header with its today.
    virtual base::Clock& clock() = 0;
};

// The real files of this machine on the system clock (the xbase tool, the
// command-line jobs, tests that open tables directly). Shared by every
// table; thread-compatible.
Env& default_env();
// The real files of this machine on `clock` (a Run's), which must outlive it.
std::unique_ptr<Env> make_posix_env(base::Clock& clock);

// An Env that passes every call on to `base`: the ground of Envs that change
// a few calls (FaultEnv, the tests' racing and refusing ones), so that each
// overrides only what it changes and a new Env call needs adding only here.
class ForwardingEnv : public Env {
  public:
    explicit ForwardingEnv(Env& base) : base_(base) {}
    Result<std::unique_ptr<File>> open(const std::string& path, OpenFlags flags) override {
        return base_.open(path, flags);
    }
    Status rename(const std::string& from, const std::string& to) override {
        return base_.rename(from, to);
    }
    Status remove(const std::string& path) override { return base_.remove(path); }
    Status rename_new(const std::string& from, const std::string& to) override {
        return base_.rename_new(from, to);
    }
    bool exists(const std::string& path) override { return base_.exists(path); }
    Result<FileId> file_id(const std::string& path) override { return base_.file_id(path); }
    Result<PathStat> path_stat(const std::string& path) override { return base_.path_stat(path); }
    Result<std::vector<std::string>> list_dir(const std::string& dir) override {
        return base_.list_dir(dir);
    }
    Result<int64_t> mtime(const std::string& path) override { return base_.mtime(path); }
    base::Clock& clock() override { return base_.clock(); }

    Env& base() const { return base_; }

  private:
    Env& base_;
};

// ---- replacing and removing files that others may have open
//
// An SMB server (and Windows) refuses to rename over or remove a file that
// any open holds, this process's own included, and a POSIX rename over an
// open file leaves its holders on the unlinked old file, locks and all. So
// the store never replaces a file it or anyone else holds open behind their
// back: whoever replaces holds the exclusive open mode, and everyone checks,
// after each lock is granted, that the path still names the file they hold
// (still_named) and opens again when it does not.

// True when `f.path()` still names the file `f` holds.
Result<bool> still_named(Env& env, File& f);
// The same for an open whose id is known already (`mine`, from File::id()).
Result<bool> still_named(Env& env, const std::string& path, const FileId& mine);

// A new file beside `path` under a name no other process or workstation can
// pick: `<path>.<8 hexadecimal digits>.new`, created exclusively (another
// name when taken). The caller removes it if it is not renamed into place.
struct TempFile {
    std::string path;
    std::unique_ptr<File> file;
};
Result<TempFile> create_beside(Env& env, const std::string& path);

// Removes what killed runs left beside `path` under create_beside's names
// (and the plain `<path>.new` of older versions), with the sort runs of an
// index build. Only for a caller that has `path` to itself (exclusive use of
// its table), so that no other workstation is writing one of them now.
void remove_leftovers_beside(Env& env, const std::string& path);

// True for the errors an SMB client gives for a rename or remove refused
// because the file is open somewhere (a sharing violation): EBUSY, EACCES,
// EPERM, ETXTBSY. A network client may still report it for a moment after
// the last close.
bool refused_while_open(const Status& s);

// Renames the complete file `tmp` over `path`. `held` is this process's
// open of the old `path` holding the exclusive open mode (null when `path`
// did not exist) and `fresh` an open of `tmp` holding it too (or null):
// with both held the rename is tried first, so no other open can slip in;
// where the file system refuses that (SMB), both are closed and the rename
// is retried briefly (about a second), then `fresh` is opened again on the
// new `path` with the exclusive mode when it was given. A rename still
// refused becomes Code::Busy (the error handler's file-in-use path retries
// the whole operation); `held` is then open and locked again when it can
// be, and the caller removes `tmp`.
Status replace_by_rename(Env& env, const std::string& tmp, const std::string& path,
                         std::unique_ptr<File>* held, std::unique_ptr<File>* fresh,
                         int64_t retry_ms);

// Env::remove retried briefly while refused_while_open (a network client
// that has not yet let go of a file this process just closed).
Status remove_retrying(Env& env, const std::string& path);

// The kind of file system of `dir` when it is one known to keep byte-range
// locks on this machine instead of carrying them to a file server, so that
// two workstations through two such clients do not see each other's locks
// (FUSE mounts: the FUSE SMB client among them). Empty otherwise (a local
// disk, the kernel SMB and NFS clients).
std::string local_lock_filesystem(const std::string& dir);

// One call that changed a file, as FaultEnv records it (see record_trace).
struct TraceOp {
    enum class Kind { Create, Write, Truncate, Sync, Rename, Remove };
    Kind kind = Kind::Write;
    std::string path;   // the path opened, renamed from or removed
    std::string to;     // Rename: the new name
    FileId id;          // Create Write Truncate Sync: the file written
    uint64_t off = 0;   // Write: where; Truncate: the new size
    std::string bytes;  // Write: what
};

// A wrapper that counts I/O calls and makes the Nth one fail.
//
// Counted calls: open, read_at, write_at, size, truncate, sync, rename,
// rename_new, remove (locks, exists, list_dir, mtime and the clock are not counted). With
// fail_at(n) the nth counted call from then on fails with Code::IOError
// (EIO); a failing write_at first writes the first half of its bytes, as a
// torn write would. With `persistent` every call after it fails too.
//
// Power cuts (as LevelDB's fault-injection test environment models them):
// with track_power(true) the env keeps, for every file opened, created or
// renamed through it, the bytes that reached the disk: the file as it was
// when first seen, then as it was at each sync (a rename carries them to
// the new name; rename syncs the folder). power_cut() throws away every
// write not synced since: each file goes back to those bytes, and one
// created and never synced disappears. A cut "at a random point" is
// fail_at(n, true) (the machine stops at call n) followed by power_cut().
class FaultEnv final : public ForwardingEnv {
  public:
    explicit FaultEnv(Env& base) : ForwardingEnv(base) {}
    void fail_at(int64_t n, bool persistent = false) {
        calls_ = 0;
        fail_at_ = n;
        persistent_ = persistent;
        failed_ = false;
    }
    void disarm() {
        fail_at_ = 0;
        failed_ = false;
    }
    bool fired() const { return failed_; }
    int64_t calls() const { return calls_; }
    void track_power(bool on) {
        tracking_ = on;
        durable_.clear();
    }
    // Every file back to what reached the disk; tracking starts afresh.
    Status power_cut();
    // Records every create, write, truncate, sync, rename and remove done
    // through this env from now on, in order (a crash-state checker rebuilds
    // what the disk may hold after a power cut at any point from them).
    void record_trace(bool on) {
        recording_ = on;
        trace_.clear();
    }
    bool recording() const { return recording_; }
    const std::vector<TraceOp>& trace() const { return trace_; }
    void note(TraceOp op) {
        if (recording_) trace_.push_back(std::move(op));
    }
    // Called by the env's files: the bytes of `path` reached the disk.
    void synced(const std::string& path);

    Result<std::unique_ptr<File>> open(const std::string& path, OpenFlags flags) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status remove(const std::string& path) override;
    Status rename_new(const std::string& from, const std::string& to) override;

    // True when this call must fail (and records that one did).
    bool tick();

  private:
    void track(const std::string& path);
    void note_rename(const std::string& from, const std::string& to);
    bool tracking_ = false;
    bool recording_ = false;
    std::vector<TraceOp> trace_;
    // path -> the bytes on the disk (nullopt: the file is not on the disk)
    std::map<std::string, std::optional<std::string>> durable_;
    int64_t calls_ = 0;
    int64_t fail_at_ = 0;
    bool persistent_ = false;
    bool failed_ = false;
};

}  // namespace xbase
