#include "display.h"

#include <cerrno>
#include <ctime>

#include "formatting.h"

namespace pc {

void Display::wait_for_host(Micros at_most)
{
    timespec ts{static_cast<time_t>(at_most / kMicrosPerSecond), static_cast<long>(at_most % kMicrosPerSecond) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

#ifndef __EMSCRIPTEN__
void wait_for_host_frame() {}  // no host has frames to wait for but a browser page
#endif

void Display::notify(const std::string& message) { tell(message); }

}  // namespace pc
