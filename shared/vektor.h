// A plane vector of two 32-bit floats: positions in screen pixels (x to the right, y down),
// velocities in pixels per frame.
#pragma once

#include <cstdint>

struct vektor {
    float x, y;
};

// A float coordinate as a pixel column or row: truncated toward zero into a 16-bit int.
// A value that does not fit, or is not a number, becomes -32768, which is off the screen.
inline std::int16_t pixel(float v)
{
    if (!(v > -32769.0f && v < 32768.0f)) return INT16_MIN;
    return static_cast<std::int16_t>(v);
}
