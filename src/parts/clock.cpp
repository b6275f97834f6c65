/*
 * Keeps the run's time in one of two ways: real time is read from the source, virtual and paced
 * time is a counter that waits move forward. Paced time also compares that counter with the wall
 * clock to decide when the host gets a frame.
 */
#include "clock.h"

namespace pc {

Clock::Clock(Mode mode, TimeSource& wall) : mode_(mode), source_(wall), start_(wall.now()) {}

Micros Clock::wall() const
{
    if (paused_at_ >= 0) return paused_at_;
    return source_.now() - start_ - wall_lost_;
}

Micros Clock::now() const { return is_virtual() ? virtual_now_ : wall(); }

bool Clock::host_frame_due() const
{
    const Micros wall_now = wall();
    return virtual_now_ > wall_now || wall_now - last_host_frame_ >= kLongestBusy;
}

void Clock::host_frame_given()
{
    const Micros lag = wall() - virtual_now_;
    // With the counter at 1,000,000 and the wall at 1,250,000, the lag of 250,000 is taken off, so
    // wall() reads 1,000,000 on the next line.
    if (lag > kLongestLag) wall_lost_ += lag;
    last_host_frame_ = wall();
}

void Clock::follow_wall()
{
    const Micros wall_now = wall();
    if (wall_now > virtual_now_) virtual_now_ = wall_now;
}

void Clock::sleep_until(Micros t)
{
    if (is_virtual()) {
        if (t > virtual_now_) virtual_now_ = t;
        return;
    }
    const Micros left = t - now();
    if (left > 0) source_.sleep(left);
}

void Clock::pause()
{
    if (is_virtual() || paused_at_ >= 0) return;
    paused_at_ = wall();
}

void Clock::resume()
{
    if (paused_at_ < 0) return;
    const Micros at = paused_at_;
    // Cleared first, or wall() below would still return the paused time.
    paused_at_ = -1;
    start_ += wall() - at;  // the time paused is not counted
}

}  // namespace pc
