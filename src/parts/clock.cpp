#include "clock.h"

#include <ctime>

namespace pc {

Clock::Clock(bool virtual_time) : Clock(virtual_time ? Mode::virtual_time : Mode::real) {}

Clock::Clock(Mode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

Micros Clock::wall() const
{
    if (paused_at_ >= 0) return paused_at_;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() - wall_lost_;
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
    if (left <= 0) return;
    timespec ts{static_cast<time_t>(left / kMicrosPerSecond), static_cast<long>(left % kMicrosPerSecond) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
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
    paused_at_ = -1;
    start_ += std::chrono::microseconds(wall() - at);  // the time paused is not counted
}

}  // namespace pc
