// The terrain toy's restart of a chain whose motion ran past what floats hold.
#include <gtest/gtest.h>

#include <limits>

#include "terrain_fixture.h"
#include "terrain_model.h"
#include "zachrana.h"

namespace {

using test::Terrain;

// Checks both halves of the contract: finite values, however large, leave the chain alone, and a
// single non-finite value in one link resets all twenty.
TEST(ChainRestart, AValueNoLongerFiniteRestartsTheChainAsNewlyBuilt)
{
    // The unary plus turns each lambda into a plain function pointer; without it the two have
    // different types and the braced list cannot be deduced.
    for (auto spoil : {+[](clanek& c) { c.rychlost.x = std::numeric_limits<float>::quiet_NaN(); },
                       +[](clanek& c) { c.poloha.y = -std::numeric_limits<float>::infinity(); }}) {
        retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
        // 1.0e30 is still below the float maximum of about 3.4e38, so it counts as finite.
        for (int i = 0; i < 20; ++i) guma.clanky[i].poloha.x += 3.0f, guma.clanky[i].rychlost.y = 1.0e30f;
        EXPECT_FALSE(zachran(guma)) << "huge but finite values stay";
        EXPECT_EQ(guma.clanky[4].rychlost.y, 1.0e30f);
        spoil(guma.clanky[7]);
        EXPECT_TRUE(zachran(guma));
        const retizek nova(20, 10, 5.0f, 4.0f, 4.0f);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(guma.clanky[i].poloha.x, nova.clanky[i].poloha.x);
            EXPECT_EQ(guma.clanky[i].poloha.y, 20.0f);
            EXPECT_EQ(guma.clanky[i].rychlost.x, 0.0f);
            EXPECT_EQ(guma.clanky[i].rychlost.y, 0.0f);
            EXPECT_EQ(guma.clanky[i].m, 10);
        }
    }
}

}  // namespace
