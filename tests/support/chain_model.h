// The chain toy's frame loop, as a model: link 0 pinned at the mouse, the last link at
// (300, 100), then the chain stepped and drawn. The one copy the unit tests, the soaks and
// the benchmarks step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "pages.h"
#include "retizek.h"

namespace test {

using Position = std::pair<int, int>;
using Pixels = std::vector<std::uint8_t>;

struct ChainModel {
    retizek guma{30, 10, 5.0f, 5.0f, 4.0f};
    std::vector<clanek> saved;
    pc::Pages page;

    // One frame's physics, the mouse at `mouse`.
    void move(Position mouse)
    {
        guma.stop(0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        guma.stop(-1, 300, 100);
        guma.prepocti();
        guma.posun();
        guma.gravitace(0.1f);
    }
    // The picture the toy shows: the links joined by lines, in alternating colours.
    Pixels draw()
    {
        page.clear(0);
        for (int i = 1; i < guma.pocet; ++i)
            page.line(0, pixel(guma.clanky[i - 1].poloha.x), pixel(guma.clanky[i - 1].poloha.y), pixel(guma.clanky[i].poloha.x),
                      pixel(guma.clanky[i].poloha.y), i % 2 ? 15 : 12);
        return Pixels(page.page(0), page.page(0) + pc::Pages::kPixels);
    }
    Pixels step(Position mouse)
    {
        move(mouse);
        return draw();
    }
    bool finite() const
    {
        return std::all_of(guma.clanky, guma.clanky + guma.pocet, [](const clanek& c) {
            return std::isfinite(c.poloha.x) && std::isfinite(c.poloha.y) && std::isfinite(c.rychlost.x) &&
                std::isfinite(c.rychlost.y);
        });
    }
    void save() { saved.assign(guma.clanky, guma.clanky + guma.pocet); }
    void restore() { std::copy(saved.begin(), saved.end(), guma.clanky); }
};

}  // namespace test
