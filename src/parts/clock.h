// Time on the emulated PC: whole microseconds since the program started, and the 70 Hz
// refresh of the 350-line VGA modes. Virtual time moves only when the program waits, so a
// run is the same on every machine; real time is the wall clock, and waiting sleeps.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

using Micros = std::int64_t;

inline constexpr Micros kMicrosPerSecond = 1'000'000;
inline constexpr Micros kRefreshesPerSecond = 70;

// Refresh k happens at k * 1000000 / 70 us (integer division).
constexpr Micros refresh_time(std::int64_t k) { return k * kMicrosPerSecond / kRefreshesPerSecond; }

// The first refresh strictly after `now`: the smallest k with refresh_time(k) > now.
constexpr Micros next_refresh_after(Micros now)
{
    const std::int64_t k = ((now + 1) * kRefreshesPerSecond + kMicrosPerSecond - 1) / kMicrosPerSecond;
    return refresh_time(k);
}

class Clock {
public:
    explicit Clock(bool virtual_time);

    bool is_virtual() const { return virtual_; }
    Micros now() const;
    // Virtual time jumps there; real time sleeps until then (or returns at once when past).
    void sleep_until(Micros t);
    // Real time stands still from pause() to resume(); virtual time only moves when told.
    void pause();
    void resume();

private:
    bool virtual_;
    Micros virtual_now_ = 0;
    std::chrono::steady_clock::time_point start_;
    Micros paused_at_ = -1;  // the time that stands while paused
};

}  // namespace pc
