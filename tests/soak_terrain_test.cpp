// The terrain toy soaked in wild input (soak.h). Held deep in the ground and flung about,
// its chain can run away until a value is no longer finite; the toy's own rule starts it
// over (zachran), and after every frame every value must be finite again. The figures say
// how often it started over.
#include <algorithm>

#include "krajina.h"
#include "headless_machine.h"
#include "prostredi.h"
#include "retizek.h"
#include "soak.h"
#include "telesa.h"
#include "terrain_page.h"
#include "vga.h"
#include "zachrana.h"

namespace {

using test::landscape;

// The toy's frame: the last link on the mouse, the chain bounced off the ground, each link
// a pixel of colour 15 over the landscape.
struct TerrainModel {
    retizek guma{20, 10, 5.0f, 4.0f, 4.0f};
    int restarts = 0;

    std::vector<std::uint8_t> step(test::Position mouse, bool draw)
    {
        guma.stop(-1, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        guma.prepocti();
        guma.gravitace(0.1f);
        restarts += zachran(guma);
        bodvektor links[20];
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        std::vector<std::uint8_t> frame;
        if (draw) frame = landscape();
        for (int i = 0; i < 20; ++i) {
            guma.clanky[i].rychlost = vektor{links[i].vx, links[i].vy};
            const int px = pixel(links[i].x), py = pixel(links[i].y);
            if (draw && pc::Pages::on_screen(px, py)) frame[py * pc::kScreenWidth + px] = 15;
        }
        guma.posun();
        restarts += zachran(guma);
        return frame;
    }
};

TEST(Soak, TerrainModelStaysFiniteOrStartsOver)
{
    landscape();
    TerrainModel soaked;
    test::soak_model(
        "tramol4", 4,
        [](const std::vector<test::Position>& mouse) {
            TerrainModel model;
            std::vector<std::vector<std::uint8_t>> frames{landscape()};  // the start-up frame
            for (const auto& at : mouse) frames.push_back(model.step(at, true));
            return frames;
        },
        [&](test::Position mouse) {
            soaked.step(mouse, false);
            return std::all_of(soaked.guma.clanky, soaked.guma.clanky + soaked.guma.pocet,
                               [](const clanek& c) { return test::finite(c.poloha) && test::finite(c.rychlost); });
        },
        [&] { return std::to_string(soaked.restarts) + " restarts"; });
}

TEST(Soak, TerrainToyEndsAtTheKeys) { test::soak_program("tramol4", 4); }

}  // namespace
