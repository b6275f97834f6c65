/*
 * Advances free particles by one frame, working in place on the caller's array. Forces go into the
 * velocities first, the collision response may then turn those velocities, and only afterwards are
 * they added to the positions and the results clamped to the screen.
 */
#include "pohyb.h"

#include "graphics_calls.h"
#include "prostredi.h"

void zrychleni(bodvektor* telesa, const vektor* sily, std::uint16_t poct, std::uint16_t pocs)
{
    for (std::uint16_t i = 0; i < pocs; i++)
        for (std::uint16_t j = 0; j < poct; j++) {
            // Each force acts on every particle in full; a y force of 0.01 turns a vy of -1 into
            // -0.99.
            telesa[j].vx = static_cast<float>(static_cast<double>(sily[i].x) + telesa[j].vx);
            telesa[j].vy = static_cast<float>(static_cast<double>(sily[i].y) + telesa[j].vy);
        }
}

void posunuti(bodvektor* telesa, std::uint16_t poc)
{
    for (std::uint16_t i = 0; i < poc; i++) {
        telesa[i].x = static_cast<float>(static_cast<double>(telesa[i].vx) + telesa[i].x);
        telesa[i].y = static_cast<float>(static_cast<double>(telesa[i].vy) + telesa[i].y);
    }
}

// The bounds themselves are on the screen; the velocity is left as it is.
void omezeni(bodvektor* telesa, std::uint16_t poc)
{
    for (std::uint16_t i = 0; i < poc; i++) {
        if (getmaxx() < telesa[i].x) telesa[i].x = static_cast<float>(getmaxx());
        if (getmaxy() < telesa[i].y) telesa[i].y = static_cast<float>(getmaxy());
        if (telesa[i].x < 0) telesa[i].x = 0.0f;
        if (telesa[i].y < 0) telesa[i].y = 0.0f;
    }
}

void prepocti(bodvektor* telesa, const vektor* sily, std::uint16_t poct, std::uint16_t pocs)
{
    zrychleni(telesa, sily, poct, pocs);
    // Has to come before the move, because it probes the path ahead from the present position.
    prostredi(telesa, static_cast<std::int16_t>(poct));
    posunuti(telesa, poct);
    omezeni(telesa, poct);
}
