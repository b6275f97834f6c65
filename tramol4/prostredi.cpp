/*
 * Turns back particles whose next step would meet ground-coloured pixels. One probe along the
 * velocity detects the hit, two parallel ones estimate the slope there, and the velocity is
 * mirrored about that slope and damped.
 */
#include "prostredi.h"

#include <cmath>

#include "draha.h"
#include "graphics_calls.h"

namespace {

constexpr std::uint8_t kZeme = 14;  // the colour of the ground

// A side probe's start: `strana` (+1 or -1) times two pixels across the path, five
// frames of travel behind the particle, with the particle's velocity.
bodvektor side_start(const bodvektor& p, float v, double strana)
{
    // With velocity (3, 4), speed 5 and strana 1, a particle at (100, 100) gives 100 - 1.6 - 15 =
    // 83.4 and 100 + 1.2 - 20 = 81.2.
    bodvektor s = p;
    s.x = static_cast<float>(static_cast<double>(p.x) - strana * (static_cast<double>(p.vy) / v * 2.0) -
                             static_cast<double>(p.vx) * 5.0);
    s.y = static_cast<float>(static_cast<double>(p.y) + strana * (static_cast<double>(p.vx) / v * 2.0) -
                             static_cast<double>(p.vy) * 5.0);
    return s;
}

}  // namespace

void prostredi(bodvektor* telesa, std::int16_t poc)
{
    for (std::int16_t i = 0; i < poc; i++) {
        bodvektor& p = telesa[i];
        bod c = draha(p, kZeme, 0.5f);
        // The probe returns its last point whether or not it hit, so the pixel there is read again
        // to tell.
        if (getpixel(pixel(c.x), pixel(c.y)) != kZeme) continue;
        const float v = static_cast<float>(std::sqrt(static_cast<double>(p.vx) * p.vx + static_cast<double>(p.vy) * p.vy));
        // side_start divides by v.
        if (!(v > 0.0f)) continue;
        const bodvektor b1 = side_start(p, v, 1.0);
        const bodvektor b2 = side_start(p, v, -1.0);
        const bod a = draha(b1, kZeme, 20.0f);
        const bod b = draha(b2, kZeme, 20.0f);
        // The chord between the two contact points stands for the ground's direction; if they
        // coincide it is zero and odrzvekt sends the particle straight back.
        const vektor w{static_cast<float>(static_cast<double>(a.x) - b.x), static_cast<float>(static_cast<double>(a.y) - b.y)};
        const vektor t{p.vx, p.vy};
        c = bod{p.x, p.y};
        const vektor u = odrzvekt(c, w, t);
        p.vx = u.x;
        p.vy = u.y;
        p.vx = static_cast<float>(static_cast<double>(p.vx) * 0.8);
        p.vy = static_cast<float>(static_cast<double>(p.vy) * 0.8);
    }
}
