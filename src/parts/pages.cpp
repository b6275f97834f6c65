#include "pages.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc {

void Pages::clear(int n, std::uint8_t colour)
{
    colour &= 15;
    if (colour != base_[n]) {
        pixels_[n].fill(colour);
        base_[n] = colour;
        for (auto& row : blocks_[n]) row.fill(0);
        rows_[n].fill(0);
        return;
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!rows_[n][y]) continue;
        rows_[n][y] = 0;
        std::uint8_t* row = &pixels_[n][y * kScreenWidth];
        std::uint8_t* marks = blocks_[n][y].data();
        for (int w = 0; w < kBlockWords; ++w) {
            std::uint64_t eight;
            std::memcpy(&eight, marks + w * 8, 8);
            if (eight == 0) continue;
            std::memset(marks + w * 8, 0, 8);
            for (; eight; eight &= eight - 1)  // a mark is a byte of 1: its lowest bit
                std::memset(row + (w * 8 + std::countr_zero(eight) / 8) * kBlock, colour, kBlock);
        }
    }
}

namespace {

// An integer line stepping x, y or both as the error says (both tests read the error
// before either step). Where x moves at least as far as y, every step moves x, and only
// the step of y depends on the error (the other way round where y moves further); the
// loops below are that, the dependent step chosen without a branch (a step as likely as
// not is what makes the compiler select rather than jump). The pen draws the point it is
// at, plot(x, y), and follows each step, moved(step x, step y), each step -1, 0 or 1.
template <class Pen>
void step_line(int x0, int y0, int x1, int y1, Pen& pen)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    if (dx >= -dy) {
        for (;;) {
            pen.plot(x0, y0);
            if (x0 == x1) return;
            const bool step_y = __builtin_expect_with_probability(2 * error <= dx, 1, 0.5);
            error = step_y ? error + dy + dx : error + dy;
            y0 = step_y ? y0 + sy : y0;
            x0 += sx;
            pen.moved(sx, step_y ? sy : 0);
        }
    }
    for (;;) {
        pen.plot(x0, y0);
        if (y0 == y1) return;
        const bool step_x = __builtin_expect_with_probability(2 * error >= dy, 1, 0.5);
        error = step_x ? error + dy + dx : error + dx;
        x0 = step_x ? x0 + sx : x0;
        y0 += sy;
        pen.moved(step_x ? sx : 0, sy);
    }
}

}  // namespace

void Pages::line(int n, int x0, int y0, int x1, int y1, std::uint8_t colour)
{
    colour &= 15;
    // The rows between the end points are marked once; each pixel marks its block.
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), kScreenHeight - 1);
    if (top <= bottom) std::memset(&rows_[n][top], 1, static_cast<std::size_t>(bottom - top + 1));
    // A line never leaves the rectangle of its end points: with both on the screen, so is
    // every point of it, and none needs looking at. Its pen then steps the addresses of its
    // pixel and of its block's mark with each step, rather than working them out from x and
    // y: the multiply of a row's address would wait on each step of y.
    struct OnScreenPen {
        std::uint8_t* pixel;
        std::uint8_t* marks;  // the row's block marks
        std::uint8_t colour;
        void plot(int x, int /*y*/) const
        {
            *pixel = colour;
            marks[static_cast<unsigned>(x) / kBlock] = 1;
        }
        void moved(int sx, int sy)
        {
            pixel += sx + sy * kScreenWidth;
            marks += sy * static_cast<std::ptrdiff_t>(sizeof blocks_[0][0]);
        }
    };
    struct ClippedPen {  // each point as put() draws it: off the screen, left out
        Pages& pages;
        int n;
        std::uint8_t colour;
        void plot(int x, int y) const { pages.put(n, x, y, colour); }
        void moved(int, int) {}
    };
    if (on_screen(x0, y0) && on_screen(x1, y1)) {
        OnScreenPen pen{&pixels_[n][static_cast<std::size_t>(y0 * kScreenWidth + x0)],
                        blocks_[n][static_cast<unsigned>(y0)].data(), colour};
        step_line(x0, y0, x1, y1, pen);
    } else {
        ClippedPen pen{*this, n, colour};
        step_line(x0, y0, x1, y1, pen);
    }
}

void Pages::flood_fill(int n, int x, int y, std::uint8_t border, std::uint8_t fill)
{
    border &= 15;
    if (!on_screen(x, y) || get(n, x, y) == border) return;
    // Scanline fill with an explicit stack; `seen` keeps it finite when the fill colour
    // differs from the border colour.
    std::vector<bool> seen(kPixels, false);
    auto open = [&](int px, int py) { return on_screen(px, py) && !seen[py * kScreenWidth + px] && get(n, px, py) != border; };
    std::vector<std::pair<int, int>> stack{{x, y}};
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        if (!open(sx, sy)) continue;
        int left = sx, right = sx;
        while (open(left - 1, sy)) --left;
        while (open(right + 1, sy)) ++right;
        for (int px = left; px <= right; ++px) {
            seen[sy * kScreenWidth + px] = true;
            put(n, px, sy, fill);
        }
        for (int py : {sy - 1, sy + 1}) {
            bool run = false;  // push one seed per run of open pixels
            for (int px = left; px <= right; ++px) {
                const bool here = open(px, py);
                if (here && !run) stack.emplace_back(px, py);
                run = here;
            }
        }
    }
}

}  // namespace pc
