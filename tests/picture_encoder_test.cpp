// The terminal's picture on its own: where it sits for any terminal size, the bytes a
// frame costs, and the changed rows against the plain picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "changing_pictures.h"
#include "picture_encoder.h"

namespace {

using test::Changes;
using test::Screen;

using pc::terminal::lay_out;
using pc::terminal::Layout;

// The cells a frame writes: each half-block or space character.
int cells_written(const std::string& bytes)
{
    int cells = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\x1b') {  // skip the escape sequence
            for (++at; at < bytes.size() && !(bytes[at] >= 0x40 && bytes[at] <= 0x7e && bytes[at] != '['); ++at) {}
            continue;
        }
        if (static_cast<unsigned char>(bytes[at]) == 0xe2) {  // one of the block characters, three bytes
            ++cells;
            at += 2;
        } else if (bytes[at] == ' ') {
            ++cells;
        }
    }
    return cells;
}

TEST(TerminalPicture, AStillPictureSendsNothingAndOnePixelSendsOneCell)
{
    for (bool true_colour : {true, false}) {
        pc::terminal::PictureEncoder encoder(true_colour);
        const auto layout = pc::terminal::lay_out(160, 60, 0, 0);
        ASSERT_FALSE(layout.empty());
        encoder.resize(layout);
        Screen screen;
        std::string first;
        ASSERT_TRUE(encoder.encode(screen.picture(), first));
        EXPECT_EQ(cells_written(first), layout.width * layout.height) << "the first frame fills the picture";
        std::string still;
        EXPECT_FALSE(encoder.encode(screen.picture(), still));
        EXPECT_EQ(still, "");

        screen.pixels[100 * pc::kScreenWidth + 320] = 15;
        std::string one;
        ASSERT_TRUE(encoder.encode(screen.picture(), one));
        EXPECT_EQ(cells_written(one), 1) << one;
        EXPECT_LT(one.size(), 64u);

        screen.colours[0] = pc::Rgb6{10, 20, 30};  // a new background colour: every cell again
        std::string recoloured;
        ASSERT_TRUE(encoder.encode(screen.picture(), recoloured));
        EXPECT_EQ(cells_written(recoloured), layout.width * layout.height);

        encoder.forget();  // the terminal was cleared
        std::string again;
        ASSERT_TRUE(encoder.encode(screen.picture(), again));
        EXPECT_EQ(cells_written(again), layout.width * layout.height);
    }
}

// The plain terminal picture: each half cell's block of pixels as first written (the n-th of
// `parts` spans n * pixels / parts up to the next, never empty; across, where the cells are
// no more than the pixels, pixel x is in cell x * width / 640), every colour counted in the
// blocks it is in, and each half cell the colour in it found in the fewest, of two as few the
// lower index; and the frames written cell by cell from those over everything.
std::vector<std::uint8_t> plain_halves(const Screen& screen, const pc::terminal::Layout& layout)
{
    auto span = [](int n, int parts, int pixels) {
        const int first = std::min(n * pixels / parts, pixels - 1);
        return std::pair{first, std::clamp((n + 1) * pixels / parts, first + 1, pixels)};
    };
    const int width = layout.width, halves = 2 * layout.height;
    std::vector<unsigned> masks(static_cast<std::size_t>(width) * halves, 0);
    for (int s = 0; s < halves; ++s) {
        const auto [y0, y1] = span(s, halves, pc::kScreenHeight);
        for (int y = y0; y < y1; ++y) {
            auto add = [&](int c, int x) {
                masks[static_cast<std::size_t>(s) * width + c] |= 1u << (screen.pixels[y * pc::kScreenWidth + x] & 15);
            };
            if (width <= pc::kScreenWidth) {
                for (int x = 0; x < pc::kScreenWidth; ++x) add(x * width / pc::kScreenWidth, x);
            } else {
                for (int c = 0; c < width; ++c)
                    for (int x = span(c, width, pc::kScreenWidth).first; x < span(c, width, pc::kScreenWidth).second; ++x)
                        add(c, x);
            }
        }
    }
    std::array<int, pc::kColours> blocks{};
    for (unsigned mask : masks)
        for (int colour = 0; colour < pc::kColours; ++colour) blocks[colour] += (mask >> colour) & 1;
    std::vector<std::uint8_t> out;
    for (unsigned mask : masks) {
        int best = -1;
        for (int colour = 0; colour < pc::kColours; ++colour)
            if ((mask >> colour) & 1 && (best < 0 || blocks[colour] < blocks[best])) best = colour;
        out.push_back(static_cast<std::uint8_t>(best));
    }
    return out;
}

struct PlainEncoder {
    explicit PlainEncoder(bool true_colour) : true_colour(true_colour), writer(true_colour) {}
    bool true_colour;
    pc::terminal::Layout layout;
    pc::terminal::CellWriter writer;
    std::vector<pc::terminal::Cell> shown;

    void forget()
    {
        shown.assign(static_cast<std::size_t>(layout.width) * layout.height, pc::terminal::kUnknownCell);
        writer.forget();
    }
    bool encode(const Screen& screen, const std::vector<std::uint8_t>& halves, std::string& out)
    {
        std::array<std::uint32_t, pc::kColours> colours;
        for (int n = 0; n < pc::kColours; ++n) {
            const std::uint32_t rgb = pc::terminal::true_colour(screen.colours[n]);
            colours[n] = true_colour ? rgb : pc::terminal::palette_256(rgb);
        }
        const std::size_t start = out.size();
        out += "\x1b[?2026h";
        const std::size_t empty_size = out.size();
        writer.start(out);
        for (int row = 0; row < layout.height; ++row)
            for (int column = 0; column < layout.width; ++column) {
                const std::size_t upper = static_cast<std::size_t>(2 * row) * layout.width + column;
                const pc::terminal::Cell cell{colours[halves[upper]], colours[halves[upper + layout.width]]};
                pc::terminal::Cell& was = shown[static_cast<std::size_t>(row) * layout.width + column];
                if (cell == was) continue;
                was = cell;
                const int terminal_row = layout.top + row, last_column = layout.columns - 1;
                writer.skip_to(terminal_row, layout.left + column, last_column,
                               &shown[static_cast<std::size_t>(row) * layout.width], layout.left);
                writer.put(terminal_row, layout.left + column, last_column, cell);
            }
        if (out.size() == empty_size) {
            out.resize(start);
            return false;
        }
        out += "\x1b[?2026l";
        return true;
    }
};

// Pictures changing in every way, in terminals of many sizes (narrower and wider than the
// screen): each frame's half cells are the plain ones and its bytes those the plain frames
// give, also after the terminal was cleared or the cursor lost.
TEST(TerminalPicture, OnlyTheChangedRowsAreLookedAtAgainAndTheBytesStayTheSame)
{
    for (auto [columns, rows] : {std::pair{160, 60}, {80, 24}, {300, 100}, {700, 250}, {7, 3}}) {
        for (bool true_colour : {true, false}) {
            SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows) + (true_colour ? " 24-bit" : " 256 colours"));
            const auto layout = pc::terminal::lay_out(columns, rows, 0, 0);
            pc::terminal::Downscaler downscaler;
            downscaler.resize(layout);
            pc::terminal::PictureEncoder encoder(true_colour);
            encoder.resize(layout);
            PlainEncoder plain(true_colour);
            plain.layout = layout;
            plain.forget();
            Screen screen;
            Changes changes(static_cast<unsigned>(columns * 7 + rows));
            for (int step = 0; step < 30; ++step) {
                if (step > 0) changes.next(screen);
                const auto halves = plain_halves(screen, layout);
                ASSERT_EQ(downscaler.run(screen.pixels.data()), halves) << "step " << step;
                if (step % 13 == 12) {
                    encoder.forget();
                    plain.forget();
                } else if (step % 7 == 6) {
                    encoder.lose_cursor();
                    plain.writer.forget();
                }
                std::string bytes, plain_bytes;
                EXPECT_EQ(encoder.encode(screen.picture(), bytes), plain.encode(screen, halves, plain_bytes)) << "step " << step;
                ASSERT_EQ(bytes, plain_bytes) << "step " << step;
            }
        }
    }
}

TEST(TerminalPicture, TheLayoutKeepsTheShapeAndMouseCellsMapToTheirPixels)
{
    const auto layout = pc::terminal::lay_out(160, 60, 0, 0);  // cells twice as tall as wide
    EXPECT_EQ(layout.width, 160);
    EXPECT_EQ(layout.height, 60);
    const auto wide = pc::terminal::lay_out(300, 60, 0, 0);
    EXPECT_EQ(wide.width, 160);
    EXPECT_EQ(wide.left, 70);
    EXPECT_EQ(pc::terminal::pixel_at(layout, 1, 1), (std::pair{2, 2}));
    EXPECT_EQ(pc::terminal::pixel_at(layout, 160, 60), (std::pair{638, 347}));
    EXPECT_EQ(pc::terminal::pixel_at(wide, 1, 1), (std::pair{0, 2})) << "left of the picture: clamped";
    EXPECT_TRUE(pc::terminal::lay_out(0, 0, 0, 0).empty());
}

TEST(TerminalLayout, LargestCentredPictureOfNoMoreCellsThanThePageFills)
{
    struct Case {
        int columns, rows, width_pixels, height_pixels;
        int width, height;
    } cases[] = {
        {160, 60, 0, 0, 160, 60},  // cells twice as tall as wide: 4:3 is 8 columns to 3 rows
        {80, 24, 0, 0, 64, 24},
        {1, 1, 0, 0, 1, 1},
        {2, 1000, 0, 0, 2, 1},
        {640, 240, 0, 0, 466, 175},  // at most 175 rows: one pixel row a half cell
        {10000, 10000, 0, 0, 466, 175},
        {65535, 65535, 0, 0, 466, 175},
        {10000, 10000, 10000, 40000, 640, 120},  // cells four times as tall: at most 640 columns
        {65535, 65535, 65535, 1, 116, 174},  // flat cells, taken as half as tall as wide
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
        for (int x = 0; x < pc::kScreenWidth; ++x)
            pixels[y * pc::kScreenWidth + x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
    std::array<pc::Rgb6, pc::kColours> colours{};
    for (int n = 0; n < pc::kColours; ++n)
        colours[n] = pc::Rgb6{static_cast<std::uint8_t>(n * 4), 63, static_cast<std::uint8_t>(63 - n)};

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
    EXPECT_EQ(pc::terminal::pixel_at(layout, layout.left + 1, layout.top + 1), (std::pair{0, 1}))
        << "the centre of the first cell";
    EXPECT_EQ(pc::terminal::pixel_at(layout, layout.left + layout.width, layout.top + layout.height), (std::pair{639, 349}));
}

}  // namespace
