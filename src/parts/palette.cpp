#include "palette.h"

namespace pc {

namespace {

// The registers a VGA card loads for its 16-colour modes: register bits 0, 1, 2 are blue,
// green and red at two thirds, bits 3, 4, 5 add blue, green and red at one third.
Rgb6 default_register(int reg)
{
    auto level = [reg](int high_bit, int low_bit) {
        return static_cast<std::uint8_t>(((reg >> high_bit) & 1) * 42 + ((reg >> low_bit) & 1) * 21);
    };
    return Rgb6{level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace

void Palette::reset()
{
    entries_ = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int reg = 0; reg < kRegisters; ++reg) registers_[reg] = reg < 64 ? default_register(reg) : Rgb6{};
}

void Palette::set_register(int reg, int r, int g, int b)
{
    if (reg < 0 || reg >= kRegisters) return;
    registers_[reg] =
        Rgb6{static_cast<std::uint8_t>(r & 63), static_cast<std::uint8_t>(g & 63), static_cast<std::uint8_t>(b & 63)};
}

std::array<Rgb6, kColours> Palette::shown_colours() const
{
    std::array<Rgb6, kColours> colours;
    for (int i = 0; i < kColours; ++i) colours[i] = shown(i);
    return colours;
}

}  // namespace pc
