// The net toy run headless from scripts. Every frame is compared with a model of the toy's
// frame loop on the emulated clock: a frame reads the mouse, pins three corners, steps the
// net, draws it and shows it, which waits for the next refresh.
#include <gtest/gtest.h>

#include "clock.h"
#include "pole.h"
#include "toy_models.h"
#include "toy_run.h"

namespace {

using test::expect_frames;
using Mouse = test::MousePath;

std::vector<test::Pixels> model_frames(pc::Micros end, const Mouse& mouse_at)
{
    test::NetModel model;
    std::vector<test::Pixels> frames;
    for (pc::Micros t = 0; t < end; t = pc::next_refresh_after(t)) frames.push_back(model.step(mouse_at(t)));
    return frames;
}

TEST(Tramol5Run, KeyAtTimeZeroShowsNoFrame)
{
    const auto run = test::run_headless("tramol5", "0 key\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.frames.empty());
}

TEST(Tramol5Run, UntouchedMouseHoldsTheCornerWhileThePinsPullTheOthers)
{
    const auto run = test::run_headless("tramol5", "0 mouse 500 300\n300 key\n");
    expect_frames(run, model_frames(300000, [](pc::Micros) { return std::pair{20, 20}; }));
    ASSERT_EQ(run.frames.size(), 21u) << "one frame per refresh";
    const auto& first = run.frames.front();
    EXPECT_EQ(test::count_colour(first, 15) + test::count_colour(first, 0), 640 * 350);
    // The pinned corners are drawn one step of velocity away from their pins.
    test::NetModel model;
    model.move({20, 20});
    const pole& plocha = model.plocha;
    struct Corner {
        int index;
        float pin_x, pin_y;
    } corners[] = {{0, 20, 20}, {29 * 30 + 29, 300, 100}, {29, 100, 100}};
    for (const auto& c : corners) {
        const bod& b = plocha.body[c.index];
        EXPECT_EQ(b.poloha.x, c.pin_x + b.rychlost.x);
        EXPECT_EQ(b.poloha.y, c.pin_y + b.rychlost.y);
        EXPECT_EQ(test::at(first, pixel(b.poloha.x), pixel(b.poloha.y)), 15) << c.index;
    }
    EXPECT_NE(test::at(first, 100, 100), 15) << "the springs have pulled the pinned corner away";
}

TEST(Tramol5Run, CornerFollowsAFastDrag)
{
    const std::string script = test::golden_run("tramol5_drag").script();  // golden_runs_test checks its hash
    const auto run = test::run_headless("tramol5", script);
    expect_frames(run, model_frames(500000, test::mouse_path(script)));
}

}  // namespace
