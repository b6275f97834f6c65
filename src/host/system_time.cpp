/*
 * Reads the steady clock in whole microseconds and sleeps out a full duration.
 */
#include "system_time.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace pc {

Micros SystemTime::now() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

void SystemTime::sleep(Micros duration)
{
    timespec ts{static_cast<time_t>(duration / kMicrosPerSecond), static_cast<long>(duration % kMicrosPerSecond) * 1000};
    // An interrupted nanosleep writes the time left into ts, so each retry waits only for the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace pc
