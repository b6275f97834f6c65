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
    test::ChainModel soaked;
    test::soak_model("tramol", 1, frames_of<test::ChainModel>, [&](test::Position mouse) {
        soaked.move(mouse);
        return soaked.finite();
    });
}

TEST(Soak, NetModelStaysFinite)
{
    test::NetModel soaked;
    test::soak_model("tramol5", 5, frames_of<test::NetModel>, [&](test::Position mouse) {
        soaked.move(mouse);
        return soaked.finite();
    });
}

TEST(Soak, ChainToyEndsAtTheKeys) { test::soak_program("tramol", 1); }
TEST(Soak, NetToyEndsAtTheKeys) { test::soak_program("tramol5", 5); }

}  // namespace
