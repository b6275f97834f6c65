// The chain toy's own main, run inside the test on a headless machine, so that both pages
// can be looked at after the run: frames are drawn into pages 0, 1, 0, 1, ...
#include <gtest/gtest.h>

#include "headless_machine.h"
#include "toy_run.h"

int tramol_main();

namespace {

TEST(TramolPages, FramesAlternateBetweenThePages)
{
    const std::string dir = test::prepare_headless_here("0 mouse 20 20\n40 mouse 200 200\n100 key\n100 key\n5000 end\n");
    tramol_main();

    auto& machine = test::machine();
    ASSERT_TRUE(machine.keyboard.waiting()) << "of the two keys waiting, only the one that ended the run was read";
    EXPECT_EQ(machine.keyboard.take(), ' ');
    EXPECT_LT(machine.now(), 5000000);
    EXPECT_FALSE(machine.screen_open());
    const auto run = test::run_program("/bin/true", {}, dir + "/frames");
    const auto n = run.frames.size();
    ASSERT_EQ(n, 7u);
    // Frame k was drawn into page (k - 1) % 2, so the last two frames are both still there.
    auto page = [&](int p) {
        return std::vector<std::uint8_t>(machine.pages.page(p), machine.pages.page(p) + pc::Pages::kPixels);
    };
    EXPECT_TRUE(page((n - 1) % 2) == run.frames[n - 1].pixels);
    EXPECT_TRUE(page(n % 2) == run.frames[n - 2].pixels);
    EXPECT_FALSE(run.frames[n - 1].pixels == run.frames[n - 2].pixels);
}

}  // namespace
