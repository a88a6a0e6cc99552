// An Env that kills its process right after its `kill_after`-th rename,
// exclusive rename or removal: a run stopped between any two of the steps
// that put files in place (run it in a child process).
#pragma once

#include <signal.h>

#include <string>

#include "xbase/io.h"

namespace zz_test {

class KillingEnv : public xbase::ForwardingEnv {
  public:
    KillingEnv(xbase::Env& base, int kill_after) : ForwardingEnv(base), left_(kill_after) {}
    base::Status rename(const std::string& from, const std::string& to) override {
        return after(base().rename(from, to));
    }
    base::Status rename_new(const std::string& from, const std::string& to) override {
        return after(base().rename_new(from, to));
    }
    base::Status remove(const std::string& path) override { return after(base().remove(path)); }

  private:
    base::Status after(base::Status s) {
        if (--left_ == 0) ::raise(SIGKILL);
        return s;
    }
    int left_;
};

}  // namespace zz_test
