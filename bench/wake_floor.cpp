// A floor for every live display's CPU a frame: what it costs this machine only to wake once
// a refresh. It sleeps to each of 70 refreshes a second, doing nothing else, for the seconds
// given, and prints its CPU a wake in ms, from the scheduler's own count of its time
// (/proc/<pid>/task/*/schedstat), start-up left out.
//   build/bench/wake_floor [seconds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cpu_time.h"
#include "steady_sleep.h"

constexpr int kRefreshesPerSecond = 70;

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (argc > 2 || seconds < 1) {
        std::fprintf(stderr, "usage: wake_floor [seconds, at least 1]\n");
        return 2;
    }
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    // The scheduler brings a running process's count up to date only when it stops running:
    // the first sleep makes it count the start-up, which is then left out.
    sleep_on(at, 1'000'000'000 / kRefreshesPerSecond);
    const double before = cpu_ns(getpid());
    if (before <= 0) {
        std::fprintf(stderr, "wake_floor: the scheduler does not tell this process's time (/proc/<pid>/task/*/schedstat)\n");
        return 1;
    }
    const int wakes = seconds * kRefreshesPerSecond;
    for (int i = 0; i < wakes; ++i) sleep_on(at, 1'000'000'000 / kRefreshesPerSecond);
    std::printf("%.3f\n", (cpu_ns(getpid()) - before) / 1e6 / wakes);
}
