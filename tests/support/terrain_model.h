// The terrain toy's frame loop, as a model: the last link pinned at the mouse, the chain
// stepped, bounced off the ground (and started over should its motion run past what floats
// hold), and drawn as one colour-15 pixel a link over the landscape. The one copy the unit
// tests, the soaks and the benchmarks step. (The terrain and net toys each have a record
// named `bod`: this header and net_model.h do not meet in one program.)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "pages.h"
#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "terrain_page.h"
#include "zachrana.h"

namespace test {

using Position = std::pair<int, int>;
using Pixels = std::vector<std::uint8_t>;

struct TerrainModel {
    retizek guma{20, 10, 5.0f, 4.0f, 4.0f};
    bodvektor links[20] = {};
    int bounces = 0;  // links whose velocity the ground changed, over all frames
    int restarts = 0;  // frames in which the chain started over
    double top_speed = 0;  // the fastest link, pixels a frame

    // One frame's physics, the mouse at `mouse`; the landscape must be on the drawing page
    // (landscape()).
    void move(Position mouse)
    {
        guma.stop(-1, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        guma.prepocti();
        guma.gravitace(0.1f);
        restarts += zachran(guma);
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        for (int i = 0; i < 20; ++i) {
            clanek& c = guma.clanky[i];
            bounces += c.rychlost.x != links[i].vx || c.rychlost.y != links[i].vy;
            c.rychlost = vektor{links[i].vx, links[i].vy};
            top_speed = std::max(top_speed, std::hypot(static_cast<double>(c.rychlost.x), c.rychlost.y));
        }
        guma.posun();
        restarts += zachran(guma);
    }
    // The picture of the frame just moved: each link where the ground left it.
    Pixels draw() const
    {
        Pixels frame = landscape();
        for (const auto& link : links) {
            const int px = pixel(link.x), py = pixel(link.y);
            if (pc::Pages::on_screen(px, py)) frame[py * pc::kScreenWidth + px] = 15;
        }
        return frame;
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
};

}  // namespace test
