/*
 * Takes the first free one-byte slot of a shared lock file, then probes the other slots to count
 * the running copies. The constructor does all the work; when it gets no folder, file or slot it
 * leaves the reason in error_ and count_ at 0. The descriptor in fd_ carries the lock for the
 * object's whole life.
 */
#include "shell/instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace est {

namespace {
constexpr int kSlots = 256;

std::string default_folder() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return x;
    std::string d = "/tmp/zoze1vod-" + std::to_string(::getuid());
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return "/tmp";
    struct stat st;
    // A folder someone else made for us is not ours to trust.
    if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return "";
    return d;
}

bool held_by_other(int fd, int slot) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}
}  // namespace

InstanceLock::InstanceLock(const std::string& folder) {
    std::string dir = folder.empty() ? default_folder() : folder;
    if (dir.empty()) {
        error_ = "no private runtime folder for the single-instance lock";
        return;
    }
    std::string path = dir + "/zoze1vod.instances";
    // Close-on-exec matters for the count: a program started from this one would otherwise inherit
    // the open file and could keep the slot locked after this copy ends.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = path + ": " + std::strerror(errno);
        return;
    }
    int mine = -1;
    for (int s = 0; s < kSlots && mine < 0; ++s) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = s;
        fl.l_len = 1;
        // F_OFD_SETLK does not wait, so a held slot just moves the search on. With slots 0 and 2
        // held, this copy takes 1 and counts 3.
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) mine = s;
    }
    if (mine < 0) {
        error_ = path + ": every slot is taken";
        return;
    }
    count_ = 1;
    for (int s = 0; s < kSlots; ++s)
        if (s != mine && held_by_other(fd_, s)) ++count_;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace est
