#include <cerrno>

#include "xbase/io.h"

namespace xbase {

namespace {

class FaultFile final : public File {
  public:
    FaultFile(FaultEnv& env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}

    Status read_at(uint64_t off, void* buf, size_t n, size_t* got) override {
        if (env_.tick()) {
            *got = 0;
            return fault("read");
        }
        return base_->read_at(off, buf, n, got);
    }
    Status write_at(uint64_t off, const void* buf, size_t n) override {
        if (env_.tick()) {
            if (n > 1) (void)base_->write_at(off, buf, n / 2);  // torn write
            return fault("write");
        }
        return base_->write_at(off, buf, n);
    }
    Result<uint64_t> size() override {
        if (env_.tick()) return fault("stat");
        return base_->size();
    }
    Status truncate(uint64_t n) override {
        if (env_.tick()) return fault("truncate");
        return base_->truncate(n);
    }
    Status sync() override {
        if (env_.tick()) return fault("sync");
        return base_->sync();
    }
    Status lock(uint64_t off, uint64_t len, LockKind kind) override {
        return base_->lock(off, len, kind);
    }
    Status unlock(uint64_t off, uint64_t len) override { return base_->unlock(off, len); }
    const std::string& path() const override { return base_->path(); }
    Result<FileId> id() override { return base_->id(); }

  private:
    Status fault(const char* op) {
        return Status::error(Code::IOError, op, base_->path(), EIO, "injected fault");
    }
    FaultEnv& env_;
    std::unique_ptr<File> base_;
};

}  // namespace

bool FaultEnv::tick() {
    ++calls_;
    if (fail_at_ <= 0) return false;
    if (calls_ == fail_at_ || (persistent_ && calls_ > fail_at_)) {
        failed_ = true;
        return true;
    }
    return false;
}

Result<std::unique_ptr<File>> FaultEnv::open(const std::string& path, OpenFlags flags) {
    if (tick()) return Status::error(Code::IOError, "open", path, EIO, "injected fault");
    auto f = base_.open(path, flags);
    if (!f) return f.status();
    return std::unique_ptr<File>(new FaultFile(*this, std::move(f).value()));
}

Status FaultEnv::rename(const std::string& from, const std::string& to) {
    if (tick()) return Status::error(Code::IOError, "rename", from, EIO, "injected fault");
    return base_.rename(from, to);
}

Status FaultEnv::remove(const std::string& path) {
    if (tick()) return Status::error(Code::IOError, "remove", path, EIO, "injected fault");
    return base_.remove(path);
}

}  // namespace xbase
