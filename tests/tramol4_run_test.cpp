// The terrain toy run headless from scripts. Every frame is compared with a model of the
// toy on the emulated clock: after the start-up frame (the landscape on page 1) and the
// first key, a frame pins the last link to the mouse, steps the chain, bounces it off the
// ground, and shows the landscape with one colour-15 pixel per link, nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "clock.h"
#include "headless_machine.h"
#include "krajina.h"
#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "terrain_model.h"
#include "toy_run.h"
#include "vga.h"
#include "zachrana.h"

namespace {

using Picture = std::vector<std::uint8_t>;
using Mouse = test::MousePath;

using test::landscape;

struct Model {
    std::vector<Picture> frames;
    int bounces = 0, restarts = 0;
    double top_speed = 0;
};

// The run: the first key at `start`, the second (or the script's end) at `end`.
Model model_run(pc::Micros start, pc::Micros end, const Mouse& mouse_at)
{
    Model model;
    model.frames.push_back(landscape());
    test::TerrainModel chain;
    for (pc::Micros t = std::max(pc::next_refresh_after(0), start); t < end; t = pc::next_refresh_after(t + 1000) + 10000)
        model.frames.push_back(chain.step(mouse_at(t)));
    model.bounces = chain.bounces;
    model.restarts = chain.restarts;
    model.top_speed = chain.top_speed;
    return model;
}

void expect_only_links_drawn(const test::ToyRun& run)
{
    for (std::size_t i = 0; i < run.frames.size(); ++i) ASSERT_LE(test::count_colour(run.frames[i], 15), 20) << "frame " << i + 1;
}

TEST(Tramol4Run, StartsWithTheLandscapeUnderAGreyPaletteWithRedLinks)
{
    const auto run = test::run_headless("tramol4", "0 key\n0 key\n");
    test::expect_frames(run, {landscape()});
    const auto& palette = run.frames[0].palette;
    for (int i = 0; i < 15; ++i) {
        const std::uint8_t grey = pc::to_8_bits(static_cast<std::uint8_t>(4 * i));
        EXPECT_EQ(palette[i], (std::array<std::uint8_t, 3>{grey, grey, grey})) << i;
    }
    EXPECT_EQ(palette[15], (std::array<std::uint8_t, 3>{pc::to_8_bits(60), 0, 0}));
}

TEST(Tramol4Run, ASecondKeyWaitingEndsTheRunWithoutAFrame)
{
    const auto run = test::run_headless("tramol4", "0 key\n0 key\n5000 end\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.frames.size(), 1u) << "only the start-up frame";
}

TEST(Tramol4Run, NothingMovesBeforeTheFirstKey)
{
    const std::string script = "100 mouse 300 100\n2000 key\n2300 key\n";
    const auto run = test::run_headless("tramol4", script);
    const auto model = model_run(2000000, 2300000, test::mouse_path(script));
    test::expect_frames(run, model.frames);
    ASSERT_EQ(run.frames.size(), 22u);
    // The first frame of the chain: the last link on the mouse, the others still in their
    // starting row.
    EXPECT_EQ(test::at(run.frames[1], 300, 100), 15);
    for (int k = 0; k < 19; ++k) EXPECT_EQ(test::at(run.frames[1], 20 + 10 * k, 20), 15) << k;
}

// With the mouse where it was placed the chain starts folded, both ends on (20, 20): the
// shared pixel is restored once, and no link leaves a trace.
TEST(Tramol4Run, FoldedStartSharesAPixelAndLeavesNoTrace)
{
    const auto run = test::run_headless("tramol4", "0 key\n1000 key\n");
    const auto model = model_run(0, 1000000, [](pc::Micros) { return std::pair{20, 20}; });
    test::expect_frames(run, model.frames);
    EXPECT_EQ(test::count_colour(run.frames[1], 15), 19);
    EXPECT_EQ(test::at(run.frames[1], 20, 20), 15);
    expect_only_links_drawn(run);
}

TEST(Tramol4Run, ChainDraggedOntoTheLandscapeBouncesOffIt)
{
    const std::string script = test::golden_run("tramol4_drag").script();  // golden_runs_test checks its hash
    const auto run = test::run_headless("tramol4", script);
    const auto model = model_run(0, 4500000, test::mouse_path(script));
    test::expect_frames(run, model.frames);
    EXPECT_GT(model.bounces, 0);
    EXPECT_EQ(model.restarts, 0);
    expect_only_links_drawn(run);
}

// The last link held deep in the ground and flung about: the rebound feeds the springs and
// the links fly far off the screen at thousands of pixels a frame; the frames stay exact.
TEST(Tramol4Run, ViolentDragIntoTheGroundStaysExact)
{
    const std::string script = test::golden_run("tramol4_violent").script();  // golden_runs_test checks its hash
    const auto run = test::run_headless("tramol4", script);
    const auto model = model_run(0, 8000000, test::mouse_path(script));
    test::expect_frames(run, model.frames);
    EXPECT_GT(model.bounces, 100);
    EXPECT_GT(model.top_speed, 1000.0);
    expect_only_links_drawn(run);
}

}  // namespace
