// The clock: the refresh 70 times a second, and paced time (the web page's).
#include <gtest/gtest.h>

#include "clock.h"
#include "fake_time.h"

namespace {

TEST(Refresh, ShowingWaitsForTheFirstRefreshStrictlyAfterNow)
{
    struct Case {
        pc::Micros now, next;
    } cases[] = {{0, 14285},     {14284, 14285},    {14285, 28571},    {28570, 28571},
                 {28571, 42857}, {999999, 1000000}, {1000000, 1014285}};
    for (const auto& c : cases) EXPECT_EQ(pc::next_refresh_after(c.now), c.next) << c.now;
    EXPECT_EQ(pc::refresh_time(70), 1000000);
}

// Paced time moves only when the program waits; the host is due a frame while it is ahead
// of the wall clock, and wall time lost is forgotten rather than caught up.
TEST(PacedClock, AheadOfTheWallTheHostIsDueFramesAndLostTimeIsForgotten)
{
    test::FakeTime wall;
    pc::Clock clock(pc::Clock::Mode::paced, wall);
    EXPECT_TRUE(clock.is_virtual());
    EXPECT_TRUE(clock.is_paced());
    clock.sleep_until(10'000'000);
    EXPECT_EQ(clock.now(), 10'000'000) << "a wait jumps";
    EXPECT_TRUE(clock.host_frame_due()) << "ten seconds ahead of the wall clock";
    clock.host_frame_given();
    EXPECT_TRUE(clock.host_frame_due()) << "still ahead: nothing forgotten";
    clock.follow_wall();
    EXPECT_EQ(clock.now(), 10'000'000) << "following the wall clock never goes back";

    pc::Clock behind(pc::Clock::Mode::paced, wall);
    wall.pass(300'000);  // a hidden tab, say
    EXPECT_EQ(behind.now(), 0);
    EXPECT_TRUE(behind.host_frame_due()) << "kept the host waiting too long";
    behind.host_frame_given();
    behind.follow_wall();
    EXPECT_LT(behind.now(), 300'000) << "the 300 ms lost are not caught up";
    behind.sleep_until(1'000'000);
    EXPECT_TRUE(behind.host_frame_due());

    EXPECT_FALSE(pc::Clock(pc::Clock::Mode::virtual_time, wall).is_paced());
    EXPECT_FALSE(pc::Clock(pc::Clock::Mode::real, wall).is_virtual());
}

}  // namespace
