/*
 * Implements two clocks behind the two factory functions at the end. One takes the date and time
 * from the machine's wall clock, but its timeouts from steady_clock, so setting the machine's time
 * does not disturb them. The other keeps one millisecond counter, from which both now and
 * monotonic_ms are worked out and to which both of its waits add.
 */
#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace base {

namespace {

void real_sleep(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class SystemClock final : public Clock {
  public:
    DateTime now() override {
        auto tp = std::chrono::system_clock::now();
        std::time_t t = std::chrono::system_clock::to_time_t(tp);
        std::tm tm{};
        localtime_r(&t, &tm);
        DateTime d;
        // tm counts years from 1900 and months from 0. A date that ymd refuses becomes a default
        // Date.
        d.date = Date::ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(Date());
        d.hour = tm.tm_hour;
        d.minute = tm.tm_min;
        d.second = tm.tm_sec;
        // Taken from the same tp as the seconds, so the fraction belongs to the second shown.
        d.millis = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() %
            1000);
        return d;
    }
    void sleep_ms(int64_t ms) override { real_sleep(ms); }
    void sleep_real_ms(int64_t ms) override { real_sleep(ms); }
    int64_t monotonic_ms() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class FixedClock final : public Clock {
  public:
    explicit FixedClock(DateTime start)
        : start_jdn_(start.date.jdn()), ms_(start.millis_of_day()) {}
    DateTime now() override {
        // One load, so day and time of day agree even if another thread moves the counter
        // meanwhile.
        const int64_t ms = ms_.load();
        // Carries past midnight: 86,399,500 (23:59:59.500) plus a wait of 1000 gives day 1 and 500
        // ms, or 00:00:00.500.
        int64_t day = ms / kDay;
        int64_t in_day = ms % kDay;
        DateTime d;
        d.date = Date::from_jdn(start_jdn_ + day);
        d.hour = static_cast<int>(in_day / 3'600'000);
        d.minute = static_cast<int>(in_day / 60'000 % 60);
        d.second = static_cast<int>(in_day / 1000 % 60);
        d.millis = static_cast<int>(in_day % 1000);
        return d;
    }
    void sleep_ms(int64_t ms) override {
        // Zero and negative waits are ignored, so the counter never goes back.
        if (ms > 0) ms_ += ms;
    }
    void sleep_real_ms(int64_t ms) override {
        real_sleep(ms);
        sleep_ms(ms);
    }
    // Starts at the start moment's time of day, not at 0, so only differences mean anything.
    int64_t monotonic_ms() override { return ms_.load(); }

  private:
    static constexpr int64_t kDay = 86'400'000;
    int64_t start_jdn_;
    // Since midnight of the start day. Atomic: an Env, and the clock it
    // holds, may serve tables on several threads.
    std::atomic<int64_t> ms_;
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() {
    return std::make_unique<SystemClock>();
}
std::unique_ptr<Clock> make_fixed_clock(DateTime start) {
    return std::make_unique<FixedClock>(start);
}

}  // namespace base
