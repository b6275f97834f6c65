// The chain toy run headless from scripts. Every frame is compared with a model of the
// toy's frame loop on the emulated clock: a frame reads the mouse, steps the chain, draws it
// and shows it, which waits for the next refresh, then waits 10 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "clock.h"
#include "retizek.h"
#include "toy_models.h"
#include "toy_run.h"

namespace {

using test::expect_frames;
using Mouse = test::MousePath;

// The clock at each frame's key test, for a run whose input ends at `end`.
std::vector<pc::Micros> frame_times(pc::Micros end)
{
    std::vector<pc::Micros> times;
    for (pc::Micros t = 0; t < end; t = pc::next_refresh_after(t) + 10000) times.push_back(t);
    return times;
}

std::vector<test::Pixels> model_frames(pc::Micros end, const Mouse& mouse_at)
{
    test::ChainModel model;
    std::vector<test::Pixels> frames;
    for (pc::Micros t : frame_times(end)) frames.push_back(model.step(mouse_at(t)));
    return frames;
}

const Mouse kAtStart = [](pc::Micros) { return std::pair{20, 20}; };

TEST(TramolRun, KeyAtTimeZeroShowsNoFrame)
{
    const auto run = test::run_headless("tramol", "0 mouse 100 100\n0 key\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.frames.empty());
    EXPECT_TRUE(run.errors.empty()) << run.errors;
}

// The mouse event at time 0 comes before the program places the cursor at (20, 20), and that
// placement holds until the next event.
TEST(TramolRun, UntouchedMouseHoldsLinkZeroAtTheStart)
{
    const auto run = test::run_headless("tramol", "0 mouse 300 200\n500 key\n");
    expect_frames(run, model_frames(500000, kAtStart));
    const auto& first = run.frames.front();
    EXPECT_EQ(test::at(first, 22, 20), 15) << "link 0 pinned at (20, 20), then moved 2.5 by its spring";
    int lowest = -1;  // the chain's lowest point near column 300, where the last link hangs
    for (int y = 0; y < 350; ++y)
        for (int x = 290; x <= 310; ++x)
            if (test::at(first, x, y) != 0) lowest = y;
    EXPECT_GT(lowest, 50) << "the last link pinned at (300, 100), then pulled up by its spring";
    EXPECT_LT(lowest, 100);
    EXPECT_EQ(run.frames.size(), 35u) << "one frame per refresh";
}

TEST(TramolRun, LinkZeroFollowsADrag)
{
    // The golden run (golden_runs_test checks its hash): pushed past the corner once, the
    // driver clamps.
    const std::string script = test::golden_run("tramol_drag").script();
    const auto run = test::run_headless("tramol", script);
    expect_frames(run, model_frames(700000, test::mouse_path(script)));
}

TEST(TramolRun, WithoutAMouseDriverLinkZeroStaysAtTheStart)
{
    const auto run = test::run_headless("tramol", "0 mouse 20 20\n50 mouse 400 300\n200 end\n", {{"TRAMOL_MOUSE", "none"}});
    expect_frames(run, model_frames(200000, kAtStart));
}

TEST(TramolRun, AScriptWithoutEndEndsAtItsLastLine)
{
    const auto run = test::run_headless("tramol", "0 mouse 20 20\n100 mouse 20 20\n");
    expect_frames(run, model_frames(100000, kAtStart));
    EXPECT_EQ(test::run_headless("tramol", "").frames.size(), 0u);
}

TEST(TramolRun, FramesCarryTheShownPalette)
{
    const auto run = test::run_headless("tramol", "30 end\n");
    ASSERT_EQ(run.frames.size(), 2u);
    const auto& palette = run.frames[0].palette;
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(palette[6], (std::array<std::uint8_t, 3>{170, 85, 0}));
    EXPECT_EQ(palette[12], (std::array<std::uint8_t, 3>{255, 85, 85}));
    EXPECT_EQ(palette[15], (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(TramolRun, BadSettingsAndScriptsAreRefusedBeforeAnythingIsDrawn)
{
    struct Case {
        std::string script;
        std::map<std::string, std::string> env;
        std::string message;
    } cases[] = {
        {"0 key\n", {{"TRAMOL_VIDEO", "vga"}}, "TRAMOL_VIDEO='vga' is not accepted; use window, terminal or headless"},
        {"0 key\n", {{"TRAMOL_MOUSE", "yes"}}, "TRAMOL_MOUSE='yes' is not accepted; use none"},
        {"0 key\n10 mouse 1 2 3 4\n", {}, "input.txt:2: expected '<ms> mouse <x> <y> [<buttons>]'"},
        {"5 end\n4 key\n", {}, "input.txt:2: expected no line after 'end'"},
        {"", {{"TRAMOL_INPUT", "/nonexistent/script.txt"}}, "cannot read the input script '/nonexistent/script.txt'"},
        {"", {{"TRAMOL_FRAMES", "/proc/frames"}}, "TRAMOL_FRAMES: cannot make the frame directory '/proc/frames'"},
    };
    for (const auto& c : cases) {
        const auto run = test::run_headless("tramol", c.script, c.env);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_TRUE(run.frames.empty());
    }
}

TEST(TramolRun, AFrameThatCannotBeWrittenEndsTheRunWithItsReason)
{
    const std::string dir = test::scratch_dir("frames");
    std::filesystem::create_directories(dir + "/000002.png");  // in the way of the second frame
    std::ofstream(dir + "/input.txt") << "500 key\n";
    const auto run =
        test::run_program(test::toy_path("tramol"),
                          {{"TRAMOL_VIDEO", "headless"}, {"TRAMOL_INPUT", dir + "/input.txt"}, {"TRAMOL_FRAMES", dir}}, "");
    EXPECT_EQ(run.status, 1) << "the run could not go on";
    EXPECT_NE(run.errors.find("TRAMOL_FRAMES: cannot write '" + dir + "/000002.png': it is a directory"), std::string::npos)
        << run.errors;
    EXPECT_TRUE(std::filesystem::exists(dir + "/000001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/000003.png"));
}

TEST(TramolRun, WithNoDisplayTheGraphicsLibraryEndsTheProgram)
{
    const auto run = test::run_program(
        test::toy_path("tramol"), {{"TRAMOL_VIDEO", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TRAMOL_INPUT", ""}}, "");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.errors.find("no display could be opened"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("TRAMOL_VIDEO=headless"), std::string::npos) << run.errors;
    const std::string last = "BGI Error: Graphics not initialized (use 'initgraph')\n";
    ASSERT_GE(run.errors.size(), last.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - last.size()), last);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << run.errors;
}

}  // namespace
