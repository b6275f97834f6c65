// The terrain toy run headless from scripts. Every frame is compared with a model of the
// toy on the emulated clock: after the start-up frame (the landscape on page 1) and the
// first key, a frame pins the last link to the mouse, steps the chain, bounces it off the
// ground, and shows the landscape with one colour-15 pixel per link, nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "clock.h"
#include "krajina.h"
#include "headless_machine.h"
#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "terrain_page.h"
#include "toy_run.h"
#include "vga.h"
#include "zachrana.h"

namespace {

using Picture = std::vector<std::uint8_t>;
using Mouse = test::MousePath;

using test::landscape;

struct Model {
    std::vector<Picture> frames;
    int bounces = 0;   // links whose velocity the ground changed, over all frames
    int restarts = 0;  // frames in which the chain started over
    double top_speed = 0;  // the fastest link, pixels a frame
};

// The run: the first key at `start`, the second (or the script's end) at `end`.
Model model_run(pc::Micros start, pc::Micros end, const Mouse& mouse_at)
{
    Model model;
    model.frames.push_back(landscape());
    retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
    bodvektor links[20] = {};
    for (pc::Micros t = std::max(pc::next_refresh_after(0), start); t < end; t = pc::next_refresh_after(t + 1000) + 10000) {
        const auto [x, y] = mouse_at(t);
        guma.stop(-1, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        guma.prepocti();
        guma.gravitace(0.1f);
        model.restarts += zachran(guma);
        for (int i = 0; i < 20; ++i) {
            const clanek& c = guma.clanky[i];
            links[i] = bodvektor{c.poloha.x, c.poloha.y, c.rychlost.x, c.rychlost.y, 0};
        }
        prostredi(links, 20);
        Picture frame = landscape();
        for (int i = 0; i < 20; ++i) {
            clanek& c = guma.clanky[i];
            model.bounces += c.rychlost.x != links[i].vx || c.rychlost.y != links[i].vy;
            c.rychlost = vektor{links[i].vx, links[i].vy};
            model.top_speed = std::max(model.top_speed, std::hypot(static_cast<double>(c.rychlost.x), c.rychlost.y));
            const int px = pixel(links[i].x), py = pixel(links[i].y);
            if (pc::Pages::on_screen(px, py)) frame[py * pc::kScreenWidth + px] = 15;
        }
        guma.posun();
        model.restarts += zachran(guma);
        model.frames.push_back(std::move(frame));
    }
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
    const std::string script =
        "0 key\n"
        "300 mouse 150 100\n"
        "1500 mouse 300 150\n"
        "3000 mouse 450 120\n"
        "4500 key\n";
    const auto run = test::run_headless("tramol4", script);
    const auto model = model_run(0, 4500000, test::mouse_path(script));
    test::expect_frames(run, model.frames);
    EXPECT_GT(model.bounces, 0);
    EXPECT_EQ(model.restarts, 0);
    expect_only_links_drawn(run);
    test::expect_golden("tramol4_drag.txt", run.frames);
}

// The last link held deep in the ground and flung about: the rebound feeds the springs and
// the links fly far off the screen at thousands of pixels a frame; the frames stay exact.
TEST(Tramol4Run, ViolentDragIntoTheGroundStaysExact)
{
    std::string script = "0 key\n500 mouse 300 330\n";
    std::srand(3);
    for (int ms = 6000; ms < 8000; ms += 7 + std::rand() % 60) {
        const int x = std::rand() % 840 - 100, y = 250 + std::rand() % 200;
        script += std::to_string(ms) + " mouse " + std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    script += "8000 key\n";
    const auto run = test::run_headless("tramol4", script);
    const auto model = model_run(0, 8000000, test::mouse_path(script));
    test::expect_frames(run, model.frames);
    EXPECT_GT(model.bounces, 100);
    EXPECT_GT(model.top_speed, 1000.0);
    expect_only_links_drawn(run);
    test::expect_golden("tramol4_violent.txt", run.frames);
}

}  // namespace
