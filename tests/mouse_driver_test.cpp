// The mouse driver (interrupt 33h): its range, moves and placings, and a PC without one.
#include <gtest/gtest.h>

#include "mouse_driver.h"

namespace {

TEST(MouseDriver, ClampsToItsRangeAndTheLastOfMoveOrPlaceWins)
{
    pc::MouseDriver driver(true);
    REGS regs{};
    auto read = [&] {
        regs.x.ax = 3;
        driver.interrupt(regs);
        return std::pair<int, int>{regs.x.cx, regs.x.dx};
    };
    regs.x.ax = 0;
    driver.interrupt(regs);
    EXPECT_EQ(regs.x.ax, 0xFFFF);
    // Each axis is clamped by itself: x -50 reads as 0, y 1000 as 349.
    driver.pointer_moved(-50, 1000);
    EXPECT_EQ(read(), (std::pair{0, 349}));
    driver.pointer_moved(700, 100);
    EXPECT_EQ(read(), (std::pair{639, 100}));
    regs.x.ax = 4;
    regs.x.cx = 20;
    // The register holds 65533; the answer 0 shows it is taken as signed, since unsigned it would
    // clamp to 349.
    regs.x.dx = static_cast<std::uint16_t>(-3);
    driver.interrupt(regs);
    EXPECT_EQ(read(), (std::pair{20, 0}));
    driver.pointer_moved(30, 40);
    driver.buttons_changed(5);
    EXPECT_EQ(read(), (std::pair{30, 40}));
    EXPECT_EQ(regs.x.bx, 5);
}

TEST(MouseDriver, WithoutADriverNothingAnswers)
{
    pc::MouseDriver driver(false);
    REGS regs{};
    // CX is a marker that function 3 would overwrite; AX left at 0 after function 0 tells a caller
    // there is no driver.
    regs.x.cx = 7;
    for (std::uint16_t function : {0, 1, 2, 3, 4}) {
        regs.x.ax = function;
        driver.interrupt(regs);
        EXPECT_EQ(regs.x.ax, function);
        EXPECT_EQ(regs.x.cx, 7);
    }
}

}  // namespace
