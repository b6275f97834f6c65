// A steady pace for the measuring tools: each wait ends a fixed step after the last one was
// due, however long the work between took, so the rate holds over a run.
#pragma once

#include <ctime>

// Moves `at` on by `step_ns` (under a second) and sleeps until then.
inline void sleep_on(timespec& at, long step_ns)
{
    at.tv_nsec += step_ns;
    if (at.tv_nsec >= 1'000'000'000) {
        at.tv_nsec -= 1'000'000'000;
        ++at.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}
