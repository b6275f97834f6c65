// The picture as sixel images: the first one whole, then only the rectangle that changed,
// widened to whole cells (a terminal may repaint whole cells under an image). Each band of
// six rows is filled with its commonest colour first, then the other colours are drawn
// over it, so most of a band costs a few bytes. Colours are given in percent, as the
// protocol has them: 0x55 and 0xAA fall between two percents, and 33 % and 67 % are the
// nearest (terminals show them as 0x54 and 0xAB or 0xAA).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pixel_picture.h"

namespace pc::terminal {

// An 8-bit channel in percent, the nearest.
int sixel_percent(std::uint32_t channel);

class SixelEncoder final : public PixelEncoder {
protected:
    void write(const PixelRect& rect, bool whole, const Palette& palette, std::string& out) override;
    PixelRect widen(const PixelRect& rect) const override;

private:
    void write_band(const PixelRect& rect, int top, int rows, std::string& out);
    void write_sixels(const std::uint8_t* sixels, int count, std::string& out);
    using Counts = std::array<std::array<int, kColours>, 4>;
    void add_pixels(const std::uint8_t* line, int x0, int x1, int r, Counts& counts);

    std::array<std::vector<std::uint8_t>, kColours> bits_;  // each colour's sixels in the band
    std::string body_;  // the bands, written before the palette they need
    unsigned used_ = 0;  // the colours in them
    int colour_ = -1;  // the colour register selected
};

}  // namespace pc::terminal
