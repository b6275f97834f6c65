// A floor for every live display's CPU a frame: what it costs this machine only to wake once
// a refresh. It sleeps to each of 70 refreshes a second, doing nothing else, for the seconds
// given, and prints its CPU a wake in ms, from the scheduler's own count of its time
// (/proc/self/schedstat), start-up left out.
//   build/bench/wake_floor [seconds]
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "steady_sleep.h"

namespace {

constexpr int kRefreshesPerSecond = 70;

// The nanoseconds this process has run, or -1 where the scheduler does not tell.
long long cpu_ns()
{
    std::FILE* stats = std::fopen("/proc/self/schedstat", "r");
    if (!stats) return -1;
    long long ns = -1;
    if (std::fscanf(stats, "%lld", &ns) != 1) ns = -1;
    std::fclose(stats);
    return ns;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (argc > 2 || seconds < 1) {
        std::fprintf(stderr, "usage: wake_floor [seconds, at least 1]\n");
        return 2;
    }
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    const long long before = cpu_ns();
    if (before < 0) {
        std::fprintf(stderr, "wake_floor: the scheduler does not tell this process's time (/proc/self/schedstat)\n");
        return 1;
    }
    const int wakes = seconds * kRefreshesPerSecond;
    for (int i = 0; i < wakes; ++i) sleep_on(at, 1'000'000'000 / kRefreshesPerSecond);
    std::printf("%.3f\n", static_cast<double>(cpu_ns() - before) / 1e6 / wakes);
}
