// The terminal's picture in real pixels, for terminals that draw pixels sent by a program:
// where the picture sits, how its rows come from the page's, what changed from one picture
// to the next, and where a pointer over it lands on the page. The protocols' encoders
// (sixel_encoder, kitty_encoder) write the bytes; no file descriptor here either.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen.h"

namespace pc::terminal {

// The picture's shape: the 4:3 of the recordings, 640 x 480 with the page's rows repeated in
// a fixed pattern (row r shows page row r * 350 / 480), at `scale` times that; or the raw
// 640 x 350 where only that fits.
struct PixelLayout {
    int columns = 0, rows = 0;  // the terminal, in cells
    int cell_width = 0, cell_height = 0;  // a cell, in pixels
    int scale = 0;  // 0: raw 640 x 350; n: 640n x 480n
    int left = 0, top = 0;  // the picture's first cell (0-based)
    int width = 0, height = 0;  // the picture, in pixels
    bool empty() const { return width <= 0 || height <= 0; }
    // The page row shown on picture row `y`, and the page column on picture column `x`.
    int page_row(int y) const { return scale ? y / scale * kScreenHeight / 480 : y; }
    int page_column(int x) const { return scale ? x / scale : x; }
};

// The largest picture of those shapes that fits above the terminal's last line (which stays
// free, so that no picture ever scrolls the screen and the status line has its place),
// centred to whole cells; empty when not even 640 x 350 fits or the cell size is unknown. A
// picture is at most max_width x max_height where they are not 0 (the terminal's largest).
PixelLayout lay_out_pixels(int columns, int rows, int cell_width, int cell_height, int max_width = 0, int max_height = 0);

// The page pixel under the terminal pixel (x, y), counted from the top-left of the text area
// (0-based), clamped to the page, as the window maps its pointer: the pixel's centre scaled
// from the picture onto the page (within a row of the row drawn there, by the fixed pattern).
std::pair<int, int> page_pixel_at(const PixelLayout& layout, int x, int y);
// The page pixel under the centre of a cell (1-based, as mouse reports give it).
std::pair<int, int> page_pixel_at_cell(const PixelLayout& layout, int column, int row);

// A rectangle of picture pixels, x0..x1-1 by y0..y1-1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool operator==(const PixelRect&) const = default;
};

// The bytes with each picture in them (a sixel image, a kitty command) wrapped for tmux to
// pass on to the terminal it runs in (tmux with allow-passthrough on); the rest as it is.
std::string through_tmux(std::string_view bytes);

// A set of the page's rows.
using PageRows = std::bitset<kScreenHeight>;

// The colours as 8-bit 0xRRGGBB.
using Palette = std::array<std::uint32_t, kColours>;
Palette palette_of(const Picture& picture);

// What both pixel protocols share: the picture the terminal shows, the rectangle that
// changed since, and the picture's rows of colour indices for the encoders.
class PixelEncoder {
public:
    virtual ~PixelEncoder() = default;

    // A new terminal size: the old picture goes, the next frame places a new one.
    void resize(const PixelLayout& layout);
    // The terminal was cleared: nothing of the picture is on it any more.
    void forget();
    const PixelLayout& layout() const { return layout_; }

    // Appends to `out` the bytes of one frame (the cursor placed, the image or the changed
    // rectangle, in synchronised output); false, appending nothing, when the terminal shows
    // this picture already. The page rows not in `maybe_changed` are taken to be as they
    // were at the last call: only the others are compared.
    bool encode(const Picture& picture, std::string& out, const PageRows& maybe_changed = PageRows().set());
    // The bytes that take the picture away when the display closes (empty when leaving the
    // alternate screen does it).
    virtual std::string leave() const { return {}; }

protected:
    // Writes `rect` of the picture (the whole picture when `whole`, the first time or after a
    // resize or a clear); the picture's indices are in row(y).
    virtual void write(const PixelRect& rect, bool whole, const Palette& palette, std::string& out) = 0;
    // A rectangle an encoder must send whole, widened from the changed one.
    virtual PixelRect widen(const PixelRect& rect) const { return rect; }
    // The colour indices of picture row `y`, all `layout().width` of them, held until rows of
    // kHeldRows other page rows are asked for (a sixel band's six rows at a time).
    static constexpr int kHeldRows = 6;
    const std::uint8_t* row(int y);
    // Moves the cursor to cell (row, column), 0-based.
    static void move_to(std::string& out, int row, int column);

private:
    PixelRect take_changes(const Picture& picture, const PageRows& maybe_changed);

    PixelLayout layout_;
    std::vector<std::uint8_t> shown_;  // the page the terminal shows, empty when none
    Palette shown_palette_{};
    const std::uint8_t* page_ = nullptr;  // the page being written
    std::vector<std::uint8_t> rows_;  // picture rows, scaled, kHeldRows of them
    std::array<int, kHeldRows> rows_of_{-1, -1, -1, -1, -1, -1};  // the page row held in each
};

}  // namespace pc::terminal
