// A step that undoes what a function took (a lock, a hold) on every way
// out: run when the holder goes out of scope, or earlier by run_now(), and
// never twice. Holders in one scope undo in the reverse order of their
// making, as the steps they undo were taken.
#pragma once

#include <utility>

namespace base {

template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { run_now(); }

    // The step was taken care of another way: it is not run.
    void dismiss() { armed_ = false; }

    void run_now() {
        if (armed_) {
            armed_ = false;
            f_();
        }
    }

  private:
    F f_;
    bool armed_ = true;
};

}  // namespace base
