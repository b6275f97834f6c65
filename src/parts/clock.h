// Time on the emulated PC: whole microseconds since the program started, and the 70 Hz
// refresh of the 350-line VGA modes. Virtual time moves only when the program waits, so a
// run is the same on every machine; real time is the wall clock, and waiting sleeps.
// Paced time is virtual time held back to the wall clock, for a host the program must not
// block (a browser tab): waits jump, and the host is given its frames while the emulated
// time is ahead of the wall clock.
#pragma once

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

// Where the wall clock comes from: the host's monotonic clock, or a test's own, so that a
// test moves time without sleeping.
class TimeSource {
public:
    virtual Micros now() const = 0;  // from any fixed start, never going back
    virtual void sleep(Micros duration) = 0;

protected:
    ~TimeSource() = default;
};

class Clock {
public:
    enum class Mode {
        real,
        virtual_time,
        paced
    };

    // Real and paced time read `wall`, which outlives the clock.
    Clock(Mode mode, TimeSource& wall);

    // Paced time is virtual too: it moves only when the program waits.
    bool is_virtual() const { return mode_ != Mode::real; }
    bool is_paced() const { return mode_ == Mode::paced; }
    Micros now() const;
    // Virtual time jumps there; real time sleeps until then (or returns at once when past).
    void sleep_until(Micros t);
    // Real time stands still from pause() to resume(); virtual and paced time only move
    // when told.
    void pause();
    void resume();

    // Paced time. The host is due a frame while the emulated time is ahead of the wall
    // clock, and also once the program has kept it waiting for kLongestBusy (a machine too
    // slow for the toy must still let the page draw and take input).
    static constexpr Micros kLongestBusy = 50'000;
    // Wall time the program lost beyond this (a hidden tab, a pause, a slow machine) is
    // forgotten, never caught up in a burst of frames.
    static constexpr Micros kLongestLag = 100'000;
    bool host_frame_due() const;
    void host_frame_given();
    // A wait with nothing to wait for but the person (a key): the emulated time follows the
    // wall clock.
    void follow_wall();

private:
    Micros wall() const;

    Mode mode_;
    TimeSource& source_;
    Micros virtual_now_ = 0;
    Micros start_;  // the source's time at the start, moved on by each pause
    Micros paused_at_ = -1;  // the time that stands while paused
    Micros wall_lost_ = 0;  // paced: wall time forgotten so far
    Micros last_host_frame_ = 0;  // paced: the wall clock at the host's last frame
};

}  // namespace pc
