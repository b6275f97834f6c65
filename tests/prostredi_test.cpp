// The terrain toy's collision response against the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "krajina.h"
#include "prostredi.h"
#include "telesa.h"
#include "terrain_fixture.h"
#include "terrain_model.h"

namespace {

using test::Terrain;

TEST_F(Terrain, FallOntoLevelGroundBouncesUpDamped)
{
    ground([](int) { return 200; });
    bodvektor p[1] = {{100, 197, 0, 4, 3}};
    prostredi(p, 1);
    EXPECT_EQ(p[0].vx, 0.0f);
    EXPECT_EQ(p[0].vy, static_cast<float>(-4.0 * 0.8));
    EXPECT_EQ(p[0].x, 100.0f);
    EXPECT_EQ(p[0].y, 197.0f);
    EXPECT_EQ(p[0].b, 3);
}

TEST_F(Terrain, FallOntoA45DegreeSlopeTurnsToTheSide)
{
    ground([](int x) { return x + 100; });  // falls away to the right
    // The side probes land at (98, 198) and (102, 202): the lower one needs 23 of its 24
    // pixels of path.
    bodvektor p[1] = {{100, 199, 0, 4, 0}};
    prostredi(p, 1);
    EXPECT_EQ(p[0].vx, static_cast<float>(4.0 * 0.8));
    EXPECT_EQ(p[0].vy, 0.0f);
}

TEST_F(Terrain, HorizontalRunIntoAWallComesStraightBack)
{
    ground([](int x) { return x >= 103 ? 0 : 350; });
    bodvektor p[1] = {{100, 150, 4, 0, 0}};
    prostredi(p, 1);  // both side probes stop at x = 103: w = (0, 4)
    EXPECT_EQ(p[0].vx, static_cast<float>(-4.0 * 0.8));
    EXPECT_EQ(p[0].vy, 0.0f);
}

TEST_F(Terrain, ParticlesClearOfTheGroundOrAtRestKeepTheirVelocity)
{
    ground([](int) { return 200; });
    bodvektor p[3] = {{100, 100, 3, 4, 0}, {100, 250, 0, 0, 0}, {100, 194, 0, 5, 0}};
    prostredi(p, 3);
    EXPECT_EQ(p[0].vx, 3.0f);
    EXPECT_EQ(p[0].vy, 4.0f);
    EXPECT_EQ(p[1].vx, 0.0f) << "at rest inside the ground";
    EXPECT_EQ(p[1].vy, 0.0f);
    EXPECT_EQ(p[2].vy, 5.0f) << "5.5 pixels of path reach row 199.5, short of the ground";
    bodvektor q[1] = {{100, 197, 0, 4, 0}};
    prostredi(q, 0);
    prostredi(q, -1);
    EXPECT_EQ(q[0].vy, 4.0f) << "a count of 0 or less handles nothing";
}

TEST_F(Terrain, ParticlesAreHandledIndependently)
{
    ground([](int x) { return x + 100; });
    bodvektor p[2] = {{100, 197, 0, 4, 0}, {50, 50, 1, 1, 0}};
    bodvektor q[2] = {p[1], p[0]};
    prostredi(p, 2);
    prostredi(q, 2);
    EXPECT_EQ(p[0].vx, q[1].vx);
    EXPECT_EQ(p[0].vy, q[1].vy);
    EXPECT_EQ(p[1].vx, q[0].vx);
    EXPECT_EQ(p[1].vy, q[0].vy);
}

// A particle deep inside the ground, where every probe starts on the ground: both side
// probes stop at their first sample, two pixels either side of the path, so the surface
// is taken across the path and the particle is sent back the way it came.
TEST_F(Terrain, AParticleInsideTheGroundIsSentBackTheWayItCame)
{
    ground([](int) { return 100; });
    bodvektor p[2] = {{300, 300, 0, 4, 0}, {300, 300, -3, 0, 0}};
    prostredi(p, 2);
    EXPECT_EQ(p[0].vx, 0.0f);
    EXPECT_EQ(p[0].vy, static_cast<float>(-4.0 * 0.8));
    EXPECT_EQ(p[1].vx, static_cast<float>(3.0 * 0.8));
    EXPECT_EQ(p[1].vy, 0.0f);
}

// The toy's frame with the chain's last link pinned deep inside the landscape, and dragged
// along inside it: the links stay finite (the chain's restart may mend them) and the pinned
// link stays next to its pin.
TEST_F(Terrain, AChainPinnedInsideTheLandscapeStaysFinite)
{
    wrddef();
    test::TerrainModel model;
    for (int frame = 0; frame < 3000; ++frame) {
        const std::int16_t x = static_cast<std::int16_t>(frame < 1500 ? 300 : 20 + (frame * 7) % 600);
        model.move({x, 345});
        for (int i = 0; i < 20; ++i) {
            const clanek& c = model.guma.clanky[i];
            ASSERT_TRUE(std::isfinite(c.poloha.x) && std::isfinite(c.poloha.y)) << frame << ", link " << i;
            ASSERT_TRUE(std::isfinite(c.rychlost.x) && std::isfinite(c.rychlost.y)) << frame << ", link " << i;
        }
        ASSERT_EQ(getpixel(x, 345), 14u) << "the pin is inside the ground";
    }
    EXPECT_EQ(model.restarts, 0) << "this drag never needed the restart";
}

// Particles far beyond what 16 bits hold, or not numbers at all: off the screen for every
// pixel operation, so nothing is drawn, read or restored; one coming back across the
// screen meets the ground there and is turned back, damped.
TEST_F(Terrain, ParticlesBeyondSixteenBitsAreNeverDrawnAndComeBackFinite)
{
    ground([](int) { return 200; });
    const auto before = page(active_page());
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    bodvektor p[6] = {{40000.0f, 100, 0, 0, 0}, {-40000.0f, 100, 0, 0, 0}, {100, 1e9f, 0, 0, 0},
                      {3e38f, -3e38f, 0, 0, 0}, {inf, 100, 0, 0, 0},       {nan, nan, 0, 0, 0}};
    kresli(p, 6, 15);
    EXPECT_EQ(page(active_page()), before) << "nothing drawn";
    for (const auto& particle : p) EXPECT_EQ(particle.b, 0) << "off the screen reads 0";
    bodb e[6] = {};
    kopiruj(p, e, 6);
    for (const auto& record : e) EXPECT_TRUE(record.x == 0x8000 || record.y == 0x8000) << record.x << "," << record.y;
    smaz(e, 6);
    EXPECT_EQ(page(active_page()), before) << "nothing restored";

    bodvektor back[1] = {{1.0e6f, 250, -2.0e6f, 0, 0}};  // crosses the screen inside the ground
    prostredi(back, 1);
    EXPECT_TRUE(std::isfinite(back[0].vx) && std::isfinite(back[0].vy));
    EXPECT_GT(back[0].vx, 0.0f) << "turned back";
    EXPECT_LE(std::hypot(static_cast<double>(back[0].vx), back[0].vy), 0.8 * 2.0e6 * 1.0001) << "and damped";
}

}  // namespace
