// The particle step for free particles: forces into velocities, the collision response,
// velocities into positions, positions held on the screen.
#pragma once

#include <cstdint>

#include "telesa.h"

void zrychleni(bodvektor* telesa, const vektor* sily, std::uint16_t poct, std::uint16_t pocs);
void posunuti(bodvektor* telesa, std::uint16_t poc);
void omezeni(bodvektor* telesa, std::uint16_t poc);
void prepocti(bodvektor* telesa, const vektor* sily, std::uint16_t poct, std::uint16_t pocs);
