// The terrain toy's particle store: start values, forces, and the erase records of drawn
// particles.
#include <gtest/gtest.h>

#include <ctime>

#include "telesa.h"
#include "terrain_fixture.h"

namespace {

using test::Terrain;

// The expected values fit a draw scaled to 0..999 and then divided in whole numbers: 32767 gives
// 999, 999 / 20 = 49 and 999 / 25 = 39, so 150 and 120 are never reached.
TEST(ParticleStore, StartCoordinatesSpanTheirRanges)
{
    EXPECT_EQ(start_souradnice(0, 20, 100), 100.0f);
    EXPECT_EQ(start_souradnice(32767, 20, 100), 149.0f);
    EXPECT_EQ(start_souradnice(0, 25, 80), 80.0f);
    EXPECT_EQ(start_souradnice(32767, 25, 80), 119.0f);
    EXPECT_EQ(start_souradnice(16384, 20, 100), 125.0f);  // q = 500
}

TEST(ParticleStore, ObjdefSeedsFromTheClockAndDrawsXBeforeY)
{
    bodvektor a[poct] = {}, b[poct] = {};
    for (auto& p : a) p.b = 7;
    std::time_t before, after;
    // The seed is the time in whole seconds. If the second turns over between the calls, the two
    // stores differ and `before` no longer reproduces their draws, so the round is repeated.
    do {  // both calls within one second
        before = std::time(nullptr);
        objdef(a, poct);
        objdef(b, poct);
        after = std::time(nullptr);
    } while (before != after);
    std::srand(static_cast<unsigned>(before));
    for (int i = 0; i < poct; ++i) {
        // Two statements fix the order of the draws; as arguments of one call their order would be
        // unspecified.
        const float x = start_souradnice(nahoda(), 20, 100);
        const float y = start_souradnice(nahoda(), 25, 80);
        EXPECT_EQ(a[i].x, x) << i;
        EXPECT_EQ(a[i].y, y) << i;
        EXPECT_EQ(b[i].x, a[i].x);
        EXPECT_EQ(b[i].y, a[i].y);
        EXPECT_EQ(a[i].vx, 1.0f);
        EXPECT_EQ(a[i].vy, -1.0f);
        EXPECT_EQ(a[i].b, 7) << "the saved colour is left alone";
    }
    int seeded, expected;
    do {
        // A known other seed first: if objdef returned early on 0, the next draw would come from
        // seed 1 and not from the clock.
        std::srand(1);
        before = std::time(nullptr);
        objdef(a, 0);
        seeded = nahoda();
        after = std::time(nullptr);
    } while (before != after);
    std::srand(static_cast<unsigned>(before));
    expected = nahoda();
    EXPECT_EQ(seeded, expected) << "a count of 0 still seeds";
}

TEST(ParticleStore, DrawsAreUniformOverFifteenBits)
{
    // A fixed seed keeps the tally repeatable. For fair draws low - high has a standard deviation
    // of about 316 (the root of 100000), so 2000 leaves ample room.
    std::srand(5);
    int low = 0, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = nahoda();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        (r < 16384 ? low : high)++;
    }
    EXPECT_NEAR(low, high, 2000);
}

TEST(ParticleStore, FordefPullsWeaklyDown)
{
    // Starting from 5 shows that the force is overwritten, not added to.
    vektor f[1] = {{5, 5}};
    fordef(f, 1);
    EXPECT_EQ(f[0].x, 0.0f);
    EXPECT_EQ(f[0].y, 0.01f);
}

TEST_F(Terrain, SharedPixelIsMarkedAndRestoredOnce)
{
    putpixel(50, 60, 6);
    putpixel(70, 60, 15);
    // The first two truncate to the same pixel, (50, 60); the third lies on a pixel already in
    // colour 15.
    bodvektor p[3] = {{50.2f, 60.9f, 0, 0, 0}, {50.8f, 60.1f, 0, 0, 0}, {70.0f, 60.0f, 0, 0, 0}};
    bodb e[3] = {};
    kresli(p, 3, 15);
    EXPECT_EQ(p[0].b, 6);
    EXPECT_EQ(p[1].b, 255) << "drawn over by particle 0 in the same call";
    EXPECT_EQ(p[2].b, 255) << "the pixel already had the drawing colour";
    EXPECT_EQ(getpixel(50, 60), 15u);
    kopiruj(p, e, 3);
    EXPECT_EQ(e[0].x, 50);
    EXPECT_EQ(e[0].y, 60);
    EXPECT_EQ(e[1].b, 255);
    smaz(e, 3);
    // Record 0 puts the 6 back; had record 1 saved the 15 drawn by particle 0, restoring it
    // afterwards would leave the dot behind.
    EXPECT_EQ(getpixel(50, 60), 6u);
    EXPECT_EQ(getpixel(70, 60), 15u) << "a 255 record leaves its pixel alone";
    smaz(e, 0);
    kresli(p, 0, 9);
    EXPECT_EQ(getpixel(50, 60), 6u) << "a count of 0 does nothing";
}

TEST_F(Terrain, NegativeCoordinatesAreHeldInSixteenBitsAndHandedBackSigned)
{
    // Both edge columns get colour 4, so a stray write at either side shows.
    for (int y = 0; y < 10; ++y) putpixel(0, y, 4), putpixel(639, y, 4);
    bodvektor p[2] = {{-0.5f, 2.0f, 0, 0, 0}, {-1.5f, 3.0f, 0, 0, 0}};
    bodb e[2] = {};
    kresli(p, 2, 15);
    EXPECT_EQ(getpixel(0, 2), 15u) << "-0.5 truncates to column 0";
    EXPECT_EQ(p[1].b, 0) << "off the screen reads 0";
    kopiruj(p, e, 2);
    EXPECT_EQ(e[0].x, 0);
    // Column -1 kept in 16 unsigned bits: 65536 - 1.
    EXPECT_EQ(e[1].x, 65535);
    // Neither 255, which would skip the restore, nor the 4 of the edges, which would hide a
    // misplaced one.
    e[1].b = 9;
    smaz(e, 2);
    EXPECT_EQ(getpixel(0, 2), 4u);
    EXPECT_EQ(getpixel(0, 3), 4u) << "column -1 is off the screen";
    EXPECT_EQ(getpixel(639, 3), 4u) << "not wrapped round to the other edge";
    bodb black[1] = {{0, 5, 0}};
    smaz(black, 1);
    EXPECT_EQ(getpixel(0, 5), 0u) << "only 255 suppresses a restore";
}

}  // namespace
