// The terrain toy's landscape: fourteen curves and the ground filled under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "krajina.h"
#include "terrain_fixture.h"

namespace {

using test::Terrain;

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

}  // namespace
