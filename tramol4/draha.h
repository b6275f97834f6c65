// The path probe and the rebound, the tools of the collision response. The landscape
// exists only as pixels, so a collision is found by reading pixels along the path.
#pragma once

#include <cstdint>

#include "telesa.h"

// Walks from the particle along its velocity, reading one pixel every half pixel of path
// (the first at the start point), until a pixel of colour `odraz` or until the next path
// length would no longer be below the speed plus `vzd`. Returns the last point read; the
// start point when no pixel is read at all.
bod draha(bodvektor teleso, std::uint8_t odraz, float vzd);

// The velocity v mirrored about the line of w. `c` plays no part.
vektor odrzvekt(bod c, vektor w, vektor v);
