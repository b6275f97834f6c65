#include "picture_encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pc::terminal {

// The largest 4:3 picture that fits, centred. Cells are taken twice as tall as wide
// unless the terminal says what size they are. However large the terminal, the picture
// has no more cells than the page has detail for, so its cost stays bounded.
Layout lay_out(int columns, int rows, int width_pixels, int height_pixels)
{
    Layout layout;
    layout.columns = columns;
    layout.rows = rows;
    if (layout.columns <= 0 || layout.rows <= 0) return layout;
    double cell_aspect = 2.0;  // height / width
    if (width_pixels > 0 && height_pixels > 0) {
        cell_aspect = (static_cast<double>(height_pixels) / layout.rows) / (static_cast<double>(width_pixels) / layout.columns);
        cell_aspect = std::clamp(cell_aspect, 0.5, 4.0);
    }
    const int fit_columns = std::min(layout.columns, kMaxPictureColumns);
    const int fit_rows = std::min(layout.rows, kMaxPictureRows);
    const double columns_per_row = 4.0 / 3.0 * cell_aspect;
    layout.width = std::min(fit_columns, static_cast<int>(fit_rows * columns_per_row + 1e-9));
    layout.height = std::clamp(static_cast<int>(layout.width / columns_per_row + 0.5), 1, fit_rows);
    layout.left = (layout.columns - layout.width) / 2;
    layout.top = (layout.rows - layout.height) / 2;
    return layout;
}

std::pair<int, int> pixel_at(const Layout& layout, int column, int row)
{
    // Cell centres, mapped onto the picture.
    const int x = ((column - 1 - layout.left) * 2 + 1) * kScreenWidth / (2 * layout.width);
    const int y = ((row - 1 - layout.top) * 2 + 1) * kScreenHeight / (2 * layout.height);
    return {std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, kScreenHeight - 1)};
}

std::vector<Downscaler::Span> Downscaler::spans(int parts, int pixels)
{
    std::vector<Span> out(static_cast<size_t>(parts));
    for (int n = 0; n < parts; ++n) {
        const int first = std::min(n * pixels / parts, pixels - 1);
        out[n] = Span{first, std::clamp((n + 1) * pixels / parts, first + 1, pixels)};
    }
    return out;
}

void Downscaler::resize(const Layout& layout)
{
    columns_ = spans(layout.width, kScreenWidth);
    half_rows_ = spans(layout.height * 2, kScreenHeight);
    for (int x = 0; x < kScreenWidth; ++x) column_of_x_[x] = static_cast<std::uint16_t>(x * layout.width / kScreenWidth);
    masks_.assign(columns_.size() * half_rows_.size(), 0);
    halves_.assign(masks_.size(), 0);
    chosen_again_.assign(half_rows_.size(), 1);
    blocks_.fill(0);
    last_.clear();
}

void Downscaler::add_line_by_spans(const std::uint8_t* line, std::uint16_t* row_masks) const
{
    for (size_t c = 0; c < columns_.size(); ++c) {
        unsigned mask = 0;
        for (int x = columns_[c].first; x < columns_[c].end; ++x) mask |= 1u << (line[x] & 15);
        row_masks[c] |= static_cast<std::uint16_t>(mask);
    }
}

// Eight pixels at a time: most runs of eight are one colour (the background).
void Downscaler::add_line_by_words(const std::uint8_t* line, std::uint16_t* row_masks) const
{
    static_assert(kScreenWidth % 8 == 0);
    for (int x = 0; x < kScreenWidth; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, line + x, sizeof word);
        if (word == (word & 0xff) * 0x0101010101010101ull) {
            const auto bit = static_cast<std::uint16_t>(1u << (word & 15));
            for (int c = column_of_x_[x]; c <= column_of_x_[x + 7]; ++c) row_masks[c] |= bit;
        } else {
            for (int k = x; k < x + 8; ++k) row_masks[column_of_x_[k]] |= static_cast<std::uint16_t>(1u << (line[k] & 15));
        }
    }
}

// The lines of a half cell row together: where all of them hold one colour over eight
// pixels (most of a picture), that colour is noted once for the cells there.
void Downscaler::add_lines_by_words(const std::uint8_t* pixels, Span lines, std::uint16_t* row_masks) const
{
    static_assert(kScreenWidth % 8 == 0);
    const std::uint8_t* top = pixels + static_cast<size_t>(lines.first) * kScreenWidth;
    for (int x = 0; x < kScreenWidth; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, top + x, sizeof word);
        bool one_colour = word == (word & 0xff) * 0x0101010101010101ull;
        for (int y = lines.first + 1; one_colour && y < lines.end; ++y) {
            std::uint64_t below;
            std::memcpy(&below, pixels + static_cast<size_t>(y) * kScreenWidth + x, sizeof below);
            one_colour = below == word;
        }
        if (one_colour) {
            const auto bit = static_cast<std::uint16_t>(1u << (word & 15));
            for (int c = column_of_x_[x]; c <= column_of_x_[x + 7]; ++c) row_masks[c] |= bit;
            continue;
        }
        for (int y = lines.first; y < lines.end; ++y) {
            const std::uint8_t* line = pixels + static_cast<size_t>(y) * kScreenWidth;
            for (int k = x; k < x + 8; ++k) row_masks[column_of_x_[k]] |= static_cast<std::uint16_t>(1u << (line[k] & 15));
        }
    }
}

const std::vector<std::uint8_t>& Downscaler::run(const std::uint8_t* pixels)
{
    const size_t width = columns_.size();
    const bool fresh = last_.empty();
    if (fresh) {
        last_.assign(pixels, pixels + static_cast<size_t>(kScreenWidth) * kScreenHeight);
    } else {
        for (int y = 0; y < kScreenHeight; ++y) {
            std::uint8_t* kept = &last_[static_cast<size_t>(y) * kScreenWidth];
            const std::uint8_t* line = pixels + static_cast<size_t>(y) * kScreenWidth;
            line_changed_[y] = std::memcmp(kept, line, kScreenWidth) != 0;
            if (line_changed_[y]) std::memcpy(kept, line, kScreenWidth);
        }
    }
    // The rows of half cells over changed lines again; the counts follow the cells whose
    // colours changed.
    changed_cells_.clear();
    before_.resize(width);
    for (size_t s = 0; s < half_rows_.size(); ++s) {
        const Span lines = half_rows_[s];
        bool changed = fresh;
        for (int y = lines.first; !changed && y < lines.end; ++y) changed = line_changed_[y] != 0;
        chosen_again_[s] = 0;
        if (!changed) continue;
        std::uint16_t* row_masks = &masks_[s * width];
        std::copy_n(row_masks, width, before_.begin());
        std::fill(row_masks, row_masks + width, 0);
        if (width <= kScreenWidth) {
            add_lines_by_words(pixels, lines, row_masks);
        } else {
            for (int y = lines.first; y < lines.end; ++y)
                add_line_by_spans(pixels + static_cast<size_t>(y) * kScreenWidth, row_masks);
        }
        for (size_t c = 0; c < width; ++c) {
            if (row_masks[c] == before_[c]) continue;
            for (unsigned bits = before_[c]; bits; bits &= bits - 1) --blocks_[std::countr_zero(bits)];
            for (unsigned bits = row_masks[c]; bits; bits &= bits - 1) ++blocks_[std::countr_zero(bits)];
            changed_cells_.push_back(static_cast<std::uint32_t>(s * width + c));
            chosen_again_[s] = 1;
        }
    }
    // The colours in the order a half cell prefers them: in fewer blocks first, and of two
    // in as many the lower index. A half cell with the same colours in it keeps its choice
    // unless two of them changed places in the order.
    std::array<int, kColours> order{};
    for (int a = 0; a < kColours; ++a)
        for (int b = 0; b < kColours; ++b) order[a] += blocks_[b] < blocks_[a] || (blocks_[b] == blocks_[a] && b < a);
    auto choose = [&](size_t n) {
        unsigned bits = masks_[n];
        int best = std::countr_zero(bits);
        for (bits &= bits - 1; bits; bits &= bits - 1) {
            const int colour = std::countr_zero(bits);
            if (order[colour] < order[best]) best = colour;
        }
        halves_[n] = static_cast<std::uint8_t>(best);
    };
    unsigned moved = 0;  // colours that changed places with another
    for (int a = 0; a < kColours; ++a)
        for (int b = a + 1; b < kColours; ++b)
            if ((order[a] < order[b]) != (order_[a] < order_[b])) moved |= 1u << a | 1u << b;
    if (fresh) {
        for (size_t n = 0; n < masks_.size(); ++n) choose(n);
        std::fill(chosen_again_.begin(), chosen_again_.end(), 1);
    } else {
        for (std::uint32_t n : changed_cells_) choose(n);
        if (moved)
            for (size_t n = 0; n < masks_.size(); ++n)
                if (const unsigned both = masks_[n] & moved; both & (both - 1)) {  // two or more of them
                    choose(n);
                    chosen_again_[n / width] = 1;
                }
    }
    order_ = order;
    return halves_;
}

// 24-bit terminal colour of a 0..63 hardware colour.
std::uint32_t true_colour(Rgb6 c)
{
    return static_cast<std::uint32_t>(to_8_bits(c.r)) << 16 | static_cast<std::uint32_t>(to_8_bits(c.g)) << 8 | to_8_bits(c.b);
}

// The nearest of the 6x6x6 cube and the grey ramp of the 256-colour palette.
std::uint32_t palette_256(std::uint32_t rgb)
{
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
    auto nearest_level = [](int v) {
        int best = 0;
        for (int n = 1; n < 6; ++n)
            if (std::abs(kLevels[n] - v) < std::abs(kLevels[best] - v)) best = n;
        return best;
    };
    auto distance = [&](int rr, int gg, int bb) { return (rr - r) * (rr - r) + (gg - g) * (gg - g) + (bb - b) * (bb - b); };
    const int cr = nearest_level(r), cg = nearest_level(g), cb = nearest_level(b);
    const int cube_distance = distance(kLevels[cr], kLevels[cg], kLevels[cb]);
    const int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int grey = 8 + 10 * grey_step;
    if (distance(grey, grey, grey) < cube_distance) return static_cast<std::uint32_t>(232 + grey_step);
    return static_cast<std::uint32_t>(16 + 36 * cr + 6 * cg + cb);
}

void CellWriter::put(int row, int column, int last_column, Cell cell)
{
    move_to(row, column);
    static constexpr std::string_view kUpperHalf = "\u2580", kLowerHalf = "\u2584", kFull = "\u2588";
    std::string& out = *out_;
    if (cell.top == cell.bottom) {
        if (bg_ == cell.top)
            out += ' ';
        else if (fg_ == cell.top)
            out += kFull;
        else {
            set_colours(fg_, cell.top);
            out += ' ';
        }
    } else {
        // Upper half in the foreground, or lower half: whichever keeps more of the colours set.
        const int upper_changes = (fg_ != cell.top) + (bg_ != cell.bottom);
        const int lower_changes = (fg_ != cell.bottom) + (bg_ != cell.top);
        if (lower_changes < upper_changes) {
            if (lower_changes) set_colours(cell.bottom, cell.top);
            out += kLowerHalf;
        } else {
            if (upper_changes) set_colours(cell.top, cell.bottom);
            out += kUpperHalf;
        }
    }
    column_ = column == last_column ? -1 : column + 1;  // at the right edge the cursor is not trusted
}

int CellWriter::plain_cost(Cell cell) const
{
    if (cell.top == cell.bottom) return bg_ == cell.top ? 1 : fg_ == cell.top ? 3 : -1;
    return (fg_ == cell.top && bg_ == cell.bottom) || (fg_ == cell.bottom && bg_ == cell.top) ? 3 : -1;
}

void CellWriter::skip_to(int row, int column, int last_column, const Cell* cells, int first_column)
{
    if (row != row_ || column_ < 0 || column <= column_ || column - column_ > 4) return;
    const int move_cost = column - column_ == 1 ? 3 : 4;
    int cost = 0;
    for (int c = column_; c < column; ++c) {
        const int one = plain_cost(cells[c - first_column]);
        if (one < 0) return;
        cost += one;
    }
    if (cost > move_cost) return;
    for (int c = column_; c < column; ++c) put(row, c, last_column, cells[c - first_column]);
}

void CellWriter::move_to(int row, int column)
{
    if (row == row_ && column == column_) return;
    std::string& out = *out_;
    if (row == row_ && column_ >= 0 && column > column_) {
        out += "\x1b[";
        if (column - column_ > 1) append_number(static_cast<unsigned>(column - column_));
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(static_cast<unsigned>(row + 1));
        out += ';';
        append_number(static_cast<unsigned>(column + 1));
        out += 'H';
    }
    row_ = row;
    column_ = column;
}

void CellWriter::set_colours(std::uint32_t fg, std::uint32_t bg)
{
    const bool new_fg = fg != fg_, new_bg = bg != bg_;
    assert(new_fg || new_bg);
    *out_ += "\x1b[";
    if (new_fg) append_colour(false, fg);
    if (new_fg && new_bg) *out_ += ';';
    if (new_bg) append_colour(true, bg);
    *out_ += 'm';
    fg_ = fg;
    bg_ = bg;
}

void CellWriter::append_colour(bool background, std::uint32_t colour)
{
    *out_ += background ? "48;" : "38;";
    if (!true_colour_) {
        *out_ += "5;";
        append_number(colour);
        return;
    }
    *out_ += "2;";
    append_number(colour >> 16 & 255);
    *out_ += ';';
    append_number(colour >> 8 & 255);
    *out_ += ';';
    append_number(colour & 255);
}

void CellWriter::append_number(unsigned n)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (length) *out_ += digits[--length];
}

void PictureEncoder::resize(const Layout& layout)
{
    layout_ = layout;
    downscaler_.resize(layout_);
    forget();
}

void PictureEncoder::forget()
{
    shown_.assign(static_cast<std::size_t>(layout_.width) * layout_.height, kUnknownCell);
    shown_known_ = false;
    writer_.forget();
}

bool PictureEncoder::encode(const Picture& picture, std::string& out)
{
    if (layout_.empty()) return false;
    const std::vector<std::uint8_t>& halves = downscaler_.run(picture.pixels);
    std::array<std::uint32_t, kColours> colours;
    for (int n = 0; n < kColours; ++n) {
        const std::uint32_t rgb = true_colour(picture.colours[n]);
        colours[n] = true_colour_ ? rgb : palette_256(rgb);
    }
    // With the colours as they were, a row whose half cells were not chosen again shows
    // what the terminal shows already.
    const bool every_row = !shown_known_ || colours != last_colours_;
    last_colours_ = colours;
    shown_known_ = true;

    const std::size_t start = out.size();
    out += "\x1b[?2026h";
    const std::size_t empty_size = out.size();
    writer_.start(out);
    const int width = layout_.width;
    for (int row = 0; row < layout_.height; ++row) {
        if (!every_row && !downscaler_.chose_again(static_cast<std::size_t>(2 * row)) &&
            !downscaler_.chose_again(static_cast<std::size_t>(2 * row + 1)))
            continue;
        Cell* shown_row = &shown_[static_cast<std::size_t>(row) * width];
        for (int column = 0; column < width; ++column) {
            const std::size_t upper = static_cast<std::size_t>(2 * row) * width + column;
            const Cell cell{colours[halves[upper]], colours[halves[upper + width]]};
            if (cell == shown_row[column]) continue;
            shown_row[column] = cell;
            const int terminal_row = layout_.top + row, last_column = layout_.columns - 1;
            writer_.skip_to(terminal_row, layout_.left + column, last_column, shown_row, layout_.left);
            writer_.put(terminal_row, layout_.left + column, last_column, cell);
        }
    }
    if (out.size() == empty_size) {  // nothing changed on screen: nothing is sent
        out.resize(start);
        return false;
    }
    out += "\x1b[?2026l";
    return true;
}

}  // namespace pc::terminal
