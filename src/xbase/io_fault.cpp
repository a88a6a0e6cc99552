/*
 * Puts injected failures and simulated power cuts between the store and a real Env. FaultEnv wraps
 * each file it opens in a FaultFile, and both ask the one tick() counter before a counted call
 * reaches the base, so one number picks a call across all files of a run. Successful changes flow
 * back into two records the env holds: the trace, and durable_, the bytes per path that a cut
 * leaves. Snapshots and restores go through base(), so they never advance the count or trip an
 * armed failure.
 */
#include <cerrno>

#include "xbase/io.h"

namespace xbase {

namespace {

// Owns the base file but only borrows the env, which must therefore outlive every file opened
// through it.
class FaultFile final : public File {
  public:
    FaultFile(FaultEnv& env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {
        if (env_.recording())
            if (auto id = base_->id()) id_ = *id;
    }

    Status read_at(uint64_t off, void* buf, size_t n, size_t* got) override {
        if (env_.tick()) {
            *got = 0;
            return fault("read");
        }
        return base_->read_at(off, buf, n, got);
    }
    Status write_at(uint64_t off, const void* buf, size_t n) override {
        if (env_.tick()) {
            // With n = 5 the first 2 bytes land; with n = 1 the half is empty and nothing is
            // written. The trace gets the same half.
            if (n > 1) {
                note(TraceOp::Kind::Write, off, std::string(static_cast<const char*>(buf), n / 2));
                (void)base_->write_at(off, buf, n / 2);  // torn write
            }
            return fault("write");
        }
        Status s = base_->write_at(off, buf, n);
        if (s) note(TraceOp::Kind::Write, off, std::string(static_cast<const char*>(buf), n));
        return s;
    }
    Result<uint64_t> size() override {
        if (env_.tick()) return fault("stat");
        return base_->size();
    }
    Status truncate(uint64_t n) override {
        if (env_.tick()) return fault("truncate");
        Status s = base_->truncate(n);
        if (s) note(TraceOp::Kind::Truncate, n, {});
        return s;
    }
    Status sync() override {
        if (env_.tick()) return fault("sync");
        Status s = base_->sync();
        // Only a sync that succeeded moves the durable bytes forward; after a failed one a cut
        // still returns to the older snapshot.
        if (s) env_.synced(base_->path());
        if (s) note(TraceOp::Kind::Sync, 0, {});
        return s;
    }
    Status lock(uint64_t off, uint64_t len, LockKind kind) override {
        return base_->lock(off, len, kind);
    }
    Status unlock(uint64_t off, uint64_t len) override { return base_->unlock(off, len); }
    const std::string& path() const override { return base_->path(); }
    Result<FileId> id() override { return base_->id(); }
    bool reads_coherent_without_lock() const override {
        return base_->reads_coherent_without_lock();
    }

    void note(TraceOp::Kind k, uint64_t off, std::string bytes) {
        if (!env_.recording()) return;
        // A file opened before recording was switched on has no id yet, so it is fetched at its
        // first traced change.
        if (id_ == FileId{})
            if (auto id = base_->id()) id_ = *id;
        TraceOp op;
        op.kind = k;
        op.path = base_->path();
        op.id = id_;
        op.off = off;
        op.bytes = std::move(bytes);
        env_.note(std::move(op));
    }

  private:
    Status fault(const char* op) {
        return Status::error(Code::IOError, op, base_->path(), EIO, "injected fault");
    }
    FaultEnv& env_;
    std::unique_ptr<File> base_;
    FileId id_;
};

}  // namespace

bool FaultEnv::tick() {
    ++calls_;
    // Unarmed, calls are still counted, so a clean run's calls() gives the range of n worth
    // failing.
    if (fail_at_ <= 0) return false;
    // After fail_at(3), calls 1 and 2 pass, 3 fails and 4 passes again; with persistent, 4 and
    // later fail too.
    if (calls_ == fail_at_ || (persistent_ && calls_ > fail_at_)) {
        failed_ = true;
        return true;
    }
    return false;
}

namespace {

// The whole file as it is now; nullopt when it does not exist.
std::optional<std::string> contents(Env& env, const std::string& path) {
    if (!env.exists(path)) return std::nullopt;
    auto f = env.open(path, {});
    if (!f) return std::nullopt;
    auto size = (*f)->size();
    if (!size) return std::nullopt;
    std::string s(*size, '\0');
    size_t got = 0;
    if (!(*f)->read_at(0, s.data(), s.size(), &got)) return std::nullopt;
    s.resize(got);
    return s;
}

}  // namespace

void FaultEnv::track(const std::string& path) {
    // The first sight of a path wins: a later open must not take unsynced bytes for durable ones.
    if (tracking_ && !durable_.count(path)) durable_[path] = contents(base(), path);
}

void FaultEnv::synced(const std::string& path) {
    if (tracking_) durable_[path] = contents(base(), path);
}

Status FaultEnv::power_cut() {
    Status first;
    // One failed restore does not stop the others; the first error is what the caller gets.
    for (const auto& [path, bytes] : durable_) {
        Status s;
        if (!bytes) {
            s = base().remove(path);
        } else {
            // Truncating first drops unsynced growth: a file synced at 100 bytes and grown to 150
            // returns to 100.
            auto f = base().open(path, {.write = true, .create = true, .truncate = true});
            s = f ? (*f)->write_at(0, bytes->data(), bytes->size()) : f.status();
        }
        if (first && !s) first = s;
    }
    durable_.clear();
    return first;
}

Result<std::unique_ptr<File>> FaultEnv::open(const std::string& path, OpenFlags flags) {
    if (tick()) return Status::error(Code::IOError, "open", path, EIO, "injected fault");
    // Must precede the base open, which may create or truncate the file and so destroy the state
    // to be remembered.
    track(path);
    // Asked before the open, since afterwards a created file exists either way.
    const bool is_new = recording_ && flags.create && !base().exists(path);
    auto f = base().open(path, flags);
    if (!f) return f.status();
    if (recording_ && (is_new || flags.truncate)) {
        TraceOp op;
        op.kind = is_new ? TraceOp::Kind::Create : TraceOp::Kind::Truncate;
        op.path = path;
        if (auto id = (*f)->id()) op.id = *id;
        trace_.push_back(op);
    }
    return std::unique_ptr<File>(new FaultFile(*this, std::move(f).value()));
}

void FaultEnv::note_rename(const std::string& from, const std::string& to) {
    if (!recording_) return;
    TraceOp op;
    op.kind = TraceOp::Kind::Rename;
    op.path = from;
    op.to = to;
    trace_.push_back(op);
}

Status FaultEnv::rename(const std::string& from, const std::string& to) {
    if (tick()) return Status::error(Code::IOError, "rename", from, EIO, "injected fault");
    track(from);
    track(to);
    Status s = base().rename(from, to);
    if (s) note_rename(from, to);
    // If `from` was never synced, `to` becomes absent as well, and a cut removes it even though
    // the rename succeeded.
    if (s && tracking_) {
        // The folder is synced: the name now holds what `from` had on the disk.
        durable_[to] = durable_[from];
        durable_[from] = std::nullopt;
    }
    return s;
}

Status FaultEnv::rename_new(const std::string& from, const std::string& to) {
    if (tick()) return Status::error(Code::IOError, "rename", from, EIO, "injected fault");
    track(from);
    track(to);
    Status s = base().rename_new(from, to);
    if (s) note_rename(from, to);
    if (s && tracking_) {
        durable_[to] = durable_[from];
        durable_[from] = std::nullopt;
    }
    return s;
}

Status FaultEnv::remove(const std::string& path) {
    if (tick()) return Status::error(Code::IOError, "remove", path, EIO, "injected fault");
    track(path);
    // (An unlink is durable only once the folder is synced; kept simple: it is.)
    Status s = base().remove(path);
    if (s && recording_) {
        TraceOp op;
        op.kind = TraceOp::Kind::Remove;
        op.path = path;
        trace_.push_back(op);
    }
    // The entry stays as absent instead of being erased, so a file created here again and never
    // synced disappears in a cut.
    if (s && tracking_) durable_[path] = std::nullopt;
    return s;
}

}  // namespace xbase
