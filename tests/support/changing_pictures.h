// Pictures for the displays' tests: a screen's pixels and colours, and a seeded stream of
// changes like the toys' and worse, which the fast picture paths are checked against.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "palette.h"
#include "screen.h"

namespace test {

struct Screen {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pc::kScreenWidth * pc::kScreenHeight, 0);
    std::array<pc::Rgb6, pc::kColours> colours = pc::Palette().shown_colours();
    pc::Picture picture() const { return pc::Picture{pixels.data(), colours.data()}; }
};

// Pictures changing as the toys change them, and worse: dots moving a pixel or two (a net),
// lines (a chain), blocks of a colour, single pixels at the edges; now and then a new
// picture of short runs, a new colour, or no change at all.
class Changes {
public:
    explicit Changes(unsigned seed) : random_(seed)
    {
        for (int n = 0; n < 300; ++n) dots_.emplace_back(pick(0, pc::kScreenWidth - 1), pick(0, pc::kScreenHeight - 1));
    }
    void next(Screen& screen)
    {
        auto put = [&](int x, int y, int colour) {
            if (x >= 0 && x < pc::kScreenWidth && y >= 0 && y < pc::kScreenHeight)
                screen.pixels[y * pc::kScreenWidth + x] = static_cast<std::uint8_t>(colour);
        };
        const int kind = pick(0, 19);
        if (kind < 8) {
            for (auto& [x, y] : dots_) {
                put(x, y, 0);
                x = std::clamp(x + pick(-2, 2), 0, pc::kScreenWidth - 1);
                y = std::clamp(y + pick(-2, 2), 0, pc::kScreenHeight - 1);
            }
            for (auto [x, y] : dots_) put(x, y, 15);
        } else if (kind < 11) {
            for (int n = 0; n < 8; ++n) {
                int x0 = pick(0, 639), y0 = pick(0, 349);
                const int x1 = pick(0, 639), y1 = pick(0, 349), colour = pick(1, 14);
                const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
                for (int k = 0; k <= steps; ++k)
                    put(x0 + (x1 - x0) * k / std::max(steps, 1), y0 + (y1 - y0) * k / std::max(steps, 1), colour);
            }
        } else if (kind < 13) {
            const int x = pick(0, 600), y = pick(0, 330), w = pick(1, 200), h = pick(1, 100), colour = pick(0, 15);
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; ++xx) put(xx, yy, colour);
        } else if (kind < 15) {
            const int colour = pick(1, 15);
            for (auto [x, y] : {std::pair{0, 0},
                                {639, 0},
                                {0, 349},
                                {639, 349},
                                {pick(0, 639), 0},
                                {pick(0, 639), 349},
                                {0, pick(0, 349)},
                                {639, pick(0, 349)},
                                {7, 100},
                                {8, 101},
                                {631, 200},
                                {632, 201}})
                put(x, y, colour);
        } else if (kind == 15) {
            for (std::size_t at = 0; at < screen.pixels.size();) {
                const auto run = static_cast<std::size_t>(pick(1, 6));
                const auto colour = static_cast<std::uint8_t>(pick(0, 15));
                for (std::size_t k = 0; k < run && at < screen.pixels.size(); ++k) screen.pixels[at++] = colour;
            }
        } else if (kind == 16) {
            screen.colours[static_cast<std::size_t>(pick(0, 15))] =
                pc::Rgb6{static_cast<std::uint8_t>(pick(0, 63)), static_cast<std::uint8_t>(pick(0, 63)),
                         static_cast<std::uint8_t>(pick(0, 63))};
        }
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::mt19937 random_;
    std::vector<std::pair<int, int>> dots_;
};

}  // namespace test
