// Clock: where the program's today and now come from, and how it waits.
//
// One clock governs a run: the screen's timed waits, the dates the tables
// stamp and the lock retries of the table store (the Env hands its clock to
// the store; see xbase/io.h).
//
// The system clock reads the machine's local time and really sleeps. A fixed
// clock (zoze1vod --today, tests) starts at a given moment and moves only
// when the program waits on it, by the length of the wait, so a scripted run
// is deterministic.
//
// There are two waits. sleep_ms is the program's own timed wait (a prompt
// that times out, a scripted pause): a fixed clock just moves on, so a
// scripted journey takes no real time. sleep_real_ms waits for something
// outside the program (another workstation's lock, a file server letting go
// of a file): every clock really sleeps there, since nothing changes out
// there while the clock skips ahead, and a fixed clock moves on by as much,
// so a retry loop timed on monotonic_ms ends.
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
    // The program's timed wait of `ms` milliseconds (a fixed clock only moves on).
    virtual void sleep_ms(int64_t ms) = 0;
    // A real wait of `ms` milliseconds on every clock (a fixed one moves on too).
    virtual void sleep_real_ms(int64_t ms) = 0;
    // Milliseconds on a clock that never goes back, for timeouts.
    virtual int64_t monotonic_ms() = 0;
};

std::unique_ptr<Clock> make_system_clock();
std::unique_ptr<Clock> make_fixed_clock(DateTime start);

}  // namespace base
