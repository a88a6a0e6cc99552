// Clock: where the program's today and now come from, and how it waits.
//
// The system clock reads the machine's local time and really sleeps. A fixed
// clock (zoze1vod --today, tests) starts at a given moment and moves only
// when the program waits on it, by the length of the wait, so a scripted run
// is deterministic.
#pragma once

#include <cstdint>
#include <memory>

#include "base/date.h"

namespace base {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;
    Date today() { return now().date; }
    // Waits `ms` milliseconds (a fixed clock only moves on).
    virtual void sleep_ms(int64_t ms) = 0;
    // Milliseconds on a clock that never goes back, for timeouts.
    virtual int64_t monotonic_ms() = 0;
};

std::unique_ptr<Clock> make_system_clock();
std::unique_ptr<Clock> make_fixed_clock(DateTime start);

}  // namespace base
