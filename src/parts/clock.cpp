#include "clock.h"

#include <ctime>

namespace pc {

Clock::Clock(bool virtual_time) : virtual_(virtual_time), start_(std::chrono::steady_clock::now()) {}

Micros Clock::now() const
{
    if (virtual_) return virtual_now_;
    if (paused_at_ >= 0) return paused_at_;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

void Clock::sleep_until(Micros t)
{
    if (virtual_) {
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
    if (virtual_ || paused_at_ >= 0) return;
    paused_at_ = now();
}

void Clock::resume()
{
    if (paused_at_ < 0) return;
    const Micros at = paused_at_;
    paused_at_ = -1;
    start_ += std::chrono::microseconds(now() - at);  // the time paused is not counted
}

}  // namespace pc
