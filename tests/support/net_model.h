// The net toy's frame loop, as a model: corner (0, 0) pinned at the mouse, two corners at
// their pins, then the net stepped and drawn a pixel a node. The one copy the unit tests,
// the soaks and the benchmarks step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "pages.h"
#include "pole.h"

namespace test {

using Position = std::pair<int, int>;
using Pixels = std::vector<std::uint8_t>;

// One frame of the toy's physics for any net: corner (0, 0) at the mouse, corners (29, 29)
// and (0, 29) at their pins, then the step (the lanes' or, `straight`, the straight one) and
// the move.
inline void step_net_frame(pole& net, Position mouse, bool straight = false)
{
    net.stop(0, 0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
    net.stop(-1, -1, 300, 100);
    net.stop(0, -1, 100, 100);
    if (straight)
        net.prepocti_reference();
    else
        net.prepocti();
    net.posun();
}

struct NetModel {
    pole plocha{30, 10.0f, 2.0f, 4.0f, 3.0f};
    std::vector<bod> saved;
    pc::Pages page;

    // One frame's physics, the mouse at `mouse`; `straight` steps with the straight step the
    // lanes are checked against.
    void move(Position mouse, bool straight = false) { step_net_frame(plocha, mouse, straight); }
    Pixels draw()
    {
        page.clear(0);
        for (int k = 0; k < 900; ++k) page.put(0, pixel(plocha.body[k].poloha.x), pixel(plocha.body[k].poloha.y), 15);
        return Pixels(page.page(0), page.page(0) + pc::Pages::kPixels);
    }
    Pixels step(Position mouse)
    {
        move(mouse);
        return draw();
    }
    bool finite() const
    {
        return std::all_of(plocha.body, plocha.body + 900, [](const bod& b) {
            return std::isfinite(b.poloha.x) && std::isfinite(b.poloha.y) && std::isfinite(b.rychlost.x) &&
                std::isfinite(b.rychlost.y);
        });
    }
    void save() { saved.assign(plocha.body, plocha.body + 900); }
    void restore() { std::copy(saved.begin(), saved.end(), plocha.body); }
};

}  // namespace test
