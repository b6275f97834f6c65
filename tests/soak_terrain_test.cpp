// The terrain toy soaked in wild input (soak.h). Held deep in the ground and flung about,
// its chain can run away until a value is no longer finite; the toy's own rule starts it
// over (zachran), and after every frame every value must be finite again. The figures say
// how often it started over.
#include <algorithm>

#include "soak.h"
#include "terrain_model.h"

namespace {

using test::landscape;

TEST(Soak, TerrainModelStaysFiniteOrStartsOver)
{
    landscape();
    test::TerrainModel soaked;
    test::soak_model(
        "tramol4", 4,
        [](const std::vector<test::Position>& mouse) {
            test::TerrainModel model;
            std::vector<std::vector<std::uint8_t>> frames{landscape()};  // the start-up frame
            for (const auto& at : mouse) frames.push_back(model.step(at));
            return frames;
        },
        [&](test::Position mouse) {
            soaked.move(mouse);
            return soaked.finite();
        },
        [&] { return std::to_string(soaked.restarts) + " restarts"; });
}

TEST(Soak, TerrainToyEndsAtTheKeys) { test::soak_program("tramol4", 4); }

}  // namespace
