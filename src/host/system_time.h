// The host's monotonic clock, as the emulated PC's real time reads it.
#pragma once

#include "clock.h"

namespace pc {

class SystemTime final : public TimeSource {
public:
    Micros now() const override;
    void sleep(Micros duration) override;  // the whole duration, through signals
};

}  // namespace pc
