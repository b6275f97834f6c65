// The register block and the video BIOS (interrupt 10h): the shown page and the modes.
#include <gtest/gtest.h>

#include "dos_calls.h"
#include "graphics_calls.h"

namespace {

TEST(Registers, ByteViewIsTheWordViewsHalves)
{
    REGS regs{};
    regs.x.ax = 0x1234;
    regs.x.bx = 0xABCD;
    EXPECT_EQ(regs.h.al, 0x34);
    EXPECT_EQ(regs.h.ah, 0x12);
    EXPECT_EQ(regs.h.bl, 0xCD);
    EXPECT_EQ(regs.h.bh, 0xAB);
    regs.h.dh = 0x7F;
    EXPECT_EQ(regs.x.dx, 0x7F00);
}

TEST(VideoBios, ReportsTheShownPageAndSetsModes)
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    REGS regs{};
    auto page = [&] {
        regs.h.ah = 0x0F;
        int86(0x10, &regs, &regs);
        return regs.h.bh;
    };
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(regs.h.al, 0x10);
    setvisualpage(1);
    EXPECT_EQ(page(), 1);
    setvisualpage(7);  // no such page: nothing changes
    EXPECT_EQ(page(), 1);
    regs.h.ah = 0x00;
    regs.h.al = 0x83;
    int86(0x10, &regs, &regs);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(regs.h.al, 3);

    REGS before{};
    before.x.ax = 0x4242;
    before.x.cx = 9;
    REGS after = before;
    EXPECT_EQ(int86(0x21, &after, &after), 0x4242);  // nobody answers other interrupts
    EXPECT_EQ(after.x.cx, 9);
    after.h.ah = 0x55;  // nor unknown BIOS functions
    after.x.bx = 0x1111;
    int86(0x10, &after, &after);
    EXPECT_EQ(after.x.bx, 0x1111);
}

}  // namespace
