#include "krajina.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "graphics_calls.h"
#include "vektor.h"

void wrddef()
{
    // Every curve steps through the same x, and its height there is (t + p + 200) + b / 2:
    // the first part, the same sums for every curve and every call, is worked out once for
    // each step and kept. (Plain numbers only: a start over puts the toy's static data back
    // as it was, which a container holding memory would not survive.)
    constexpr std::size_t kKept = 8192;  // more than the 6 390 steps to the right edge
    static double common[kKept];
    static std::size_t known = 0;
    std::uint8_t b;
    float x, y = 0.0f;
    for (b = 1; b <= 14; b++) {
        x = 0.0f;
        for (std::size_t step = 0; x < getmaxx(); ++step) {
            double height;
            if (step < known) {
                height = common[step];
            } else {
                const double t = std::sin(static_cast<double>(x) * 0.03) * static_cast<double>(x) * 0.1;
                const double p = std::pow(2.0, std::sin(static_cast<double>(x) * 0.05) * 5.0);
                height = t + p + 200.0;
                if (step == known && step < kKept) common[known++] = height;
            }
            y = static_cast<float>(height + 0.5 * static_cast<double>(b));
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
