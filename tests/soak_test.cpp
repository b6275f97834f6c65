// The chain and net toys soaked in wild input (soak.h). Neither has a rule that mends a
// value no longer finite: the pinned ends and the damping keep every value finite, and the
// soak checks it after every frame.
#include <algorithm>

#include "pole.h"
#include "retizek.h"
#include "soak.h"
#include "toy_models.h"

namespace {

template <class Model>
std::vector<std::vector<std::uint8_t>> frames_of(const std::vector<test::Position>& mouse)
{
    Model model;
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& at : mouse) frames.push_back(model.step(at));
    return frames;
}

TEST(Soak, ChainModelStaysFinite)
{
    retizek guma(30, 10, 5.0f, 5.0f, 4.0f);
    test::soak_model("tramol", 1, frames_of<test::ChainModel>, [&](test::Position mouse) {
        guma.stop(0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        guma.stop(-1, 300, 100);
        guma.prepocti();
        guma.posun();
        guma.gravitace(0.1f);
        return std::all_of(guma.clanky, guma.clanky + guma.pocet,
                           [](const clanek& c) { return test::finite(c.poloha) && test::finite(c.rychlost); });
    });
}

TEST(Soak, NetModelStaysFinite)
{
    pole plocha(30, 10.0f, 2.0f, 4.0f, 3.0f);
    test::soak_model("tramol5", 5, frames_of<test::NetModel>, [&](test::Position mouse) {
        plocha.stop(0, 0, static_cast<std::int16_t>(mouse.first), static_cast<std::int16_t>(mouse.second));
        plocha.stop(-1, -1, 300, 100);
        plocha.stop(0, -1, 100, 100);
        plocha.prepocti();
        plocha.posun();
        return std::all_of(plocha.body, plocha.body + 900, [](const bod& b) { return test::finite(b.poloha) && test::finite(b.rychlost); });
    });
}

TEST(Soak, ChainToyEndsAtTheKeys) { test::soak_program("tramol", 1); }
TEST(Soak, NetToyEndsAtTheKeys) { test::soak_program("tramol5", 5); }

}  // namespace
