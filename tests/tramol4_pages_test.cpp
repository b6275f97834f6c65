// The terrain toy's own main, run inside the test on a headless machine, so that both pages
// can be looked at after the run.
#include <gtest/gtest.h>

#include "headless_machine.h"
#include "toy_run.h"

int tramol4_main();

namespace {

// A second key already waiting when the first is read: no frame is drawn, both pages keep
// the landscape of start-up, and the key that ended the run stays unread.
TEST(Tramol4Pages, BothPagesHoldTheSameLandscapeAndTheLastKeyStaysUnread)
{
    test::prepare_headless_here("0 key a\n0 key b\n0 key c\n5000 end\n");
    tramol4_main();

    auto& machine = test::machine();
    EXPECT_FALSE(machine.screen_open());
    ASSERT_TRUE(machine.keyboard.waiting());
    EXPECT_EQ(machine.keyboard.take(), 'b');
    EXPECT_LT(machine.now(), 5000000);
    const std::vector<std::uint8_t> zero(machine.pages.page(0), machine.pages.page(0) + pc::Pages::kPixels);
    const std::vector<std::uint8_t> one(machine.pages.page(1), machine.pages.page(1) + pc::Pages::kPixels);
    EXPECT_TRUE(zero == one);
    EXPECT_EQ(zero[300 * pc::kScreenWidth], 14) << "the ground";
    EXPECT_EQ(zero[100 * pc::kScreenWidth + 300], 0) << "the sky";
}

}  // namespace
