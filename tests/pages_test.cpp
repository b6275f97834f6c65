// The two pages and drawing on them: lines, points, flood fills, and the fast paths (blocks
// drawn since a clear, whole lines, inline reads) against plain versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "graphics_calls.h"
#include "pages.h"

namespace {

TEST(Drawing, LinesDrawBothEndPointsInEveryDirection)
{
    struct Case {
        int x0, y0, x1, y1, pixels;
    } cases[] = {{5, 5, 5, 5, 1}, {0, 0, 9, 0, 10}, {9, 3, 0, 3, 10},  {2, 2, 2, 12, 11},
                 {0, 0, 7, 7, 8}, {7, 0, 0, 7, 8},  {0, 0, 10, 3, 11}, {3, 10, 0, 0, 11}};
    for (const auto& c : cases) {
        pc::Pages pages;
        pages.line(0, c.x0, c.y0, c.x1, c.y1, 15);
        EXPECT_EQ(pages.get(0, c.x0, c.y0), 15) << c.x0 << "," << c.y0;
        EXPECT_EQ(pages.get(0, c.x1, c.y1), 15) << c.x1 << "," << c.y1;
        int lit = 0;
        for (int i = 0; i < pc::Pages::kPixels; ++i) lit += pages.page(0)[i] != 0;
        EXPECT_EQ(lit, c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        EXPECT_EQ(pages.get(1, c.x0, c.y0), 0) << "the other page is untouched";
    }
}

TEST(Drawing, PointsOffTheScreenReadZeroAndAreNotWritten)
{
    pc::Pages pages;
    for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 350}, {65536 + 5, 5}, {5, -65536 + 5}}) {
        pages.put(0, x, y, 9);
        EXPECT_EQ(pages.get(0, x, y), 0);
    }
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(0)[i], 0);
    pages.line(0, -20, 10, 20, 10, 7);  // clipped at the left edge
    EXPECT_EQ(pages.get(0, 0, 10), 7);
    EXPECT_EQ(pages.get(0, 20, 10), 7);
}

TEST(Drawing, FloodFillStaysInsideItsBorderAndPassesNoDiagonalGap)
{
    pc::Pages pages;
    // A diamond of border pixels: its sides touch only at corners, which a 4-connected
    // fill cannot pass.
    for (int i = 0; i <= 10; ++i) {
        pages.put(0, 20 + i, 10 + i, 14);
        pages.put(0, 20 - i, 10 + i, 14);
        pages.put(0, 20 + i, 30 - i, 14);
        pages.put(0, 20 - i, 30 - i, 14);
    }
    pages.put(0, 20, 20, 3);  // a pixel of another colour inside is filled over
    pages.flood_fill(0, 20, 15, 14, 5);
    EXPECT_EQ(pages.get(0, 20, 20), 5);
    EXPECT_EQ(pages.get(0, 20, 11), 5);
    EXPECT_EQ(pages.get(0, 20, 10), 14);
    EXPECT_EQ(pages.get(0, 0, 0), 0);
    EXPECT_EQ(pages.get(0, 20, 31), 0);
    EXPECT_EQ(pages.get(0, 31, 20), 0);
}

TEST(Drawing, FloodFillWithTheBorderColourFillsTheOpenScreen)
{
    pc::Pages pages;
    pages.flood_fill(0, 100, 100, 14, 14);
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(0)[i], 14);
    pages.flood_fill(0, 5, 5, 14, 3);  // seed on the border: nothing
    EXPECT_EQ(pages.get(0, 5, 5), 14);
}

constexpr int kW = pc::kScreenWidth, kH = pc::kScreenHeight;

// The straightforward page: a full fill for a clear, lines stepped both ways by the error
// term as written first, and fills taken from a fresh Pages loaded pixel by pixel.
struct PlainPage {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pc::Pages::kPixels, 0);

    void put(int x, int y, int c)
    {
        if (pc::Pages::on_screen(x, y)) pixels[y * kW + x] = c & 15;
    }
    void clear(int c) { std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(c & 15)); }
    void line(int x0, int y0, int x1, int y1, int c)
    {
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            put(x0, y0, c);
            if (x0 == x1 && y0 == y1) return;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
    void flood_fill(int x, int y, int border, int fill)
    {
        pc::Pages copy;
        for (int i = 0; i < pc::Pages::kPixels; ++i) copy.put(0, i % kW, i / kW, pixels[i]);
        copy.flood_fill(0, x, y, static_cast<std::uint8_t>(border), static_cast<std::uint8_t>(fill));
        std::memcpy(pixels.data(), copy.page(0), pixels.size());
    }
};

TEST(FastPages, RandomDrawingMatchesAPlainPage)
{
    pc::Pages pages;
    PlainPage plain[pc::Pages::kCount];
    std::mt19937 random(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Mostly near the screen, some far off it; clears mostly to 0, now and then to a colour
    // (which changes what the page is cleared to) and back.
    auto coordinate = [&](int size) { return pick(0, 9) == 0 ? pick(-70000, 70000) : pick(-40, size + 40); };
    int fills = 0;
    for (int op = 0; op < 6000; ++op) {
        const int n = pick(0, 1);
        const int what = pick(0, 99);
        const int colour = pick(0, 9) == 0 ? pick(16, 255) : pick(0, 15);  // high bits are dropped
        if (what < 55) {
            const int x = coordinate(kW), y = coordinate(kH);
            pages.put(n, x, y, static_cast<std::uint8_t>(colour));
            plain[n].put(x, y, colour);
        } else if (what < 80) {
            const int x0 = pick(-300, kW + 300), y0 = pick(-300, kH + 300), x1 = pick(-300, kW + 300), y1 = pick(-300, kH + 300);
            pages.line(n, x0, y0, x1, y1, static_cast<std::uint8_t>(colour));
            plain[n].line(x0, y0, x1, y1, colour);
        } else if (what < 97) {
            const int to = pick(0, 5) == 0 ? colour : 0;
            pages.clear(n, static_cast<std::uint8_t>(to));
            plain[n].clear(to);
        } else if (fills < 40) {
            ++fills;
            const int x = pick(0, kW - 1), y = pick(0, kH - 1), border = pick(0, 15);
            pages.flood_fill(n, x, y, static_cast<std::uint8_t>(border), static_cast<std::uint8_t>(colour));
            plain[n].flood_fill(x, y, border, colour);
        }
        for (int p = 0; p < pc::Pages::kCount; ++p)
            ASSERT_EQ(std::memcmp(pages.page(p), plain[p].pixels.data(), pc::Pages::kPixels), 0)
                << "page " << p << " differs after operation " << op << " (kind " << what << ")";
    }
}

TEST(FastPages, EveryShortLineMatchesThePlainLine)
{
    for (int dx = -40; dx <= 40; ++dx)
        for (int dy = -40; dy <= 40; ++dy) {
            pc::Pages pages;
            PlainPage plain;
            pages.line(0, 300 + 7, 170, 300 + 7 + dx, 170 + dy, 5);
            plain.line(300 + 7, 170, 300 + 7 + dx, 170 + dy, 5);
            ASSERT_EQ(std::memcmp(pages.page(0), plain.pixels.data(), pc::Pages::kPixels), 0) << dx << "," << dy;
        }
}

// Lines from edge to edge of the screen and just beyond it: those with both ends on the
// screen are drawn without looking at each point, the others point by point.
TEST(FastPages, LinesBetweenTheEdgesMatchThePlainLine)
{
    const std::pair<int, int> ends[] = {{0, 0},     {639, 0},   {0, 349},  {639, 349}, {320, 0},  {0, 175},
                                        {639, 175}, {320, 349}, {-1, 100}, {640, 200}, {300, -1}, {200, 350}};
    for (auto [x0, y0] : ends)
        for (auto [x1, y1] : ends) {
            pc::Pages pages;
            PlainPage plain;
            pages.line(1, x0, y0, x1, y1, 9);
            plain.line(x0, y0, x1, y1, 9);
            ASSERT_EQ(std::memcmp(pages.page(1), plain.pixels.data(), pc::Pages::kPixels), 0)
                << x0 << "," << y0 << " to " << x1 << "," << y1;
            pages.clear(1);
            for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(1)[i], 0) << "after the clear, " << i;
        }
}

// The edges of the blocks a clear works in: the first and last pixel of a row, pixels on
// both sides of a block boundary, the whole last block of a row and the whole screen.
TEST(FastPages, ClearsWrittenPixelsAtBlockEdges)
{
    pc::Pages pages;
    const int xs[] = {0, 1, 31, 32, 33, 63, 64, 319, 320, 607, 608, 638, 639};
    for (int x : xs)
        for (int y : {0, 1, 174, 348, 349}) pages.put(1, x, y, 9);
    pages.line(1, 608, 200, 639, 200, 4);
    pages.clear(1);
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(1)[i], 0) << i;
    pages.flood_fill(1, 5, 5, 14, 3);  // every pixel
    pages.clear(1);
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(1)[i], 0) << i;
    pages.clear(1, 7);
    pages.put(1, 639, 349, 0);
    pages.clear(1, 7);
    EXPECT_EQ(pages.get(1, 639, 349), 7);
    pages.clear(1, 0);
    for (int i = 0; i < pc::Pages::kPixels; ++i) ASSERT_EQ(pages.page(1)[i], 0) << i;
}

// The inline read and the call on both pages, for every pixel and points off the screen,
// while the drawing page changes; once the screen is closed a read ends the program as the
// call does.
TEST(FastPages, InlineReadsAnswerAsTheLibrarysCall)
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    std::mt19937 random(11);
    for (int page : {1, 0}) {
        setactivepage(page);
        for (int n = 0; n < 5000; ++n) {
            const int x = static_cast<int>(random() % kW), y = static_cast<int>(random() % kH);
            putpixel(x, y, static_cast<int>(random() % 16) + page);
        }
    }
    for (int page : {0, 1, 0}) {
        setactivepage(page);
        for (int y = -2; y < kH + 2; ++y)
            for (int x = -2; x < kW + 2; ++x) ASSERT_EQ(getpixel(x, y), pc::library::getpixel_call(x, y)) << x << ", " << y;
        for (auto [x, y] : {std::pair{-65536, 0}, {0, 65536 + 5}, {INT16_MIN, INT16_MAX}, {65536 + 5, 5}})
            EXPECT_EQ(getpixel(x, y), 0u);
    }
    setactivepage(7);  // no such page: the drawing page stays
    EXPECT_EQ(getpixel(10, 10), pc::library::getpixel_call(10, 10));
    closegraph();
    EXPECT_EXIT(getpixel(10, 10), testing::ExitedWithCode(255), "Graphics not initialized");
    driver = 3;  // a driver that is not emulated leaves the screen closed
    initgraph(&driver, &mode, "");
    EXPECT_EXIT(getpixel(10, 10), testing::ExitedWithCode(255), "Graphics not initialized");
}

}  // namespace
