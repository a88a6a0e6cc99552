// The single-instance test: how many copies of the program run on this
// machine (for this user), this one included.
//
// Each running copy holds an open-file-description write lock on one slot
// byte of a lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else
// a private folder under /tmp), or in the folder the installation profile
// names (so tests can run several workstations on one machine). A copy takes
// its own slot first and then counts the slots held by others, so two copies
// starting at the same moment both see each other. Locks vanish with their
// process, so a crashed copy never blocks the next start.
#pragma once

#include <string>

namespace est {

class InstanceLock {
  public:
    // Takes a slot in `folder` ("" = the default folder). count() is then the
    // number of running copies, this one included; 0 if no slot could be had.
    explicit InstanceLock(const std::string& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    int count() const { return count_; }
    const std::string& error() const { return error_; }  // why no slot could be had

  private:
    int fd_ = -1;
    int count_ = 0;
    std::string error_;
};

// isexerunning: the number of running copies (the lock must be held).
inline int isexerunning(const InstanceLock& lock) {
    return lock.count();
}

}  // namespace est
