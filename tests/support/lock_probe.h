// What another process sees of the byte-range locks on a file: classic
// POSIX F_GETLK queries (the kind of lock other xBase programs on the
// network take) on a descriptor that a child process opens for itself, so
// that no lock of the test's own process shapes the answer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace zz_test {

struct LockQuery {
    uint64_t offset;
    uint64_t length;
    bool write;  // a write lock is refused by any lock; a read lock by a write lock only
};

// For each query, whether a lock held by another open of `path` would refuse
// it. Empty when the probe itself failed (the file did not open).
inline std::vector<bool> refused_elsewhere(const std::string& path,
                                           const std::vector<LockQuery>& queries) {
    Pipe answers;
    if (!answers.ok()) return {};
    Child child(fork_child());
    if (child.pid() == 0) {
        answers.close_read();
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) ::_exit(1);
        for (const LockQuery& q : queries) {
            struct flock fl = {};
            fl.l_type = q.write ? F_WRLCK : F_RDLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = static_cast<off_t>(q.offset);
            fl.l_len = static_cast<off_t>(q.length);
            if (::fcntl(fd, F_GETLK, &fl) != 0) ::_exit(2);
            if (!answers.send(fl.l_type == F_UNLCK ? '0' : '1')) ::_exit(3);
        }
        ::_exit(0);
    }
    answers.close_write();
    std::vector<bool> out;
    char c = 0;
    while (out.size() < queries.size() && answers.receive(&c)) out.push_back(c == '1');
    if (child.wait() != 0 || out.size() != queries.size()) return {};
    return out;
}

// Whether another process could take every record, append and table lock of
// the table file at `path` now (the whole range from the append lock's byte
// up to the open-mode byte, which is left out).
inline bool lock_range_free(const std::string& path) {
    auto r = refused_elsewhere(path, {{0x40000000, 0x3FFFFFFF, true}});
    return r.size() == 1 && !r[0];
}

}  // namespace zz_test
