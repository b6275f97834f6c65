// The terrain toy's parts on a headless machine: page and palette helpers, the landscape,
// the particle store, the path probe and the rebound, the collision response, the particle
// step and the chain's restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include "draha.h"
#include "krajina.h"
#include "machine.h"
#include "pohyb.h"
#include "prostredi.h"
#include "telesa.h"
#include "vga.h"
#include "zachrana.h"

namespace {

// A freshly opened graphics screen: both pages clear, page 0 active and shown.
class Terrain : public ::testing::Test {
protected:
    void SetUp() override { initvga(1); }

    // The page drawing goes to, found by drawing a pixel and looking where it landed.
    static int active_page()
    {
        auto& pages = pc::machine().pages;
        const std::uint8_t before[2] = {pages.get(0, 639, 349), pages.get(1, 639, 349)};
        int colour = 1;
        while (colour == before[0] || colour == before[1]) ++colour;
        putpixel(639, 349, colour);
        const int active = pages.get(1, 639, 349) != before[1] ? 1 : 0;
        EXPECT_NE(pages.get(active, 639, 349), before[active]) << "a drawn pixel shows on one of the pages";
        putpixel(639, 349, before[active]);
        return active;
    }
    static std::vector<std::uint8_t> page(int n)
    {
        return std::vector<std::uint8_t>(pc::machine().pages.page(n), pc::machine().pages.page(n) + pc::Pages::kPixels);
    }
    // Every pixel of the active page with y >= top(x) becomes colour 14.
    template <class Top>
    static void ground(Top top)
    {
        for (int x = 0; x < 640; ++x)
            for (int y = 0; y < 350; ++y)
                if (y >= top(x)) putpixel(x, y, 14);
    }
};

// ---- page and palette helpers

TEST_F(Terrain, GetactivepReportsThePageLastShown)
{
    EXPECT_TRUE(pc::machine().screen_open());
    EXPECT_EQ(getactivep(), 0) << "right after the graphics screen opens";
    setvisualpage(1);
    EXPECT_EQ(getactivep(), 1);
    setvisualpage(0);
    EXPECT_EQ(getactivep(), 0);
}

TEST_F(Terrain, SwapvpageAndSwapapageTouchOnlyPagesZeroAndOne)
{
    struct Case {
        std::int16_t visual, returned;
        int before, shown;
    } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 0, 1, 1}, {-1, 0, 0, 0}, {2, 0, 0, 0}};
    for (const auto& c : cases) {
        setvisualpage(c.before);
        EXPECT_EQ(swapvpage(c.visual), c.returned) << c.visual;
        EXPECT_EQ(pc::machine().visual_page(), c.shown) << c.visual;
    }
    swapapage(0);
    EXPECT_EQ(active_page(), 1);
    swapapage(2);
    EXPECT_EQ(active_page(), 1) << "page 2 changes nothing";
    swapapage(1);
    EXPECT_EQ(active_page(), 0);
}

TEST_F(Terrain, SwapsAskTheBiosForThePageOnScreen)
{
    swapactivep();
    swapactivep();
    EXPECT_EQ(active_page(), 1) << "no page shown between: the same drawing page twice";
    EXPECT_EQ(swapvisualp(), 0);
    EXPECT_EQ(pc::machine().visual_page(), 1);
    swapactivep();
    EXPECT_EQ(active_page(), 0);
    EXPECT_EQ(swapvisualp(), 1) << "the page on screen before the switch";
    EXPECT_EQ(pc::machine().visual_page(), 0);
}

TEST_F(Terrain, InitvgaWithoutAPositiveModeSetsABiosMode)
{
    struct Case {
        std::int8_t mod;
        int mode;
    } cases[] = {{-3, 3}, {0, 0}, {-0x12, 0x12}};
    for (const auto& c : cases) {
        initvga(c.mod);
        REGS reg{};
        reg.h.ah = 0x0F;
        int86(0x10, &reg, &reg);
        EXPECT_EQ(reg.h.al, c.mode) << int{c.mod};
    }
}

TEST_F(Terrain, GraySetsTheRegistersThePaletteEntriesName)
{
    auto& palette = pc::machine().palette;
    const pc::Rgb6 register_6 = palette.shown(6);  // colour 6 shows register 20, not register 6
    gray();
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<std::uint8_t>(4 * i);
        EXPECT_EQ(palette.shown(i), (pc::Rgb6{v, v, v})) << i;
    }
    palette.set_register(20, 1, 2, 3);
    EXPECT_EQ(palette.shown(6), (pc::Rgb6{1, 2, 3}));
    palette.set_register(20, 24, 24, 24);
    palettetype pal;
    getpalette(&pal);
    EXPECT_EQ(pal.colors[6], 20);
    EXPECT_NE(register_6, (pc::Rgb6{24, 24, 24}));
}

// ---- the landscape

TEST_F(Terrain, ColumnZeroShowsTheLaterOfEachPairOfCurvesAboveTheGround)
{
    wrddef();
    const int expected[] = {1, 3, 5, 7, 9, 11, 13, 14};
    for (int y = 0; y < 201; ++y) ASSERT_EQ(getpixel(0, y), 0u) << y;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(getpixel(0, 201 + k), static_cast<unsigned>(expected[k])) << 201 + k;
    for (int y = 209; y < 350; ++y) ASSERT_EQ(getpixel(0, y), 14u) << y;
}

// The ground is exactly what lies under curve 14 in every column, the last one included,
// and the fill leaves the rest of the page as it was.
TEST_F(Terrain, GroundFillsUnderTheLowestCurveAndNothingAbove)
{
    putpixel(639, 20, 6);
    putpixel(320, 100, 5);
    wrddef();
    EXPECT_EQ(getpixel(639, 20), 6u);
    EXPECT_EQ(getpixel(320, 100), 5u);
    for (int x = 0; x < 640; ++x) {
        int top = 0;
        while (top < 350 && getpixel(x, top) != 14) ++top;
        ASSERT_GE(top, 149) << x;
        ASSERT_LE(top, 262) << x;
        for (int y = top; y < 350; ++y) ASSERT_EQ(getpixel(x, y), 14u) << x << "," << y;
        for (int y = 0; y < 142; ++y)
            if (!(x == 639 && y == 20) && !(x == 320 && y == 100)) {
                ASSERT_EQ(getpixel(x, y), 0u) << x << "," << y;
            }
    }
    // Column 639 gets no curve pixel; its ground begins beside the last pixel of curve 14.
    for (int y = 0; y < 350; ++y) {
        const unsigned c = getpixel(639, y);
        if (c != 0 && c != 14) {
            ASSERT_EQ(y, 20) << "a curve pixel in the last column";
        }
    }
    int top_638 = 0;
    while (getpixel(638, top_638) != 14) ++top_638;
    int top_639 = 0;
    while (getpixel(639, top_639) != 14) ++top_639;
    EXPECT_LE(std::abs(top_639 - top_638), 2);
}

TEST_F(Terrain, BothPagesGetTheSameLandscape)
{
    setactivepage(1);
    wrddef();
    setactivepage(0);
    wrddef();
    const auto zero = page(0);
    EXPECT_TRUE(zero == page(1));
    EXPECT_GT(std::count(zero.begin(), zero.end(), 14), 640 * 100);
}

// ---- the particle store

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
    do {  // both calls within one second
        before = std::time(nullptr);
        objdef(a, poct);
        objdef(b, poct);
        after = std::time(nullptr);
    } while (before != after);
    std::srand(static_cast<unsigned>(before));
    for (int i = 0; i < poct; ++i) {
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
    vektor f[1] = {{5, 5}};
    fordef(f, 1);
    EXPECT_EQ(f[0].x, 0.0f);
    EXPECT_EQ(f[0].y, 0.01f);
}

TEST_F(Terrain, SharedPixelIsMarkedAndRestoredOnce)
{
    putpixel(50, 60, 6);
    putpixel(70, 60, 15);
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
    EXPECT_EQ(getpixel(50, 60), 6u);
    EXPECT_EQ(getpixel(70, 60), 15u) << "a 255 record leaves its pixel alone";
    smaz(e, 0);
    kresli(p, 0, 9);
    EXPECT_EQ(getpixel(50, 60), 6u) << "a count of 0 does nothing";
}

TEST_F(Terrain, NegativeCoordinatesAreHeldInSixteenBitsAndHandedBackSigned)
{
    for (int y = 0; y < 10; ++y) putpixel(0, y, 4), putpixel(639, y, 4);
    bodvektor p[2] = {{-0.5f, 2.0f, 0, 0, 0}, {-1.5f, 3.0f, 0, 0, 0}};
    bodb e[2] = {};
    kresli(p, 2, 15);
    EXPECT_EQ(getpixel(0, 2), 15u) << "-0.5 truncates to column 0";
    EXPECT_EQ(p[1].b, 0) << "off the screen reads 0";
    kopiruj(p, e, 2);
    EXPECT_EQ(e[0].x, 0);
    EXPECT_EQ(e[1].x, 65535);
    e[1].b = 9;
    smaz(e, 2);
    EXPECT_EQ(getpixel(0, 2), 4u);
    EXPECT_EQ(getpixel(0, 3), 4u) << "column -1 is off the screen";
    EXPECT_EQ(getpixel(639, 3), 4u) << "not wrapped round to the other edge";
    bodb black[1] = {{0, 5, 0}};
    smaz(black, 1);
    EXPECT_EQ(getpixel(0, 5), 0u) << "only 255 suppresses a restore";
}

// ---- the path probe

// The probe as a plain walk of every sample, for comparison.
bod plain_walk(bodvektor p, std::uint8_t odraz, float vzd)
{
    std::uint8_t barva = 0;
    float tx = 0.0f, ty = 0.0f;
    const float v = static_cast<float>(std::sqrt(static_cast<double>(p.vx) * p.vx + static_cast<double>(p.vy) * p.vy));
    if (v > 0) {
        for (float t = 0; static_cast<double>(v) + vzd > t && barva != odraz; t = static_cast<float>(static_cast<double>(t) + 0.5)) {
            tx = static_cast<float>(static_cast<double>(t) / v * p.vx);
            ty = static_cast<float>(static_cast<double>(t) / v * p.vy);
            barva = static_cast<std::uint8_t>(getpixel(pixel_of(static_cast<double>(p.x) + tx), pixel_of(static_cast<double>(p.y) + ty)));
        }
    }
    return bod{static_cast<float>(static_cast<double>(p.x) + tx), static_cast<float>(static_cast<double>(p.y) + ty)};
}

TEST_F(Terrain, ProbeEndsAtTheLastPathLengthStrictlyBelowSpeedPlusExtra)
{
    struct Case {
        float vx, vy, vzd, dx, dy;  // dx, dy: the last sample's offset
    } cases[] = {
        {3, 4, 0.5f, 3.0f, 4.0f},    // 11 samples, 0 .. 5.0
        {3, 4, 0.0f, 2.7f, 3.6f},    // a sample at exactly 5.0 is not taken
        {3, 4, 0.25f, 3.0f, 4.0f},
        {0, 0.1f, 0.5f, 0.0f, 0.5f},  // 0.6: samples 0 and 0.5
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
        {-90000.0f, 175.3f, 120000.0f, 0.37f, 0},      // across, left to right
        {700000.0f, -30000.0f, -300000.0f, 15000.0f, 0},  // steeply in from the right, out through the top
        {320.5f, 200000.0f, 0.001f, -250000.0f, 0},    // up the middle, from below
        {-1.0f, -1.0f, 200000.0f, 100000.0f, 0},       // from the corner just off the screen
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

// ---- the rebound

TEST(Rebound, MirrorsTheVelocityAboutTheLineOfTheSurface)
{
    struct Case {
        vektor w, v, expected;
    } cases[] = {
        {{4, 0}, {3, 4}, {3, -4}},
        {{-4, 0}, {3, 4}, {3, -4}},
        {{-4, -4}, {0, 4}, {4, 0}},
        {{-8, -8}, {0, 4}, {4, 0}},   // the length of w does not matter
        {{4, 4}, {0, 4}, {4, 0}},     // nor its sense
        {{0, 5}, {3, 4}, {-3, 4}},    // a vertical chord: the mirror image
        {{0, -0.5f}, {3, 4}, {-3, 4}},
        {{-0.0f, 2}, {3, 4}, {-3, 4}},
        {{0, 0}, {3, 4}, {-3, -4}},   // no chord: straight back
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

// ---- the collision response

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
    retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
    bodvektor links[20] = {};
    int restarts = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        const std::int16_t x = static_cast<std::int16_t>(frame < 1500 ? 300 : 20 + (frame * 7) % 600);
        guma.stop(-1, x, 345);
        guma.prepocti();
        guma.gravitace(0.1f);
        restarts += zachran(guma);
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        for (int i = 0; i < 20; ++i) guma.clanky[i].rychlost = vektor{links[i].vx, links[i].vy};
        guma.posun();
        restarts += zachran(guma);
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            ASSERT_TRUE(std::isfinite(c.poloha.x) && std::isfinite(c.poloha.y)) << frame << ", link " << i;
            ASSERT_TRUE(std::isfinite(c.rychlost.x) && std::isfinite(c.rychlost.y)) << frame << ", link " << i;
        }
        ASSERT_EQ(getpixel(x, 345), 14u) << "the pin is inside the ground";
    }
    EXPECT_EQ(restarts, 0) << "this drag never needed the restart";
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
                      {3e38f, -3e38f, 0, 0, 0},  {inf, 100, 0, 0, 0},        {nan, nan, 0, 0, 0}};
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

// ---- the particle step

TEST_F(Terrain, StepAddsForcesThenMovesThenClamps)
{
    vektor force[1];
    fordef(force, 1);
    bodvektor p[4] = {{300, 50, 0, 0, 0}, {638.5f, 50, 1, 0, 0}, {300, 0.5f, 0, -2, 0}, {639, 349, 0, 0, 0}};
    prepocti(p, force, 1, 1);
    EXPECT_EQ(p[0].vy, 0.01f);
    EXPECT_EQ(p[0].y, static_cast<float>(50.0 + 0.01f));
    vektor none[1] = {{0, 0}};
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

// ---- the chain's restart

TEST(ChainRestart, AValueNoLongerFiniteRestartsTheChainAsNewlyBuilt)
{
    for (auto spoil : {+[](clanek& c) { c.rychlost.x = std::numeric_limits<float>::quiet_NaN(); },
                       +[](clanek& c) { c.poloha.y = -std::numeric_limits<float>::infinity(); }}) {
        retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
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
