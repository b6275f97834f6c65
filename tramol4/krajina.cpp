#include "krajina.h"

#include <cmath>
#include <cstdint>

#include "graphics_calls.h"
#include "vektor.h"

void wrddef()
{
    std::uint8_t b;
    float x, y = 0.0f;
    for (b = 1; b <= 14; b++) {
        x = 0.0f;
        while (x < getmaxx()) {
            const double t = std::sin(static_cast<double>(x) * 0.03) * static_cast<double>(x) * 0.1;
            const double p = std::pow(2.0, std::sin(static_cast<double>(x) * 0.05) * 5.0);
            y = static_cast<float>(t + p + 200.0 + 0.5 * static_cast<double>(b));
            putpixel(pixel(x), pixel(y), b);
            x = static_cast<float>(static_cast<double>(x) + 0.1);
        }
    }
    // Curve 14 ends one column short of the right edge; a border pixel beside its last
    // pixel closes the gap, so the fill stays under the curve.
    putpixel(getmaxx(), pixel(y), 14);
    setfillstyle(1, 14);
    floodfill(0, 300, 14);
}
