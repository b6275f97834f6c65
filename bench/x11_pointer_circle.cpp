// The pointer of bench/measure.sh's window runs on X11: moves it round bench/window_circle.h's
// circle over a window, 50 moves a second, for a number of seconds, then ends. A move is one
// request the server does not answer, as a mouse's motion costs the server no reply; a tool
// that asks the server where the window and the pointer are before each move (several round
// trips, each waking the server and the tool) would add its own work to the X server's CPU
// that the measurement divides among the window's frames.
//   build/bench/x11_pointer_circle <window id> <seconds>     (DISPLAY names the X server)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "steady_sleep.h"
#include "window_circle.h"

int main(int argc, char** argv)
{
    char* end = nullptr;
    const unsigned long window = argc == 3 ? std::strtoul(argv[1], &end, 0) : 0;
    const int seconds = argc == 3 && end && !*end ? std::atoi(argv[2]) : 0;
    if (window == 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: x11_pointer_circle <window id> <seconds>\n");
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "x11_pointer_circle: no X server (DISPLAY)\n");
        return 1;
    }
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (int move = 1; move <= seconds * kWindowCircleMovesPerSecond; ++move) {
        const auto [px, py] = window_circle_point(move);
        XWarpPointer(x, None, window, 0, 0, 0, 0, static_cast<int>(px), static_cast<int>(py));
        XFlush(x);
        sleep_on(at, 1'000'000'000 / kWindowCircleMovesPerSecond);
    }
    XSync(x, False);  // a window gone meanwhile is an error the server reports here
    XCloseDisplay(x);
    return 0;
}
