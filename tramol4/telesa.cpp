/*
 * Holds the particle arrays, sets their starting values, and draws and erases particles without
 * redrawing the background. kresli saves the colour beneath each particle before covering it,
 * kopiruj turns that into erase records, and smaz writes them back. The records must be copied
 * before the particles move or are drawn again, and replayed on the page they were drawn on.
 */
#include "telesa.h"

#include <cstdlib>
#include <ctime>

#include "graphics_calls.h"

bodvektor telesa[100];
bodb pozice[100];
vektor sily[1];

// With a smaller range the division in nahoda could not yield all 32768 values.
static_assert(RAND_MAX >= 32767);

std::int16_t nahoda()
{
    // The top 15 bits of the generator's range: uniform whenever RAND_MAX + 1 is a power of two.
    return static_cast<std::int16_t>(std::rand() / (RAND_MAX / 32768 + 1));
}

float start_souradnice(std::int16_t r, std::int16_t delitel, std::int16_t posun)
{
    // For r = 16384, delitel 20 and posun 100: q is 500, and 500 / 20 + 100 gives 125.
    const std::int32_t q = static_cast<std::int32_t>(r) * 1000 / 32768;
    return static_cast<float>(static_cast<std::int16_t>(q / delitel + posun));
}

void objdef(bodvektor* telesa, std::uint16_t poc)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (std::uint16_t i = 0; i < poc; i++) {
        // q is at most 999, so x starts in 100..149 and y in 80..119.
        telesa[i].x = start_souradnice(nahoda(), 20, 100);
        telesa[i].y = start_souradnice(nahoda(), 25, 80);
        telesa[i].vx = 1.0f;
        telesa[i].vy = -1.0f;
    }
}

void fordef(vektor* sily, std::uint16_t poc)
{
    for (std::uint16_t i = 0; i < poc; i++) {
        sily[i].x = 0.0f;
        sily[i].y = 0.01f;
    }
}

void kresli(bodvektor* telesa, std::uint16_t poc, std::uint8_t barva)
{
    for (std::uint16_t i = 0; i < poc; i++) {
        const std::int16_t px = pixel(telesa[i].x), py = pixel(telesa[i].y);
        telesa[i].b = static_cast<std::uint8_t>(getpixel(px, py));
        // A pixel an earlier particle of this call already covers is not to be restored.
        if (telesa[i].b == barva) telesa[i].b = 255;
        putpixel(px, py, barva);
    }
}

void kopiruj(const bodvektor* telesa, bodb* pozice, std::uint16_t poc)
{
    for (std::uint16_t i = 0; i < poc; i++) {
        // A column of -5 is stored as 65531, and the cast in smaz turns it back into -5.
        pozice[i].x = static_cast<std::uint16_t>(pixel(telesa[i].x));
        pozice[i].y = static_cast<std::uint16_t>(pixel(telesa[i].y));
        pozice[i].b = telesa[i].b;
    }
}

void smaz(const bodb* pozice, std::uint16_t poc)
{
    for (std::uint16_t i = 0; i < poc; i++)
        if (pozice[i].b != 255)
            putpixel(static_cast<std::int16_t>(pozice[i].x), static_cast<std::int16_t>(pozice[i].y), pozice[i].b);
}
