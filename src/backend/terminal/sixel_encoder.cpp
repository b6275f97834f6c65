#include "sixel_encoder.h"

#include <algorithm>
#include <cstring>

namespace pc::terminal {

namespace {

constexpr char kSixelBase = '?';  // a sixel is this plus its six bits, top row lowest

bool all_zero(const std::uint8_t* eight)
{
    std::uint64_t word;
    std::memcpy(&word, eight, sizeof word);
    return word == 0;
}

void append_run(std::string& out, char sixel, int count)
{
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

}  // namespace

int sixel_percent(std::uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

PixelRect SixelEncoder::widen(const PixelRect& rect) const
{
    const PixelLayout& l = layout();
    return PixelRect{rect.x0 - rect.x0 % l.cell_width, rect.y0 - rect.y0 % l.cell_height,
                     std::min(l.width, (rect.x1 + l.cell_width - 1) / l.cell_width * l.cell_width),
                     std::min(l.height, (rect.y1 + l.cell_height - 1) / l.cell_height * l.cell_height)};
}

void SixelEncoder::write(const PixelRect& rect, bool, const Palette& palette, std::string& out)
{
    const PixelLayout& l = layout();
    for (auto& bits : bits_) bits.assign(static_cast<std::size_t>(rect.width()) + 8, 0);
    body_.clear();
    used_ = 0;
    colour_ = -1;
    for (int top = rect.y0; top < rect.y1; top += 6) {
        if (top > rect.y0) body_ += '-';
        write_band(rect, top, std::min(6, rect.y1 - top), body_);
    }
    move_to(out, l.top + rect.y0 / l.cell_height, l.left + rect.x0 / l.cell_width);
    // Square pixels, pixels not drawn left as they are, and the image's size.
    out += "\x1bP9;1q\"1;1;" + std::to_string(rect.width()) + ";" + std::to_string(rect.height());
    // The colours in the rectangle, and only those, get their registers.
    for (int c = 0; c < kColours; ++c) {
        if (!(used_ >> c & 1)) continue;
        out += '#' + std::to_string(c) + ";2;" + std::to_string(sixel_percent(palette[c] >> 16 & 255)) + ";" +
            std::to_string(sixel_percent(palette[c] >> 8 & 255)) + ";" + std::to_string(sixel_percent(palette[c] & 255));
    }
    out += body_;
    out += "\x1b\\";
}

void SixelEncoder::write_band(const PixelRect& rect, int top, int rows, std::string& out)
{
    const int width = rect.width();
    // Counted in four sets by column, so that a run of one colour does not wait on one count.
    Counts counts{};
    std::array<const std::uint8_t*, kHeldRows> lines{};  // a band: six rows, all held at once
    for (int r = 0; r < rows; ++r) lines[static_cast<std::size_t>(r)] = row(top + r) + rect.x0;
    const auto band = static_cast<std::uint8_t>((1u << rows) - 1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Eight columns of one colour down the whole band at a time: most of a picture.
        std::uint64_t eight;
        std::memcpy(&eight, lines[0] + x, sizeof eight);
        eight &= 0x0f0f0f0f0f0f0f0full;
        bool uniform = eight == (eight & 15) * 0x0101010101010101ull;
        for (int r = 1; uniform && r < rows; ++r) {
            std::uint64_t below;
            std::memcpy(&below, lines[static_cast<std::size_t>(r)] + x, sizeof below);
            uniform = (below & 0x0f0f0f0f0f0f0f0full) == eight;
        }
        if (uniform) {
            std::uint8_t* bits = &bits_[eight & 15][static_cast<std::size_t>(x)];
            std::uint64_t now;
            std::memcpy(&now, bits, sizeof now);
            now |= band * 0x0101010101010101ull;
            std::memcpy(bits, &now, sizeof now);
            counts[0][eight & 15] += 8 * rows;
            continue;
        }
        for (int r = 0; r < rows; ++r) add_pixels(lines[static_cast<std::size_t>(r)], x, x + 8, r, counts);
    }
    for (int r = 0; r < rows; ++r) add_pixels(lines[static_cast<std::size_t>(r)], x, width, r, counts);
    std::array<int, kColours> count{};
    for (const auto& set : counts)
        for (int c = 0; c < kColours; ++c) count[c] += set[c];
    for (int c = 0; c < kColours; ++c)
        if (count[c]) used_ |= 1u << c;
    // The commonest colour covers the whole band; the others are drawn over it. Starting
    // with the colour selected last saves naming it again.
    int fill = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    if (colour_ >= 0 && count[colour_] == count[fill]) fill = colour_;
    if (fill != colour_) out += '#' + std::to_string(fill);
    colour_ = fill;
    append_run(out, static_cast<char>(kSixelBase + ((1 << rows) - 1)), width);
    for (int c = 0; c < kColours; ++c) {
        if (c == fill || !count[c]) continue;
        std::vector<std::uint8_t>& bits = bits_[c];
        int end = width;
        while (!bits[end - 1]) --end;
        out += "$#" + std::to_string(c);
        colour_ = c;
        write_sixels(bits.data(), end, out);
    }
    for (int c = 0; c < kColours; ++c)
        if (count[c]) std::fill(bits_[c].begin(), bits_[c].end(), 0);
}

// Pixels x0..x1-1 of a band's row `r` into their colours' sixels.
void SixelEncoder::add_pixels(const std::uint8_t* line, int x0, int x1, int r, Counts& counts)
{
    const auto bit = static_cast<std::uint8_t>(1u << r);
    for (int x = x0; x < x1; ++x) {
        const int c = line[x] & 15;
        bits_[c][static_cast<std::size_t>(x)] |= bit;
        ++counts[x & 3][c];
    }
}

void SixelEncoder::write_sixels(const std::uint8_t* sixels, int count, std::string& out)
{
    for (int x = 0; x < count;) {
        int end = x + 1;
        if (sixels[x] == 0)  // the gaps between a colour's pixels, eight at a time
            while (end + 8 <= count && all_zero(sixels + end)) end += 8;
        while (end < count && sixels[end] == sixels[x]) ++end;
        append_run(out, static_cast<char>(kSixelBase + sixels[x]), end - x);
        x = end;
    }
}

}  // namespace pc::terminal
