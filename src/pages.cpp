/*
 * Draws into the emulated pages and puts the toys' global graphics calls on top of that. A drawing
 * call takes the active page, pen position and colours from the machine's graphics state, has
 * Pages change the pixels, then reports the page through touched(), which marks the picture as
 * changed only if that page is on screen. The active and visual pages are set apart, so a toy can
 * draw a frame out of sight and then switch to it.
 */
#include "pages.h"

#include <cstdlib>
#include <vector>

#include "machine.h"

namespace pc {

void Pages::clear(int n, std::uint8_t colour) { pixels_[n].fill(colour & 15); }

void Pages::line(int n, int x0, int y0, int x1, int y1, std::uint8_t colour)
{
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1), dx is 3,
    // dy is -1 and the error starts at 2; the points drawn are (0,0), (1,0), (2,1) and (3,1).
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        put(n, x0, y0, colour);
        if (x0 == x1 && y0 == y1) return;
        // Taken once, before either step, because the first step changes the error the second test
        // would read. At (1,0) in the line above, error 1 gives 2, which passes both tests, so x
        // and y step together.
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
        // Another run may have filled this seed's pixel since it was pushed; such a seed is
        // dropped.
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

using pc::machine;

namespace {

bool fits_16_bits(int v) { return v >= INT16_MIN && v <= INT16_MAX; }
bool valid_page(int page) { return page >= 0 && page < pc::Pages::kCount; }

}  // namespace

void initgraph(std::int16_t* driver, std::int16_t* mode, const char* /*path: no driver file to load*/)
{
    machine().open_graphics(*driver, *mode);
}

void closegraph() { machine().close_graphics(); }

void setactivepage(int page)
{
    auto& m = machine().graphics();
    // A page number out of range leaves the active page as it was.
    if (valid_page(page)) m.active = page;
}

void setvisualpage(int page)
{
    machine().graphics();
    if (valid_page(page)) machine().show_page(page);
}

void cleardevice()
{
    auto& g = machine().graphics();
    machine().pages.clear(g.active, 0);
    g.x = g.y = 0;
    machine().touched(g.active);
}

void setcolor(int colour) { machine().state().colour = colour & 15; }

void moveto(int x, int y)
{
    auto& g = machine().state();
    g.x = x;
    g.y = y;
}

void lineto(int x, int y)
{
    auto& g = machine().graphics();
    // A line with an end beyond 16 bits is not drawn, which keeps the differences and the doubled
    // error within an int and the walk to at most 65536 points. The pen moves to the new point all
    // the same.
    if (fits_16_bits(g.x) && fits_16_bits(g.y) && fits_16_bits(x) && fits_16_bits(y)) {
        machine().pages.line(g.active, g.x, g.y, x, y, g.colour);
        machine().touched(g.active);
    }
    g.x = x;
    g.y = y;
}

void putpixel(int x, int y, int colour)
{
    auto& g = machine().graphics();
    machine().pages.put(g.active, x, y, static_cast<std::uint8_t>(colour));
    machine().touched(g.active);
}

unsigned getpixel(int x, int y) { return machine().pages.get(machine().graphics().active, x, y); }

int getmaxx() { return pc::kScreenWidth - 1; }
int getmaxy() { return pc::kScreenHeight - 1; }

void setfillstyle(int pattern, int colour)
{
    auto& g = machine().state();
    g.fill_pattern = pattern;
    g.fill_colour = colour & 15;
}

void floodfill(int x, int y, int border)
{
    auto& g = machine().graphics();
    // Pattern 0 fills with colour 0 whatever fill colour is set; any other pattern fills solid.
    const std::uint8_t fill = g.fill_pattern == 0 ? 0 : g.fill_colour;
    machine().pages.flood_fill(g.active, x, y, static_cast<std::uint8_t>(border), fill);
    machine().touched(g.active);
}
