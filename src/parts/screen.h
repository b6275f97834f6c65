// The screen of the 640 x 350 16-colour mode, as every part and display sees it: its size,
// a colour as the hardware holds it, and a picture of what is on screen.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kMonitorHeight = 480;  // the 4:3 a monitor showed the page at, rows repeated
inline constexpr int kColours = 16;

// One colour as the hardware holds it: red, green and blue on the 0..63 scale.
struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb6&) const = default;
};

// The 0..63 scale as 8 bits: round(v * 255 / 63).
constexpr std::uint8_t to_8_bits(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 * 2 + 63) / 126); }

// What is on screen: 640 x 350 colour indices (row by row) and the colour each index shows.
struct Picture {
    const std::uint8_t* pixels;
    const Rgb6* colours;  // kColours entries
};

}  // namespace pc
