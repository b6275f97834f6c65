// The terrain toy's path probe, against a plain walk of every sample, and the rebound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draha.h"
#include "krajina.h"
#include "telesa.h"
#include "terrain_fixture.h"

namespace {

using test::Terrain;

// The probe as a plain walk of every sample, for comparison.
bod plain_walk(bodvektor p, std::uint8_t odraz, float vzd)
{
    std::uint8_t barva = 0;
    float tx = 0.0f, ty = 0.0f;
    const float v = static_cast<float>(std::sqrt(static_cast<double>(p.vx) * p.vx + static_cast<double>(p.vy) * p.vy));
    if (v > 0) {
        for (float t = 0; static_cast<double>(v) + vzd > t && barva != odraz;
             t = static_cast<float>(static_cast<double>(t) + 0.5)) {
            tx = static_cast<float>(static_cast<double>(t) / v * p.vx);
            ty = static_cast<float>(static_cast<double>(t) / v * p.vy);
            barva = static_cast<std::uint8_t>(
                getpixel(pixel_of(static_cast<double>(p.x) + tx), pixel_of(static_cast<double>(p.y) + ty)));
        }
    }
    return bod{static_cast<float>(static_cast<double>(p.x) + tx), static_cast<float>(static_cast<double>(p.y) + ty)};
}

TEST_F(Terrain, ProbeEndsAtTheLastPathLengthStrictlyBelowSpeedPlusExtra)
{
    struct Case {
        float vx, vy, vzd, dx, dy;  // dx, dy: the last sample's offset
    } cases[] = {
        {3, 4, 0.5f, 3.0f, 4.0f},  // 11 samples, 0 .. 5.0
        {3, 4, 0.0f, 2.7f, 3.6f},  // a sample at exactly 5.0 is not taken
        {3, 4, 0.25f, 3.0f, 4.0f},     {0, 0.1f, 0.5f, 0.0f, 0.5f},  // 0.6: samples 0 and 0.5
        {-6, 8, 20.0f, -17.7f, 23.6f},  // 29.5 of 30
    };
    for (const auto& c : cases) {
        const bod r = draha(bodvektor{100, 100, c.vx, c.vy, 0}, 14, c.vzd);
        EXPECT_FLOAT_EQ(r.x, 100 + c.dx) << c.vx << "," << c.vy << " + " << c.vzd;
        EXPECT_FLOAT_EQ(r.y, 100 + c.dy) << c.vx << "," << c.vy << " + " << c.vzd;
    }
}

TEST_F(Terrain, ProbeStopsAtTheFirstPixelOfItsColour)
{
    putpixel(101, 102, 14);  // path length 2.5 lies at (101.5, 102.0)
    putpixel(102, 103, 14);
    EXPECT_EQ(getpixel(100, 100), 0u);
    bod r = draha(bodvektor{100, 100, 3, 4, 0}, 14, 0.5f);
    EXPECT_EQ(r.x, 101.5f);
    EXPECT_EQ(r.y, 102.0f);
    r = draha(bodvektor{101.9f, 102.5f, 3, 4, 0}, 14, 0.5f);
    EXPECT_EQ(r.x, 101.9f) << "on its colour already: the start point";
    EXPECT_EQ(r.y, 102.5f);
    r = draha(bodvektor{100, 100, 3, 4, 0}, 7, 0.5f);
    EXPECT_EQ(r.x, 103.0f) << "other colours do not stop it";
    // Reads truncate toward zero: (10.7, -0.3) is pixel (10, 0), (-0.7, 5.2) is (0, 5).
    putpixel(10, 0, 9);
    putpixel(0, 5, 9);
    EXPECT_EQ(draha(bodvektor{10.7f, -0.3f, 1, 0, 0}, 9, 0.5f).x, 10.7f);
    EXPECT_EQ(draha(bodvektor{-0.7f, 5.2f, 0, 1, 0}, 9, 0.5f).y, 5.2f);
}

TEST_F(Terrain, ProbeWithoutASampleGivesTheStartPoint)
{
    putpixel(100, 100, 0);
    const bodvektor cases[] = {{100.5f, 100.5f, 0, 0, 0}, {100.5f, 100.5f, 3, 4, 0}};
    EXPECT_EQ(draha(cases[0], 14, 0.5f).x, 100.5f) << "at rest";
    EXPECT_EQ(draha(cases[1], 0, 0.5f).y, 100.5f) << "colour 0";
    EXPECT_EQ(draha(cases[1], 14, -5.0f).x, 100.5f) << "no path length below v + vzd";
    const bodvektor nan{100.5f, 100.5f, std::numeric_limits<float>::quiet_NaN(), 0, 0};
    EXPECT_EQ(draha(nan, 14, 0.5f).x, 100.5f);
}

// Skipping the samples off the screen and working out the reads four at a time change no
// result: compared with the plain walk over starts and velocities inside, across and
// outside the screen, walks of every length stopping at every place in a batch.
TEST_F(Terrain, ProbeMatchesThePlainWalkOnAndOffTheScreen)
{
    wrddef();
    for (int x = 0; x < 640; x += 3) putpixel(x, 0, 14), putpixel(x, 349, 14);
    for (int y = 0; y < 350; y += 3) putpixel(0, y, 14), putpixel(639, y, 14);
    std::srand(11);
    auto uniform = [](double lo, double hi) { return lo + (hi - lo) * nahoda() / 32767.0; };
    for (int i = 0; i < 2000; ++i) {
        const double speed = std::pow(10.0, uniform(-1, 4));
        const double angle = uniform(0, 6.283185307179586);
        bodvektor p{static_cast<float>(uniform(-3000, 3600)), static_cast<float>(uniform(-3000, 3400)),
                    static_cast<float>(speed * std::cos(angle)), static_cast<float>(speed * std::sin(angle)), 0};
        if (i % 4 == 0) p.x = static_cast<float>(uniform(-2, 641)), p.y = static_cast<float>(uniform(-2, 351));
        if (i % 4 == 1) {  // along an edge, just inside or outside it
            p.x = static_cast<float>(i % 8 == 1 ? uniform(-1.5, 1.5) : uniform(638, 641));
            p.y = static_cast<float>(uniform(-100, 450));
            p.vx = static_cast<float>(p.vx * 1e-3);
        }
        const float vzd = i % 2 ? 0.5f : 20.0f;
        for (std::uint8_t colour : {std::uint8_t{14}, std::uint8_t{7}}) {
            const bod fast = draha(p, colour, vzd), plain = plain_walk(p, colour, vzd);
            ASSERT_EQ(fast.x, plain.x) << i << ": " << p.x << "," << p.y << " v " << p.vx << "," << p.vy;
            ASSERT_EQ(fast.y, plain.y) << i;
        }
    }
}

// Walks of hundreds of thousands of samples from far off, through the screen and out: the
// run of samples on the screen is found about where the direction puts it, then exactly.
TEST_F(Terrain, LongWalksThroughTheScreenMatchThePlainWalk)
{
    wrddef();
    const bodvektor cases[] = {
        {-90000.0f, 175.3f, 120000.0f, 0.37f, 0},  // across, left to right
        {700000.0f, -30000.0f, -300000.0f, 15000.0f, 0},  // steeply in from the right, out through the top
        {320.5f, 200000.0f, 0.001f, -250000.0f, 0},  // up the middle, from below
        {-1.0f, -1.0f, 200000.0f, 100000.0f, 0},  // from the corner just off the screen
        {639.99f, 349.99f, -150000.0f, -150000.0f, 0},  // from the last pixel outwards
        {-50000.0f, -50000.0f, -70000.0f, 90000.0f, 0},  // never near the screen
    };
    for (const bodvektor& p : cases)
        for (std::uint8_t colour : {std::uint8_t{14}, std::uint8_t{7}}) {
            const bod fast = draha(p, colour, 20.0f), plain = plain_walk(p, colour, 20.0f);
            EXPECT_EQ(fast.x, plain.x) << p.x << "," << p.y << " v " << p.vx << "," << p.vy;
            EXPECT_EQ(fast.y, plain.y) << p.x << "," << p.y << " v " << p.vx << "," << p.vy;
        }
}

TEST_F(Terrain, ProbeEndsWhenThePathLengthStopsGrowing)
{
    // Past 2^23 the float path length no longer grows: the last sample is at 2^23.
    const bod r = draha(bodvektor{0, 0, 3.0e7f, 4.0e7f, 0}, 14, 0.5f);
    EXPECT_EQ(r.x, static_cast<float>(8388608.0 / 5.0e7 * 3.0e7));
    EXPECT_EQ(r.y, static_cast<float>(8388608.0 / 5.0e7 * 4.0e7));
    const bod huge = draha(bodvektor{0, 0, 3.0e38f, 0, 0}, 14, 0.5f);
    EXPECT_TRUE(std::isfinite(huge.x));
}

TEST(Rebound, MirrorsTheVelocityAboutTheLineOfTheSurface)
{
    struct Case {
        vektor w, v, expected;
    } cases[] = {
        {{4, 0}, {3, 4}, {3, -4}},     {{-4, 0}, {3, 4}, {3, -4}},    {{-4, -4}, {0, 4}, {4, 0}},
        {{-8, -8}, {0, 4}, {4, 0}},  // the length of w does not matter
        {{4, 4}, {0, 4}, {4, 0}},  // nor its sense
        {{0, 5}, {3, 4}, {-3, 4}},  // a vertical chord: the mirror image
        {{0, -0.5f}, {3, 4}, {-3, 4}}, {{-0.0f, 2}, {3, 4}, {-3, 4}}, {{0, 0}, {3, 4}, {-3, -4}},  // no chord: straight back
        {{4, 0}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        for (bod where : {bod{0, 0}, bod{123, -45}}) {
            const vektor u = odrzvekt(where, c.w, c.v);
            EXPECT_EQ(u.x, c.expected.x) << c.w.x << "," << c.w.y << " / " << c.v.x << "," << c.v.y;
            EXPECT_EQ(u.y, c.expected.y) << c.w.x << "," << c.w.y << " / " << c.v.x << "," << c.v.y;
        }
    }
}

TEST(Rebound, KeepsTheFourStepsRoundingAndNeverGivesAnInfiniteVelocity)
{
    // n = 0.4 rounds to a float, which shows in both components.
    const vektor u = odrzvekt(bod{}, vektor{1, 2}, vektor{3, -1});
    const float n = static_cast<float>((3.0 * 2 - -1.0 * 1) / 5.0);
    const float k = static_cast<float>((static_cast<double>(n) * 2 - 3.0) / 1.0);
    EXPECT_EQ(u.x, static_cast<float>(3.0 - 2.0 * n * 2));
    EXPECT_EQ(u.y, static_cast<float>(static_cast<double>(n) * 1 - static_cast<double>(k) * 2));
    // A chord almost vertical makes k overflow: the particle goes straight back instead.
    const vektor steep = odrzvekt(bod{}, vektor{1.0e-45f, 0.7f}, vektor{300, 400});
    EXPECT_EQ(steep.x, -300.0f);
    EXPECT_EQ(steep.y, -400.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const vektor undefined = odrzvekt(bod{}, vektor{nan, nan}, vektor{3, 4});
    EXPECT_EQ(undefined.x, -3.0f);
    EXPECT_EQ(undefined.y, -4.0f);
}

}  // namespace
