// The palette of the 16-colour mode: 16 entries, each naming one of 256 colour registers,
// and the registers' red, green and blue on the 0..63 scale.
#pragma once

#include <array>
#include <cstdint>

#include "screen.h"

namespace pc {

class Palette {
public:
    static constexpr int kRegisters = 256;

    Palette() { reset(); }
    // The state a VGA card sets up for its 16-colour modes.
    void reset();

    std::int8_t entry(int index) const { return entries_[index]; }
    void set_register(int reg, int r, int g, int b);
    Rgb6 shown(int index) const { return registers_[static_cast<std::uint8_t>(entries_[index])]; }
    // The colours the 16 indices show now.
    std::array<Rgb6, kColours> shown_colours() const;

private:
    std::array<std::int8_t, kColours> entries_{};
    std::array<Rgb6, kRegisters> registers_{};
};

}  // namespace pc
