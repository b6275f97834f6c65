/*
 * Looks for NaN or infinity in the links and, on finding one, overwrites them from a temporary
 * chain.
 */
#include "zachrana.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite(const vektor& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

bool zachran(retizek& guma)
{
    const bool all_finite = std::all_of(guma.clanky, guma.clanky + guma.pocet,
                                        [](const clanek& c) { return finite(c.poloha) && finite(c.rychlost); });
    if (all_finite) return false;
    // Link 0 exists here, since an empty chain passes all_of and has already returned.
    const retizek nova(guma.pocet, guma.clanky[0].m, guma.norma, guma.pruznost, guma.treni);
    std::copy(nova.clanky, nova.clanky + nova.pocet, guma.clanky);
    return true;
}
