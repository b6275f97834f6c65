// The spring chain: construction, one step of each kind, pinning and drawing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "graphics_calls.h"
#include "retizek.h"

namespace {

TEST(Chain, CountBelowTwoBecomesTwo)
{
    // The list holds the smallest count that is too low, zero, and the lowest value an int16_t can
    // take.
    for (std::int16_t count : {1, 0, -1, -32768}) {
        retizek chain(count, 10, 5.0f, 5.0f, 4.0f);
        // A fatal check, because the lines below index link 1 and must not run on a chain shorter
        // than two.
        ASSERT_EQ(chain.pocet, 2) << count;
        EXPECT_EQ(chain.clanky[0].poloha.x, 20.0f);
        EXPECT_EQ(chain.clanky[1].poloha.x, 30.0f);
        EXPECT_EQ(chain.clanky[1].poloha.y, 20.0f);
    }
}

TEST(Chain, StartsAsARowAtRestWithArgumentsInTheirPlaces)
{
    // The three spring values differ from one another, so two swapped arguments would show. The
    // links stand 10 pixels apart from x = 20, which puts link 29 at 20 + 29 * 10 = 310.
    retizek chain(30, 10, 5.0f, 6.0f, 4.0f);
    EXPECT_EQ(chain.norma, 5.0f);
    EXPECT_EQ(chain.pruznost, 6.0f);
    EXPECT_EQ(chain.treni, 4.0f);
    EXPECT_EQ(chain.clanky[29].poloha.x, 310.0f);
    EXPECT_EQ(chain.clanky[29].poloha.y, 20.0f);
    EXPECT_EQ(chain.clanky[29].m, 10);
}

// The links are 10 apart with a rest length of 5, so the stretch factor is 1 - 5 / 10 = 0.5 and
// the force 10 * 0.5 * 5 = 25. Divided by the mass of 10 that is 2.5 for each end, in opposite
// directions; both start at rest, so damping adds nothing.
TEST(Chain, StretchedSpringPullsBothEndsEqually)
{
    retizek chain(2, 10, 5.0f, 5.0f, 4.0f);
    chain.clanky[0].poloha = {30.0f, 20.0f};
    chain.clanky[1].poloha = {20.0f, 20.0f};
    chain.prepocti();
    EXPECT_EQ(chain.clanky[0].rychlost.x, -2.5f);
    EXPECT_EQ(chain.clanky[1].rychlost.x, 2.5f);
    EXPECT_EQ(chain.clanky[0].rychlost.y, 0.0f);
    EXPECT_EQ(chain.clanky[1].rychlost.y, 0.0f);
}

// At a distance of 5 the stretch factor is 1 - 5 / 5 = 0, and equal velocities leave no difference
// for the damping to act on, so both terms of the force vanish.
TEST(Chain, SpringAtRestLengthWithEqualVelocitiesChangesNothing)
{
    retizek chain(2, 10, 5.0f, 5.0f, 4.0f);
    chain.clanky[1].poloha = {25.0f, 20.0f};
    chain.clanky[0].rychlost = chain.clanky[1].rychlost = {1.5f, -0.5f};
    chain.prepocti();
    EXPECT_EQ(chain.clanky[0].rychlost.x, 1.5f);
    EXPECT_EQ(chain.clanky[1].rychlost.y, -0.5f);
}

// The second spring's damping sees the velocity the first spring has just given link 1;
// velocities taken from the start of the pass would leave link 2 at rest.
TEST(Chain, LaterSpringsSeeEarlierSpringsChanges)
{
    // The first spring, stretched to 10, gives link 0 a velocity of 2.5 and link 1 one of -2.5.
    // The second is at its rest length, so only damping acts: -2.5 * 4 = -10, which over the mass
    // of 10 brings link 1 back to -1.5 and sends link 2 off at -1.
    retizek chain(3, 10, 5.0f, 5.0f, 4.0f);
    chain.clanky[2].poloha = {35.0f, 20.0f};
    chain.prepocti();
    EXPECT_EQ(chain.clanky[0].rychlost.x, 2.5f);
    EXPECT_EQ(chain.clanky[1].rychlost.x, -1.5f);
    EXPECT_EQ(chain.clanky[2].rychlost.x, -1.0f);
}

TEST(Chain, StopPinsTheNamedLinkOrTheLast)
{
    // An index inside the chain names its own link; a negative one, or one at or past the count of
    // 5, means the last link, 4.
    struct Case {
        std::int16_t index;
        int pinned;
    } cases[] = {{0, 0}, {3, 3}, {-1, 4}, {5, 4}, {32767, 4}, {-32768, 4}};
    for (const auto& c : cases) {
        retizek chain(5, 10, 5.0f, 5.0f, 4.0f);
        // The link is given a velocity first, so that the zeros checked below are the work of stop
        // and not left from construction.
        chain.clanky[c.pinned].rychlost = {3.0f, 4.0f};
        chain.stop(c.index, 300, -7);
        EXPECT_EQ(chain.clanky[c.pinned].poloha.x, 300.0f) << c.index;
        EXPECT_EQ(chain.clanky[c.pinned].poloha.y, -7.0f) << c.index;
        EXPECT_EQ(chain.clanky[c.pinned].rychlost.x, 0.0f) << c.index;
        EXPECT_EQ(chain.clanky[c.pinned].rychlost.y, 0.0f) << c.index;
    }
}

TEST(Chain, GravityAddsToEveryVerticalVelocity)
{
    retizek chain(3, 10, 5.0f, 5.0f, 4.0f);
    chain.clanky[1].rychlost = {1.0f, 0.25f};
    // A pull of zero must leave the velocity as it was; the second call then shows that the pull
    // is added to what is there and does not replace it.
    chain.gravitace(0.0f);
    EXPECT_EQ(chain.clanky[1].rychlost.y, 0.25f);
    chain.gravitace(0.1f);
    EXPECT_EQ(chain.clanky[0].rychlost.y, 0.1f);
    EXPECT_EQ(chain.clanky[1].rychlost.y, 0.25f + 0.1f);
    EXPECT_EQ(chain.clanky[1].rychlost.x, 1.0f);
}

// Pinning sets a place and clears a velocity once; it does not hold the link. The spring gives
// link 0 a velocity of -2.5 and posun moves it from 30 to 27.5, so a caller who wants a link to
// stay put has to call stop again for every step.
TEST(Chain, PinnedLinkEndsTheStepMovedByItsSpring)
{
    retizek chain(2, 10, 5.0f, 5.0f, 4.0f);
    chain.stop(0, 30, 20);
    chain.clanky[1].poloha = {20.0f, 20.0f};
    chain.prepocti();
    chain.posun();
    EXPECT_EQ(chain.clanky[0].poloha.x, 27.5f);
    EXPECT_EQ(chain.clanky[1].poloha.x, 22.5f);
}

// Two links on one spot, and a link without mass: every value stays finite.
TEST(Chain, DegenerateLinksStayFinite)
{
    // With a distance of 0 the stretch factor would be 1 - 5 / 0, minus infinity, and multiplied
    // by a dx of 0 that is not a number, which would then spread through the chain.
    retizek same_spot(2, 10, 5.0f, 5.0f, 4.0f);
    same_spot.clanky[1].poloha = same_spot.clanky[0].poloha;
    same_spot.clanky[0].rychlost = {1.0f, 0.0f};
    same_spot.prepocti();
    EXPECT_EQ(same_spot.clanky[0].rychlost.x, 0.6f);  // damping only: 1 - (1 * 4) / 10
    EXPECT_EQ(same_spot.clanky[1].rychlost.x, 0.4f);

    retizek massless(2, 0, 5.0f, 5.0f, 4.0f);
    massless.clanky[0].poloha = {40.0f, 20.0f};
    massless.prepocti();
    massless.posun();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isfinite(massless.clanky[i].rychlost.x));
        EXPECT_TRUE(std::isfinite(massless.clanky[i].poloha.x));
    }
}

// The spring step as first written, each velocity read from the link and written back.
void straight_step(retizek& chain)
{
    // A link without mass keeps its velocity, which avoids the division by zero. Otherwise the sum
    // is made in double and rounded to float once; rounding the quotient first could give other
    // bits.
    auto push = [](float velocity, double sila, std::int16_t m) {
        return m == 0 ? velocity : static_cast<float>(static_cast<double>(velocity) + sila / m);
    };
    for (std::int16_t i = 1; i < chain.pocet; i++) {
        clanek& a = chain.clanky[i - 1];
        clanek& b = chain.clanky[i];
        const double dx = static_cast<double>(a.poloha.x) - b.poloha.x;
        const double dy = static_cast<double>(a.poloha.y) - b.poloha.y;
        // The distance is rounded to float before it divides the rest length. That rounding is
        // part of the result to be matched, as is the one of each force below.
        const float vzd = static_cast<float>(std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0)));
        const double natazeni = vzd != 0.0f ? 1.0 - static_cast<double>(chain.norma) / vzd : 0.0;
        float sila =
            static_cast<float>(dx * natazeni * chain.pruznost + (static_cast<double>(a.rychlost.x) - b.rychlost.x) * chain.treni);
        a.rychlost.x = push(a.rychlost.x, -static_cast<double>(sila), a.m);
        b.rychlost.x = push(b.rychlost.x, sila, b.m);
        // The variable is used again for the vertical force. The horizontal pushes above do not
        // disturb it, since this reads only dy and the vertical velocities.
        sila =
            static_cast<float>(dy * natazeni * chain.pruznost + (static_cast<double>(a.rychlost.y) - b.rychlost.y) * chain.treni);
        a.rychlost.y = push(a.rychlost.y, -static_cast<double>(sila), a.m);
        b.rychlost.y = push(b.rychlost.y, sila, b.m);
    }
}

bool same_bits(float a, float b)
{
    // Comparing bits tells 0 from -0, which == would not. Two values that are not numbers count as
    // the same whatever their bits.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b);
}

// The step against the straight step over long drags, bit for bit after every frame: the
// toy's chain, one with a stiffness, rest length, damping and mass that are not powers of two,
// links without mass among them, two links, and a chain jerked twenty thousand pixels at a
// time (its springs then pull with forces far beyond anything the toy meets).
TEST(Chain, TheStepGivesTheStraightStepsBits)
{
    struct Case {
        std::int16_t count, m;
        float n, p, t, g;
        int jump;  // how far the dragged link jumps
    } cases[] = {{30, 10, 5.0f, 5.0f, 4.0f, 0.1f, 480},
                 {31, 7, 3.3f, 0.7f, 2.9f, 0.13f, 300},
                 {2, 3, 7.1f, 1.3f, 0.3f, 0.0f, 100},
                 {20, 10, 5.0f, 4.0f, 4.0f, 0.1f, 20000}};
    for (const auto& c : cases) {
        retizek fast(c.count, c.m, c.n, c.p, c.t), straight(c.count, c.m, c.n, c.p, c.t);
        // The masses are cleared in both chains alike. Links 4 and 5 are neighbours, so one spring
        // joins two links without mass, while link 17 has a neighbour with mass on either side.
        if (c.count == 31)
            for (int i : {4, 5, 17}) fast.clanky[i].m = straight.clanky[i].m = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            // The dragged end changes place every 35 frames: near in frames 0 to 34, far in 35 to
            // 69, and so on, which leaves the chain time to swing between jerks.
            const bool far = (frame / 35) % 2;
            for (retizek* chain : {&fast, &straight}) {
                // Both ends are pinned afresh in each frame, because posun has moved them since.
                // The farthest place, 20 + 20000 = 20020, still fits in an int16_t.
                chain->stop(0, static_cast<std::int16_t>(far ? 20 + c.jump : 20), static_cast<std::int16_t>(far ? 300 : 20));
                chain->stop(-1, 300, 100);
            }
            fast.prepocti();
            straight_step(straight);
            for (retizek* chain : {&fast, &straight}) {
                chain->posun();
                chain->gravitace(c.g);
            }
            for (int i = 0; i < c.count; ++i) {
                const clanek &a = fast.clanky[i], &b = straight.clanky[i];
                // The check is fatal: each frame builds on the last, so after the first difference
                // the later frames would tell nothing more.
                ASSERT_TRUE(same_bits(a.rychlost.x, b.rychlost.x) && same_bits(a.rychlost.y, b.rychlost.y) &&
                            same_bits(a.poloha.x, b.poloha.x) && same_bits(a.poloha.y, b.poloha.y))
                    << c.count << " links, frame " << frame << ", link " << i << ": " << a.rychlost.x << " instead of "
                    << b.rychlost.x;
            }
        }
    }
}

class ChainDrawing : public ::testing::Test {
protected:
    // Runs before each drawing test, so the pixels expected to be 0 are not left over from another
    // test's lines.
    void SetUp() override
    {
        std::int16_t driver = 9, mode = 1;
        initgraph(&driver, &mode, "");
        cleardevice();
    }
};

TEST_F(ChainDrawing, SegmentsAlternateWhiteAndLightRed)
{
    retizek chain(3, 10, 5.0f, 5.0f, 4.0f);
    // The fraction is cut off, not rounded: 10.9 starts the segment at pixel 10, with pixel 9
    // still dark.
    chain.clanky[0].poloha = {10.9f, 10.0f};
    chain.clanky[1].poloha = {20.0f, 10.0f};
    chain.clanky[2].poloha = {20.0f, 30.0f};
    chain.kresli();
    EXPECT_EQ(getpixel(10, 10), 15u);
    EXPECT_EQ(getpixel(15, 10), 15u);
    EXPECT_EQ(getpixel(9, 10), 0u);
    EXPECT_EQ(getpixel(20, 20), 12u);
    EXPECT_EQ(getpixel(20, 30), 12u);
}

TEST_F(ChainDrawing, TwoLinksDrawOneWhiteSegment)
{
    retizek chain(2, 10, 5.0f, 5.0f, 4.0f);
    chain.kresli();
    // Both end pixels belong to the segment, so 20 to 30 is eleven lit pixels and 31 is the first
    // dark one.
    for (int x = 20; x <= 30; ++x) EXPECT_EQ(getpixel(x, 20), 15u) << x;
    EXPECT_EQ(getpixel(31, 20), 0u);
}

TEST_F(ChainDrawing, LinksBeyondSixteenBitsStayOffTheScreen)
{
    retizek chain(2, 10, 5.0f, 5.0f, 4.0f);
    // Neither x fits a 16-bit coordinate, and converting such a float straight to an integer that
    // cannot hold it is undefined. The y of 5 is on the screen, so a coordinate that wrapped round
    // to a visible x would light a pixel in the row examined below.
    chain.clanky[0].poloha = {1e9f, 5.0f};
    chain.clanky[1].poloha = {std::nanf(""), 5.0f};
    chain.kresli();
    for (int x = 0; x < 640; ++x) EXPECT_EQ(getpixel(x, 5), 0u) << x;
}

}  // namespace
