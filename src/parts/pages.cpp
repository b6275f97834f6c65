#include "pages.h"

#include <cstdlib>
#include <vector>


namespace pc {

void Pages::clear(int n, std::uint8_t colour) { pixels_[n].fill(colour & 15); }

void Pages::line(int n, int x0, int y0, int x1, int y1, std::uint8_t colour)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        put(n, x0, y0, colour);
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
