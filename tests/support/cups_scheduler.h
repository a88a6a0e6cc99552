// The print system going away in a test: the private CUPS scheduler of the
// printing tests (tests/print/cups-test-server.sh, reached through
// CUPS_SERVER) stopped and started again. Starting makes its queues afresh,
// with empty job histories. Needs ZZ_CUPS_SCRIPT and ZZ_CUPS_DIR.
#pragma once

#include <cstdlib>
#include <string>

namespace zz_test {

inline bool cups_scheduler(const std::string& what) {
    const char* server = std::getenv("CUPS_SERVER");
    std::string cmd = std::string("'") + ZZ_CUPS_SCRIPT + "' " + what + " '" + ZZ_CUPS_DIR + "'";
    if (what == "start") cmd += std::string(" '") + (server ? server : "") + "'";
    cmd += " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The scheduler stopped for the life of the object, running again after it
// whatever the test did, so later tests find it as they expect.
class SchedulerStopped {
  public:
    SchedulerStopped() { stopped_ = cups_scheduler("stop"); }
    ~SchedulerStopped() {
        if (stopped_) (void)cups_scheduler("start");
    }
    SchedulerStopped(const SchedulerStopped&) = delete;
    SchedulerStopped& operator=(const SchedulerStopped&) = delete;
    bool stopped() const { return stopped_; }
    // Starts it again now.
    bool restart() {
        stopped_ = false;
        return cups_scheduler("start");
    }

  private:
    bool stopped_ = false;
};

}  // namespace zz_test
