/*
 * Computes where a 4:3 pixel picture sits in a terminal, maps pointer positions back to page
 * pixels, and turns each new picture into the bytes of a frame. PixelEncoder keeps a copy of the
 * page on screen in shown_; encode() compares the new page with it, passes the changed rectangle
 * through widen() to write(), and write() fetches scaled rows through row(). resize() must give a
 * usable layout before encode() produces anything. Emptying shown_, as resize() and forget() do,
 * makes the next frame a whole one.
 */
#include "pixel_picture.h"

#include <algorithm>
#include <cstring>

namespace pc::terminal {

namespace {

// Must agree with the 480 written into PixelLayout::page_row(), which spreads the page's rows over
// this height.
constexpr int kMonitorHeight = 480;  // the 4:3 of a monitor: 640 x 480

// Copies the eight pixels out because line + x need not be aligned for a 64-bit read; x + 7 must
// still be inside the line.
std::uint64_t word_at(const std::uint8_t* line, int x)
{
    std::uint64_t word;
    std::memcpy(&word, line + x, sizeof word);
    return word;
}
// The eight-pixel steps in take_changes() start at 0 and at kScreenWidth - 8, and stay inside the
// line only if the width is a multiple of eight.
static_assert(kScreenWidth % 8 == 0);

}  // namespace

PixelLayout lay_out_pixels(int columns, int rows, int cell_width, int cell_height, int max_width, int max_height)
{
    PixelLayout layout;
    layout.columns = columns;
    layout.rows = rows;
    layout.cell_width = cell_width;
    layout.cell_height = cell_height;
    // With a single row nothing is left above the last line. Width and height are still 0 here, so
    // the caller gets a layout that is empty().
    if (columns <= 0 || rows <= 1 || cell_width <= 0 || cell_height <= 0) return layout;
    // Above the last line only: a picture reaching into it would scroll the screen.
    const long room_width = static_cast<long>(columns) * cell_width, room_height = static_cast<long>(rows - 1) * cell_height;
    const long fit_width = max_width > 0 ? std::min<long>(room_width, max_width) : room_width;
    const long fit_height = max_height > 0 ? std::min<long>(room_height, max_height) : room_height;
    // The tighter direction decides. 200 x 60 cells of 10 x 20 leave 2000 x 1180, so min(3, 2)
    // gives scale 2 and a picture of 1280 x 960.
    const long scale = std::min(fit_width / kScreenWidth, fit_height / kMonitorHeight);
    if (scale >= 1) {
        layout.scale = static_cast<int>(std::min(scale, 16L));
        layout.width = kScreenWidth * layout.scale;
        layout.height = kMonitorHeight * layout.scale;
    } else if (fit_width >= kScreenWidth && fit_height >= kScreenHeight) {
        layout.width = kScreenWidth;
        layout.height = kScreenHeight;
    } else {
        return layout;
    }
    // Rounded down to whole cells, since the cursor can only be placed on a cell: (2000 - 1280) /
    // 2 / 10 is column 36, and (1180 - 960) / 2 / 20 is row 5.
    layout.left = static_cast<int>((room_width - layout.width) / 2 / cell_width);
    layout.top = static_cast<int>((room_height - layout.height) / 2 / cell_height);
    return layout;
}

// Needs a layout that is not empty, because it clamps to and divides by the picture's width and
// height.
std::pair<int, int> page_pixel_at(const PixelLayout& layout, int x, int y)
{
    const long px = std::clamp(x - layout.left * layout.cell_width, 0, layout.width - 1);
    const long py = std::clamp(y - layout.top * layout.cell_height, 0, layout.height - 1);
    // Doubling keeps the half pixel of the centre in whole numbers: in a picture 1280 wide, px 3
    // gives 7 * 640 / 2560 = 1.
    return {static_cast<int>((2 * px + 1) * kScreenWidth / (2 * layout.width)),
            static_cast<int>((2 * py + 1) * kScreenHeight / (2 * layout.height))};
}

std::pair<int, int> page_pixel_at_cell(const PixelLayout& layout, int column, int row)
{
    return page_pixel_at(layout, (column - 1) * layout.cell_width + layout.cell_width / 2,
                         (row - 1) * layout.cell_height + layout.cell_height / 2);
}

std::string through_tmux(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t at = 0; at < bytes.size();) {
        const bool picture = bytes[at] == '\x1b' && at + 1 < bytes.size() && (bytes[at + 1] == 'P' || bytes[at + 1] == '_');
        const std::size_t end = picture ? bytes.find("\x1b\\", at) : std::string_view::npos;
        // Ordinary bytes, and a picture whose end is not in these bytes, are copied one at a time
        // without a wrapper.
        if (end == std::string_view::npos) {
            out += bytes[at++];
            continue;
        }
        out += "\x1bPtmux;";
        // Runs through the picture's own terminator, whose Esc is doubled too, so that only the
        // one added after the loop ends the wrapper.
        for (std::size_t n = at; n < end + 2; ++n) {
            if (bytes[n] == '\x1b') out += '\x1b';  // every Esc inside doubled
            out += bytes[n];
        }
        out += "\x1b\\";
        at = end + 2;
    }
    return out;
}

Palette palette_of(const Picture& picture)
{
    Palette palette;
    for (int n = 0; n < kColours; ++n) {
        const Rgb6 c = picture.colours[n];
        palette[n] =
            static_cast<std::uint32_t>(to_8_bits(c.r)) << 16 | static_cast<std::uint32_t>(to_8_bits(c.g)) << 8 | to_8_bits(c.b);
    }
    return palette;
}

void PixelEncoder::resize(const PixelLayout& layout)
{
    layout_ = layout;
    // rows_of_ can keep its old entries here, since encode() resets them before each frame.
    rows_.assign(static_cast<std::size_t>(std::max(layout.width, 0)) * kHeldRows, 0);
    forget();
}

void PixelEncoder::forget() { shown_.clear(); }

// The bounding box of the page pixels that differ from those shown, as picture pixels; the
// rows that differ are taken in as shown.
PixelRect PixelEncoder::take_changes(const Picture& picture, const PageRows& maybe_changed)
{
    // Starts inside out, so that the first differing row sets all four bounds and no difference
    // leaves y1 <= y0.
    int y0 = kScreenHeight, y1 = 0, x0 = kScreenWidth, x1 = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!maybe_changed[static_cast<std::size_t>(y)]) continue;
        const std::uint8_t* now = picture.pixels + static_cast<std::size_t>(y) * kScreenWidth;
        std::uint8_t* was = shown_.data() + static_cast<std::size_t>(y) * kScreenWidth;
        // Past this test some pixel differs, which is what stops the four unbounded searches
        // below. If only pixel 13 differs, first goes 0, 8, 13 and last goes from 632 down to 8,
        // then 15, 13.
        if (std::memcmp(now, was, kScreenWidth) == 0) continue;
        // Eight pixels at a time from the left to the first change, and from the right.
        int first = 0;
        while (word_at(now, first) == word_at(was, first)) first += 8;
        int last = kScreenWidth - 8;
        while (word_at(now, last) == word_at(was, last)) last -= 8;
        while (now[first] == was[first]) ++first;
        last += 7;
        while (now[last] == was[last]) --last;
        y0 = std::min(y0, y);
        y1 = y + 1;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last + 1);
        // From here shown_ counts this row as displayed, so the returned rectangle has to be
        // written.
        std::memcpy(was, now, kScreenWidth);
    }
    if (y1 <= y0) return {};
    const int scale = std::max(layout_.scale, 1);
    PixelRect rect{x0 * scale, 0, x1 * scale, 0};
    // Picture rows showing page rows y0..y1-1: the pattern never goes back, so they are one run.
    int top = 0;
    while (layout_.page_row(top) < y0) ++top;
    // At scale 1, page row 0 fills picture rows 0 and 1, and page row 1 only row 2; a change in
    // page row 0 alone therefore gives top 0 and bottom 2.
    int bottom = top;
    while (bottom < layout_.height && layout_.page_row(bottom) < y1) ++bottom;
    rect.y0 = top;
    rect.y1 = bottom;
    return rect;
}

bool PixelEncoder::encode(const Picture& picture, std::string& out, const PageRows& maybe_changed)
{
    if (layout_.empty()) return false;
    const Palette palette = palette_of(picture);
    const bool whole = shown_.empty();
    PixelRect rect{0, 0, layout_.width, layout_.height};
    // A changed palette can alter pixels whose indices stayed the same, so it skips the comparison
    // and sends the full rectangle, though whole stays false.
    if (!whole && palette == shown_palette_) {
        rect = take_changes(picture, maybe_changed);
        if (rect.empty()) return false;
        rect = widen(rect);
    } else {
        shown_.assign(picture.pixels, picture.pixels + static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
    }
    // Borrowed from the caller for row() to read during write(), and cleared afterwards.
    page_ = picture.pixels;
    // The cache is keyed by page row number alone, so rows scaled for the previous frame would
    // otherwise pass for this one's.
    rows_of_.fill(-1);
    out += "\x1b[?2026h";
    write(rect, whole, palette, out);
    out += "\x1b[?2026l";
    page_ = nullptr;
    shown_palette_ = palette;
    return true;
}

const std::uint8_t* PixelEncoder::row(int y)
{
    const int page_row = layout_.page_row(y);
    const std::uint8_t* line = page_ + static_cast<std::size_t>(page_row) * kScreenWidth;
    // At scale 1 or raw the page's own line already has the picture's width, so no copy is made.
    if (layout_.scale <= 1) return line;
    // Consecutive page rows take different places, so a band's rows are all held at once.
    const auto slot = static_cast<std::size_t>(page_row % kHeldRows);
    std::uint8_t* held = &rows_[slot * static_cast<std::size_t>(layout_.width)];
    // Picture rows that share a page row reuse one scaled copy: at scale 2, rows 0 to 3 all show
    // page row 0.
    if (rows_of_[slot] != page_row) {
        rows_of_[slot] = page_row;
        const int scale = layout_.scale;
        for (int x = 0; x < kScreenWidth; ++x)
            std::memset(&held[static_cast<std::size_t>(x) * scale], line[x], static_cast<std::size_t>(scale));
    }
    return held;
}

void PixelEncoder::move_to(std::string& out, int row, int column)
{
    // The terminal counts rows and columns from 1.
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace pc::terminal
