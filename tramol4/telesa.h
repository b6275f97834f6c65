// The terrain toy's particles: float position and velocity and the colour each covered
// when last drawn, the erase records that put those colours back, and the forces.
#pragma once

#include <cstdint>

#include "vektor.h"

struct bodvektor {
    float x, y;  // position, pixels
    float vx, vy;  // velocity, pixels per frame
    std::uint8_t b;  // colour under the particle when last drawn; 255: not to be restored
};

struct bodb {
    std::uint16_t x, y;  // pixel column and row; a negative one held as its two's complement
    std::uint8_t b;  // colour to put back; 255: leave the pixel alone
};

struct bod {
    float x, y;
};

constexpr std::int16_t poct = 20;  // particles in use
constexpr std::int16_t pocs = 1;  // forces in use

extern bodvektor telesa[100];
extern bodb pozice[100];
extern vektor sily[1];

// A double coordinate as a pixel column or row, truncated toward zero; one that does not
// fit in 16 bits, or is not a number, becomes -32768, off the screen.
inline std::int16_t pixel_of(double v)
{
    if (!(v > -32769.0 && v < 32768.0)) return INT16_MIN;
    return static_cast<std::int16_t>(v);
}

// One start coordinate from a draw r of 0..32767: (r * 1000 / 32768) / delitel + posun.
float start_souradnice(std::int16_t r, std::int16_t delitel, std::int16_t posun);
// A draw of 0..32767, every value equally likely.
std::int16_t nahoda();

void objdef(bodvektor* telesa, std::uint16_t poc);
void fordef(vektor* sily, std::uint16_t poc);
void kresli(bodvektor* telesa, std::uint16_t poc, std::uint8_t barva);
void kopiruj(const bodvektor* telesa, bodb* pozice, std::uint16_t poc);
void smaz(const bodb* pozice, std::uint16_t poc);
