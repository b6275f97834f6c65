// Models of the chain toy's and the net toy's frames: given where the mouse driver puts the
// pointer, the picture the toy draws. Tests compare the toys' frames with them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame_files.h"
#include "pages.h"
#include "pole.h"
#include "retizek.h"

namespace test {

using Position = std::pair<int, int>;
using Pixels = std::vector<std::uint8_t>;

// The chain toy's frame: link 0 pinned at the mouse, the last link at (300, 100).
struct ChainModel {
    retizek guma{30, 10, 5.0f, 5.0f, 4.0f};
    std::vector<clanek> saved;
    pc::Pages page;

    Pixels step(Position mouse)
    {
        guma.stop(0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        guma.stop(-1, 300, 100);
        guma.prepocti();
        guma.posun();
        guma.gravitace(0.1f);
        page.clear(0);
        for (int i = 1; i < guma.pocet; ++i)
            page.line(0, pixel(guma.clanky[i - 1].poloha.x), pixel(guma.clanky[i - 1].poloha.y), pixel(guma.clanky[i].poloha.x),
                      pixel(guma.clanky[i].poloha.y), i % 2 ? 15 : 12);
        return Pixels(page.page(0), page.page(0) + pc::Pages::kPixels);
    }
    void save() { saved.assign(guma.clanky, guma.clanky + guma.pocet); }
    void restore() { std::copy(saved.begin(), saved.end(), guma.clanky); }
};

// The net toy's frame: corner (0, 0) pinned at the mouse, two corners at their pins.
struct NetModel {
    pole plocha{30, 10.0f, 2.0f, 4.0f, 3.0f};
    std::vector<bod> saved;
    pc::Pages page;

    Pixels step(Position mouse)
    {
        plocha.stop(0, 0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        plocha.stop(-1, -1, 300, 100);
        plocha.stop(0, -1, 100, 100);
        plocha.prepocti();
        plocha.posun();
        page.clear(0);
        for (int k = 0; k < 900; ++k) page.put(0, pixel(plocha.body[k].poloha.x), pixel(plocha.body[k].poloha.y), 15);
        return Pixels(page.page(0), page.page(0) + pc::Pages::kPixels);
    }
    void save() { saved.assign(plocha.body, plocha.body + 900); }
    void restore() { std::copy(saved.begin(), saved.end(), plocha.body); }
};

// Every frame must be the toy's frame for the mouse at one of `positions`, in their order,
// each for at least one frame: where the pointer moved, the driver's position followed, to
// the pixel.
template <class Model>
void expect_pointer_path(const std::vector<pc::FrameImage>& frames, const std::vector<Position>& positions)
{
    Model model;
    std::size_t at = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        bool matched = false;
        for (std::size_t c = at; c < positions.size() && c <= at + 1 && !matched; ++c) {
            model.save();
            if (model.step(positions[c]) == frames[k].pixels) {
                at = c;
                matched = true;
            } else {
                model.restore();
            }
        }
        ASSERT_TRUE(matched) << "frame " << k + 1 << " of " << frames.size() << " is the frame for neither ("
                             << positions[at].first << ", " << positions[at].second << ") nor the next position";
    }
    EXPECT_EQ(at, positions.size() - 1) << "the mouse never reached (" << positions.back().first << ", "
                                        << positions.back().second << "); it stayed at (" << positions[at].first << ", "
                                        << positions[at].second << ")";
}

}  // namespace test
