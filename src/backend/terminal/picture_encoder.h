// The terminal's picture: the visual page as cells of two half-block pixels each, in 24-bit
// or 256 colours, and the bytes that bring a terminal from what it shows to the new picture.
// No file descriptor here: a picture and the palette go in, bytes come out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen.h"

namespace pc::terminal {

// Where the picture sits in the terminal.
struct Layout {
    int columns = 0, rows = 0;  // the terminal
    int left = 0, top = 0;  // the picture's first cell (0-based)
    int width = 0, height = 0;  // the picture in cells; each cell holds two pixel rows
    bool empty() const { return width <= 0 || height <= 0; }
};

// The most cells a picture uses: a pixel a column, a pixel row a half cell. A larger
// terminal shows the picture at this size, centred.
inline constexpr int kMaxPictureColumns = kScreenWidth;
inline constexpr int kMaxPictureRows = kScreenHeight / 2;

// The largest 4:3 picture that fits, centred, of at most kMaxPictureColumns x
// kMaxPictureRows cells. Cells are taken twice as tall as wide unless the terminal says its
// size in pixels (0 when it does not).
Layout lay_out(int columns, int rows, int width_pixels, int height_pixels);

// The screen pixel under the centre of a terminal cell (1-based, as mouse reports give it),
// clamped to the screen.
std::pair<int, int> pixel_at(const Layout& layout, int column, int row);

// 24-bit terminal colour of a 0..63 hardware colour, and the nearest of the 256-colour
// palette's cube and grey ramp.
std::uint32_t true_colour(Rgb6 c);
std::uint32_t palette_256(std::uint32_t rgb);

// The cell grid of one picture. Each half cell covers a block of pixels and shows one of
// the colours in it: the one found in the fewest blocks of the whole picture, so a single
// pixel of a rare colour (a net node, a link, a thin line) wins over the background.
// From one picture to the next only the rows of half cells whose pixels changed are looked
// at again, and only they are chosen again unless the order of the colours' counts changed.
class Downscaler {
public:
    void resize(const Layout& layout);  // and the last picture is forgotten
    // The colour index of each half cell (2 * height rows of width) of `pixels`.
    const std::vector<std::uint8_t>& run(const std::uint8_t* pixels);
    // Whether the last run may have chosen differently in the row of half cells `s`.
    bool chose_again(std::size_t s) const { return chosen_again_[s] != 0; }

private:
    struct Span {
        int first, end;  // pixels first..end-1; never empty, a terminal larger than the screen repeats pixels
    };
    static std::vector<Span> spans(int parts, int pixels);

    void add_line_by_spans(const std::uint8_t* line, std::uint16_t* row_masks) const;
    void add_line_by_words(const std::uint8_t* line, std::uint16_t* row_masks) const;
    void add_lines_by_words(const std::uint8_t* pixels, Span lines, std::uint16_t* row_masks) const;

    std::vector<Span> columns_, half_rows_;
    std::array<std::uint16_t, kScreenWidth> column_of_x_{};
    std::vector<std::uint16_t> masks_;  // colours present in each half cell
    std::array<int, kColours> blocks_{};  // the half cells each colour is present in
    std::array<int, kColours> order_{};  // each colour's place by blocks_ at the last choice
    std::vector<std::uint8_t> halves_;  // the colour chosen for each half cell
    std::vector<std::uint8_t> last_;  // the last picture, empty when there is none
    std::vector<std::uint8_t> line_changed_ = std::vector<std::uint8_t>(kScreenHeight);
    std::vector<std::uint8_t> chosen_again_;
    std::vector<std::uint16_t> before_;  // a row's masks before it is looked at again
    std::vector<std::uint32_t> changed_cells_;  // the half cells whose colours changed
};

// What a cell shows: the colours of its upper and lower half.
struct Cell {
    std::uint32_t top = 0, bottom = 0;
    bool operator==(const Cell&) const = default;
};
inline constexpr std::uint32_t kUnknownColour = 0xffffffff;
inline constexpr Cell kUnknownCell{kUnknownColour, kUnknownColour};

// Writes the escape sequences for changed cells, keeping track of the terminal's cursor
// and colours so that nothing is sent twice.
class CellWriter {
public:
    explicit CellWriter(bool true_colour) : true_colour_(true_colour) {}

    void start(std::string& out) { out_ = &out; }
    void forget() { *this = CellWriter(true_colour_); }  // after a clear, nothing is known
    void put(int row, int column, int last_column, Cell cell);
    // Rewrites the unchanged cells from the cursor up to `column` when that costs no more
    // than moving the cursor over them. `cells` is the row, from terminal column
    // `first_column` on.
    void skip_to(int row, int column, int last_column, const Cell* cells, int first_column);

private:
    // The bytes of a cell in the colours set now, or -1 when they do not serve.
    int plain_cost(Cell cell) const;
    void move_to(int row, int column);
    void set_colours(std::uint32_t fg, std::uint32_t bg);
    void append_colour(bool background, std::uint32_t colour);
    void append_number(unsigned n);

    std::string* out_ = nullptr;
    bool true_colour_;
    int row_ = -1, column_ = -1;
    std::uint32_t fg_ = kUnknownColour, bg_ = kUnknownColour;
};

// Turns pictures into the bytes that update the terminal, sending only the cells that
// differ from what the terminal shows.
class PictureEncoder {
public:
    explicit PictureEncoder(bool true_colour) : true_colour_(true_colour), writer_(true_colour) {}

    // A new terminal size, or a terminal just cleared: nothing on it is known any more.
    void resize(const Layout& layout);
    void forget();
    // Something else was written: where the cursor is and which colours are set is not known.
    void lose_cursor() { writer_.forget(); }
    const Layout& layout() const { return layout_; }

    // Appends to `out` the bytes of one frame (synchronised output, the changed cells);
    // returns false, appending nothing, when the terminal already shows this picture.
    bool encode(const Picture& picture, std::string& out);

private:
    bool true_colour_;
    Layout layout_;
    Downscaler downscaler_;
    CellWriter writer_;  // knows the cursor and colours from one frame to the next
    std::vector<Cell> shown_;  // what the terminal shows
    // The cells' colours of the last frame; while they stay, only rows chosen again can differ.
    std::array<std::uint32_t, kColours> last_colours_{};
    bool shown_known_ = false;  // every cell of shown_ was compared at the last frame
};

}  // namespace pc::terminal
