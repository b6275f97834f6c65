// The terminal's picture without a terminal: where the picture sits for any terminal size,
// and the bytes one frame costs, which stay bounded however large the terminal is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <vector>

#include "picture_encoder.h"

namespace {

using pc::terminal::Layout;
using pc::terminal::lay_out;

TEST(TerminalLayout, LargestCentredPictureOfNoMoreCellsThanThePageFills)
{
    struct Case {
        int columns, rows, width_pixels, height_pixels;
        int width, height;
    } cases[] = {
        {160, 60, 0, 0, 160, 60},        // cells twice as tall as wide: 4:3 is 8 columns to 3 rows
        {80, 24, 0, 0, 64, 24},
        {1, 1, 0, 0, 1, 1},
        {2, 1000, 0, 0, 2, 1},
        {640, 240, 0, 0, 466, 175},      // at most 175 rows: one pixel row a half cell
        {10000, 10000, 0, 0, 466, 175},
        {65535, 65535, 0, 0, 466, 175},
        {10000, 10000, 10000, 40000, 640, 120},  // cells four times as tall: at most 640 columns
        {65535, 65535, 65535, 1, 116, 174},      // flat cells, taken as half as tall as wide
        {0, 50, 0, 0, 0, 0},
        {50, -3, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Layout layout = lay_out(c.columns, c.rows, c.width_pixels, c.height_pixels);
        const std::string what = std::to_string(c.columns) + " x " + std::to_string(c.rows);
        EXPECT_EQ(layout.width, c.width) << what;
        EXPECT_EQ(layout.height, c.height) << what;
        EXPECT_LE(layout.width, pc::terminal::kMaxPictureColumns) << what;
        EXPECT_LE(layout.height, pc::terminal::kMaxPictureRows) << what;
        if (layout.empty()) continue;
        EXPECT_EQ(layout.left, (c.columns - c.width) / 2) << what;
        EXPECT_EQ(layout.top, (c.rows - c.height) / 2) << what;
    }
}

// A 10000 x 10000 terminal: the frame draws a 466 x 175 picture in the middle and nothing
// else, and the mouse maps onto the picture from anywhere on the terminal.
TEST(TerminalLayout, AHugeTerminalCostsWhatTheLargestPictureCosts)
{
    const Layout layout = lay_out(10000, 10000, 0, 0);
    ASSERT_EQ(layout.width, 466);
    ASSERT_EQ(layout.height, 175);
    std::vector<std::uint8_t> pixels(pc::kScreenWidth * pc::kScreenHeight);
    for (int y = 0; y < pc::kScreenHeight; ++y)
        for (int x = 0; x < pc::kScreenWidth; ++x) pixels[y * pc::kScreenWidth + x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
    std::array<pc::Rgb6, pc::kColours> colours{};
    for (int n = 0; n < pc::kColours; ++n) colours[n] = pc::Rgb6{static_cast<std::uint8_t>(n * 4), 63, static_cast<std::uint8_t>(63 - n)};

    for (bool true_colour : {true, false}) {
        pc::terminal::PictureEncoder encoder(true_colour);
        encoder.resize(layout);
        std::string frame;
        ASSERT_TRUE(encoder.encode(pc::Picture{pixels.data(), colours.data()}, frame));
        // Every cell at most once: a cursor move, two colours and a character.
        EXPECT_LT(frame.size(), static_cast<std::size_t>(466 * 175 * 50));
        const std::regex move("\x1b\\[([0-9]+);([0-9]+)H");
        int moves = 0;
        for (auto it = std::sregex_iterator(frame.begin(), frame.end(), move); it != std::sregex_iterator(); ++it, ++moves) {
            const int row = std::stoi((*it)[1]), column = std::stoi((*it)[2]);
            ASSERT_GE(row, layout.top + 1);
            ASSERT_LE(row, layout.top + layout.height);
            ASSERT_GE(column, layout.left + 1);
            ASSERT_LE(column, layout.left + layout.width);
        }
        EXPECT_GE(moves, layout.height) << "each row of the picture is reached";
        std::string again;
        EXPECT_FALSE(encoder.encode(pc::Picture{pixels.data(), colours.data()}, again)) << "the terminal shows it already";
        EXPECT_TRUE(again.empty());
    }

    EXPECT_EQ(pc::terminal::pixel_at(layout, 1, 1), (std::pair{0, 0}));
    EXPECT_EQ(pc::terminal::pixel_at(layout, 10000, 10000), (std::pair{639, 349}));
    EXPECT_EQ(pc::terminal::pixel_at(layout, layout.left + 1, layout.top + 1), (std::pair{0, 1})) << "the centre of the first cell";
    EXPECT_EQ(pc::terminal::pixel_at(layout, layout.left + layout.width, layout.top + layout.height), (std::pair{639, 349}));
}

}  // namespace
