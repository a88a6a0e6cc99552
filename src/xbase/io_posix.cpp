#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "xbase/io.h"

namespace xbase {

namespace {

// statfs(2) f_type of the local disk and memory file systems: one page cache
// for every open on the machine.
bool local_file_system(int fd) {
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlayfs (over local layers)
            return true;
        default:
            return false;
    }
}

// stat(2) for the checks made at every operation (the file's identity and
// size), without asking for its times: where the file system keeps
// fine-grained timestamps (ext4, xfs, btrfs, tmpfs on current kernels),
// times that were queried make the file's next write take a fresh time and
// dirty the inode (a journal transaction on ext4), about a microsecond per
// operation. Unasked, a write keeps the coarse time (the clock tick), as
// before such timestamps. Only st_dev, st_ino, st_mode and st_size are set.
int stat_id(int dirfd, const char* path, int flags, struct stat* st) {
    struct statx sx {};
    constexpr unsigned kWant = STATX_TYPE | STATX_INO | STATX_SIZE;
    if (::statx(dirfd, path, flags, kWant, &sx) != 0) {
        if (errno != ENOSYS) return -1;
        return (flags & AT_EMPTY_PATH) ? ::fstat(dirfd, st) : ::stat(path, st);
    }
    if ((sx.stx_mask & kWant) != kWant)
        return (flags & AT_EMPTY_PATH) ? ::fstat(dirfd, st) : ::stat(path, st);
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = static_cast<ino_t>(sx.stx_ino);
    st->st_mode = sx.stx_mode;
    st->st_size = static_cast<off_t>(sx.stx_size);
    return 0;
}
int fstat_id(int fd, struct stat* st) {
    return stat_id(fd, "", AT_EMPTY_PATH, st);
}
int path_stat_id(const std::string& path, struct stat* st) {
    return stat_id(AT_FDCWD, path.c_str(), 0, st);
}

class PosixFile final : public File {
  public:
    PosixFile(int fd, std::string path)
        : fd_(fd), path_(std::move(path)), local_(local_file_system(fd)) {}
    ~PosixFile() override { ::close(fd_); }

    Status read_at(uint64_t off, void* buf, size_t n, size_t* got) override {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                                static_cast<off_t>(off + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                *got = done;
                return Status::error(Code::IOError, "read", path_, errno);
            }
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        *got = done;
        return Status::ok();
    }

    Status write_at(uint64_t off, const void* buf, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                                 static_cast<off_t>(off + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return Status::error(errno == ENOSPC ? Code::IOError : Code::IOError, "write",
                                     path_, errno);
            }
            done += static_cast<size_t>(r);
        }
        return Status::ok();
    }

    Result<uint64_t> size() override {
        struct stat st;
        if (fstat_id(fd_, &st) != 0) return Status::error(Code::IOError, "stat", path_, errno);
        return static_cast<uint64_t>(st.st_size);
    }

    Status truncate(uint64_t n) override {
        if (::ftruncate(fd_, static_cast<off_t>(n)) != 0)
            return Status::error(Code::IOError, "truncate", path_, errno);
        return Status::ok();
    }

    Status sync() override {
        if (::fdatasync(fd_) != 0) return Status::error(Code::IOError, "sync", path_, errno);
        return Status::ok();
    }

    Status lock(uint64_t off, uint64_t len, LockKind kind) override {
        struct flock fl {};
        fl.l_type = kind == LockKind::Read ? F_RDLCK : F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(off);
        fl.l_len = static_cast<off_t>(len);
        fl.l_pid = 0;  // must be 0 for OFD locks
        while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EACCES)
                return Status::error(Code::Locked, "lock", path_, 0);
            // CIFS mounts have been seen to answer EINVAL for locks at high offsets.
            return Status::error(Code::IOError, "lock", path_, errno,
                                 errno == EINVAL
                                     ? "the file system refuses byte-range locks at "
                                       "this offset (network share without lock support?)"
                                     : "");
        }
        return Status::ok();
    }

    Status unlock(uint64_t off, uint64_t len) override {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(off);
        fl.l_len = static_cast<off_t>(len);
        if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0)
            return Status::error(Code::IOError, "unlock", path_, errno);
        return Status::ok();
    }

    const std::string& path() const override { return path_; }

    Result<FileId> id() override {
        struct stat st;
        if (fstat_id(fd_, &st) != 0) return Status::error(Code::IOError, "stat", path_, errno);
        return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }

    bool reads_coherent_without_lock() const override { return local_; }

  private:
    int fd_;
    std::string path_;
    bool local_;
};

// A rename or removal refused because the file is open somewhere: what SMB
// clients answer for a sharing violation. It is the file-in-use condition
// (Code::Busy), retried as such, not a failed write.
bool in_use(int err) {
    return err == EBUSY || err == ETXTBSY;
}

#ifdef O_NOATIME
constexpr int kNoAtime = O_NOATIME;
#else
constexpr int kNoAtime = 0;
#endif

int open_retrying(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class PosixEnv final : public Env {
  public:
    explicit PosixEnv(base::Clock& clock) : clock_(clock) {}

    Result<std::unique_ptr<File>> open(const std::string& path, OpenFlags f) override {
        int flags = O_CLOEXEC | (f.write ? O_RDWR : O_RDONLY);
        if (f.create) flags |= O_CREAT;
        if (f.exclusive) flags |= O_EXCL;
        if (f.truncate) flags |= O_TRUNC;
        if (f.create) flags |= O_NOFOLLOW;
        if (f.regular_only) flags |= O_NONBLOCK;
        // Tables and indexes are read right after they are written, and
        // each such read would write the access time back (relatime): a
        // metadata write per lookup that nothing here reads. Only the
        // file's owner may ask for that; others open as before.
        int fd = open_retrying(path, flags | kNoAtime);
        if (fd < 0 && errno == EPERM && kNoAtime != 0) fd = open_retrying(path, flags);
        if (fd < 0) {
            Code c = errno == ENOENT   ? Code::NotFound
                     : errno == EEXIST ? Code::Busy
                     : (errno == ENXIO || errno == ENODEV || errno == ENOMEDIUM)
                         ? Code::DeviceNotReady
                         : Code::IOError;
            return Status::error(c, "open", path, errno);
        }
        struct stat st;
        if (f.regular_only) {
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return Status::error(Code::InvalidArgument, "open", path, EINVAL,
                                     "not a regular file");
            }
            // Reads of a regular file never wait anyway; the flag goes so
            // that the handle behaves as every other.
            (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return Status::error(Code::IOError, "open", path, EISDIR);
        }
        return std::unique_ptr<File>(new PosixFile(fd, path));
    }

    Status rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return Status::error(in_use(errno) ? Code::Busy : Code::IOError, "rename",
                                 from + " -> " + to, errno);
        std::string dir = std::filesystem::path(to).parent_path().string();
        if (dir.empty()) dir = ".";
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        return Status::ok();
    }

    Status rename_new(const std::string& from, const std::string& to) override {
        int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno != EEXIST && errno != ENOENT) {
            // Folders whose file system cannot rename without replacing
            // (some network mounts answer EINVAL, others EACCES or EPERM):
            // a hard link fails the same way when `to` exists.
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0) (void)::unlink(from.c_str());
            // Mounts with neither (some SMB clients): create `to` only if
            // it is not there and copy the bytes in. Not atomic for a
            // reader that comes in the moment between; the one writer wins.
            if (rc != 0 && errno != EEXIST) rc = copy_new(from, to);
        }
        if (rc != 0) {
            if (errno == EEXIST)
                return Status::error(Code::Busy, "rename", from + " -> " + to, errno,
                                     "the target exists");
            return Status::error(Code::IOError, "rename", from + " -> " + to, errno);
        }
        std::string dir = std::filesystem::path(to).parent_path().string();
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        return Status::ok();
    }

    // Creates `to` exclusively (not following a link) with the bytes of
    // `from`, syncs it and removes `from`; -1 with errno on failure.
    static int copy_new(const std::string& from, const std::string& to) {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return -1;
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0) {
            int e = errno;
            ::close(in);
            errno = e;
            return -1;
        }
        char buf[65536];
        ssize_t n;
        int rc = 0;
        while ((n = ::read(in, buf, sizeof buf)) > 0)
            if (::write(out, buf, static_cast<size_t>(n)) != n) {
                rc = -1;
                break;
            }
        if (n < 0 || (rc == 0 && ::fsync(out) != 0)) rc = -1;
        int e = errno;
        ::close(in);
        ::close(out);
        if (rc != 0) {
            (void)::unlink(to.c_str());
            errno = e;
            return -1;
        }
        (void)::unlink(from.c_str());
        return 0;
    }

    Status remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Status::error(in_use(errno) ? Code::Busy : Code::IOError, "remove", path, errno);
        return Status::ok();
    }

    bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }

    Result<FileId> file_id(const std::string& path) override {
        struct stat st;
        if (path_stat_id(path, &st) != 0)
            return Status::error(errno == ENOENT ? Code::NotFound : Code::IOError, "stat", path,
                                 errno);
        return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }

    Result<PathStat> path_stat(const std::string& path) override {
        struct stat st;
        if (path_stat_id(path, &st) != 0)
            return Status::error(errno == ENOENT ? Code::NotFound : Code::IOError, "stat", path,
                                 errno);
        return PathStat{FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                        static_cast<uint64_t>(st.st_size)};
    }

    Result<std::vector<std::string>> list_dir(const std::string& dir) override {
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (!d) return Status::error(Code::IOError, "list", dir, errno);
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
        return names;
    }

    Result<int64_t> mtime(const std::string& path) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return Status::error(errno == ENOENT ? Code::NotFound : Code::IOError, "stat", path,
                                 errno);
        return static_cast<int64_t>(st.st_mtime);
    }

    base::Clock& clock() override { return clock_; }

  private:
    base::Clock& clock_;
};

}  // namespace

std::string local_lock_filesystem(const std::string& dir) {
    // statfs(2) f_type of FUSE mounts (fuse and fuseblk). A FUSE file system
    // may implement locks itself, but the SMB one keeps them in its own
    // mount, and nothing tells the two apart from here.
    constexpr long kFuseMagic = 0x65735546;
    struct statfs sf {};
    if (::statfs(dir.empty() ? "." : dir.c_str(), &sf) != 0) return "";
    if (static_cast<long>(sf.f_type) == kFuseMagic) return "FUSE";
    return "";
}

Env& default_env() {
    static const std::unique_ptr<base::Clock> clock = base::make_system_clock();
    static PosixEnv env(*clock);  // both stateless
    return env;
}

std::unique_ptr<Env> make_posix_env(base::Clock& clock) {
    return std::make_unique<PosixEnv>(clock);
}

}  // namespace xbase
