/*
 * Runs the timed key wait for drivers that poll, and defines how the end of input travels to the
 * caller as an exception with an exit status. wait_for_key asks its poll function for a key in
 * short slices and looks at the stop flag between them, so a signal handler has only to set that
 * flag. Real time decides when a wait is over; the run's clock is topped up just before a key or a
 * timeout is returned.
 */
#include "screen/terminal.h"

#include <signal.h>

#include <algorithm>
#include <chrono>

namespace screen {

namespace {
const char* reason_text(InputEnded::Reason r) {
    switch (r) {
        case InputEnded::Reason::ScriptUsedUp:
            return "the key script is used up";
        case InputEnded::Reason::HangUp:
            return "the terminal hung up";
        case InputEnded::Reason::Terminated:
            return "the program was asked to end";
    }
    return "input ended";
}
}  // namespace

InputEnded::InputEnded(Reason reason, int signal_number)
    : std::runtime_error(reason_text(reason)), reason_(reason), signal_(signal_number) {}

int InputEnded::exit_status() const {
    switch (reason_) {
        case Reason::ScriptUsedUp:
            return 4;
        case Reason::HangUp:
            // A signal number of 0 means none was given, so 1 (SIGHUP) stands in: 128 + 1 = 129.
            return 128 + (signal_ ? signal_ : 1);
        case Reason::Terminated:
            return 128 + (signal_ ? signal_ : 15);
    }
    return 1;
}

std::optional<Key> wait_for_key(int64_t timeout_ms, base::Clock& clock,
                                const volatile sig_atomic_t& stop_signal,
                                const std::function<std::optional<Key>(int slice_ms)>& poll) {
    using Steady = std::chrono::steady_clock;
    const int64_t clock_start = clock.monotonic_ms();
    const Steady::time_point real_start = Steady::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - real_start)
            .count();
    };
    // Moves the run's clock only by what it still lacks. If a key comes after 230 ms of a 500 ms
    // wait, a clock that stood still sleeps 230, and one that already moved 230 is left alone.
    auto settle = [&](int64_t waited) {
        if (timeout_ms < 0) return;
        int64_t moved = clock.monotonic_ms() - clock_start;
        waited = std::min(waited, timeout_ms);
        if (moved < waited) clock.sleep_ms(waited - moved);
    };
    constexpr int kSliceMs = 100;  // the stop flag is looked at this often
    for (;;) {
        if (stop_signal) {
            const int sig = stop_signal;
            throw InputEnded(
                sig == SIGHUP ? InputEnded::Reason::HangUp : InputEnded::Reason::Terminated, sig);
        }
        int slice = kSliceMs;
        bool last = false;
        // A 250 ms wait polls for 100, 100 and about 50 ms, then once more with a slice of 0.
        if (timeout_ms >= 0) {
            const int64_t left = timeout_ms - elapsed();
            last = left <= 0;
            slice = last ? 0 : static_cast<int>(std::min<int64_t>(left, kSliceMs));
        }
        if (std::optional<Key> k = poll(slice)) {
            settle(elapsed());
            return k;
        }
        if (last) {
            settle(timeout_ms);
            return std::nullopt;
        }
    }
}

}  // namespace screen
