// The terrain toy's particle step for free particles.
#include <gtest/gtest.h>

#include "pohyb.h"
#include "telesa.h"
#include "terrain_fixture.h"

namespace {

using test::Terrain;

// Steps hand-placed particles through prepocti and compares the results as exact floats, then
// calls zrychleni, posunuti and omezeni by themselves, the last two with a count of zero.
TEST_F(Terrain, StepAddsForcesThenMovesThenClamps)
{
    vektor force[1];
    fordef(force, 1);
    bodvektor p[4] = {{300, 50, 0, 0, 0}, {638.5f, 50, 1, 0, 0}, {300, 0.5f, 0, -2, 0}, {639, 349, 0, 0, 0}};
    prepocti(p, force, 1, 1);
    EXPECT_EQ(p[0].vy, 0.01f);
    EXPECT_EQ(p[0].y, static_cast<float>(50.0 + 0.01f));
    vektor none[1] = {{0, 0}};
    // With no forces, 638.5 + 1 = 639.5 is cut to 639 and 0.5 - 2 = -1.5 to 0; the particle
    // resting in the corner stays put.
    bodvektor q[4] = {p[0], {638.5f, 50, 1, 0, 0}, {300, 0.5f, 0, -2, 0}, {639, 349, 0, 0, 0}};
    prepocti(q, none, 4, 0);
    EXPECT_EQ(q[1].x, 639.0f);
    EXPECT_EQ(q[1].vx, 1.0f) << "the clamp leaves the velocity";
    EXPECT_EQ(q[2].y, 0.0f);
    EXPECT_EQ(q[2].vy, -2.0f);
    EXPECT_EQ(q[3].x, 639.0f);
    EXPECT_EQ(q[3].y, 349.0f);
}

TEST_F(Terrain, StepAppliesForcesInOrderAndTheCollisionBeforeTheMove)
{
    ground([](int) { return 200; });
    const vektor forces[2] = {{0.5f, 0}, {0, 1}};
    bodvektor p[1] = {{100, 197, 0, 3, 0}};
    prepocti(p, forces, 1, 2);  // (0.5, 4) runs into the ground and comes back damped
    EXPECT_LT(p[0].vy, 0.0f);
    // The move uses the velocity left by the collision; moving first with 4 would put the particle
    // at 201, below the ground's 200.
    EXPECT_EQ(p[0].y, static_cast<float>(197.0 + p[0].vy));
    bodvektor q[1] = {{300, 50, 0, 0, 0}};
    zrychleni(q, forces, 1, 2);
    EXPECT_EQ(q[0].vx, 0.5f);
    EXPECT_EQ(q[0].vy, 1.0f);
    zrychleni(q, forces, 0, 2);
    zrychleni(q, forces, 1, 0);
    posunuti(q, 0);
    omezeni(q, 0);
    EXPECT_EQ(q[0].vx, 0.5f) << "zero particles or forces change nothing";
    EXPECT_EQ(q[0].x, 300.0f);
}

}  // namespace
