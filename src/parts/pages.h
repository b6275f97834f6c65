// The two 640 x 350 pages of 16-colour pixels and the drawing operations on them.
#pragma once

#include <array>
#include <cstdint>

#include "screen.h"

namespace pc {

// Pixel storage and drawing primitives on a page. Points off the screen read 0 and are not
// written; points are ints so that a coordinate beyond 16 bits stays off the screen.
class Pages {
public:
    static constexpr int kCount = 2;
    static constexpr int kPixels = kScreenWidth * kScreenHeight;

    static bool on_screen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

    const std::uint8_t* page(int n) const { return pixels_[n].data(); }
    std::uint8_t get(int n, int x, int y) const { return on_screen(x, y) ? pixels_[n][y * kScreenWidth + x] : 0; }
    void put(int n, int x, int y, std::uint8_t colour)
    {
        if (!on_screen(x, y)) return;
        pixels_[n][y * kScreenWidth + x] = colour & 15;
        blocks_[n][y][x / kBlock] = 1;  // plain stores: no load, so a run of puts never waits
        rows_[n][y] = 1;
    }
    // Clears only what was written since the last clear to the same colour.
    void clear(int n, std::uint8_t colour = 0);
    // An integer line with both end points drawn.
    void line(int n, int x0, int y0, int x1, int y1, std::uint8_t colour);
    // Fills the 4-connected region around the seed that holds no pixel of `border`.
    void flood_fill(int n, int x, int y, std::uint8_t border, std::uint8_t fill);

private:
    // Every pixel of page n holds base_[n] but in the blocks of kBlock pixels of a row marked
    // in blocks_[n], in the rows marked in rows_[n].
    static constexpr int kBlock = 32;
    static constexpr int kBlocks = kScreenWidth / kBlock;
    static constexpr int kBlockWords = (kBlocks + 7) / 8;  // a row's marks read 8 at a time
    static_assert(kScreenWidth % kBlock == 0);

    std::array<std::array<std::uint8_t, kPixels>, kCount> pixels_{};
    alignas(8) std::array<std::array<std::array<std::uint8_t, kBlockWords * 8>, kScreenHeight>, kCount> blocks_{};
    std::array<std::array<std::uint8_t, kScreenHeight>, kCount> rows_{};
    std::array<std::uint8_t, kCount> base_{};
};

}  // namespace pc
