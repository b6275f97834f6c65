// The collision response: particles about to run into the landscape (pixels of colour 14
// on the active page) have their velocity mirrored about the ground's direction and damped.
#pragma once

#include <cstdint>

#include "telesa.h"

// Changes velocities only; the active page must show the landscape and no particles.
void prostredi(bodvektor* telesa, std::int16_t poc);
