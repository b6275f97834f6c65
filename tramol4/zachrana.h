// Keeps the terrain toy's chain usable: a chain whose motion has run away until a value is
// no longer finite starts over.
#pragma once

#include "retizek.h"

// When a link's position or velocity is not finite, every link goes back to where a newly
// built chain has it, at rest. Returns whether it did.
bool zachran(retizek& guma);
