// A wall clock that moves only when a test moves it (or a sleep on it does), so that real
// and paced time are tested without waiting.
#pragma once

#include "clock.h"

namespace test {

class FakeTime final : public pc::TimeSource {
public:
    pc::Micros now() const override { return now_; }
    void sleep(pc::Micros duration) override { now_ += duration; }
    void pass(pc::Micros duration) { now_ += duration; }

private:
    pc::Micros now_ = 1'000'000'000;  // any start: the clocks count from their own
};

}  // namespace test
