// The mouse wrapper against a recording driver: which functions it issues, with which
// registers, and what it makes of the answers.
#include <gtest/gtest.h>

#include <vector>

#include "mouse.h"

namespace {

struct FakeDriver {
    bool installed = true;
    std::vector<int> functions;  // AX of every interrupt 33h
    std::uint16_t buttons = 0, x = 0, y = 0;
    std::uint16_t set_x = 0, set_y = 0;
};
// Global because int86 is a free function; SetUp replaces it before each test, so no calls or
// positions carry over.
FakeDriver driver;

}  // namespace

// Takes the place of the library call the wrapper makes, so it must stand outside the unnamed
// namespace to be linked.
int int86(int intno, REGS* in, REGS* out)
{
    EXPECT_EQ(intno, 0x33);
    EXPECT_EQ(in, out);
    driver.functions.push_back(in->x.ax);
    // Leaves the registers as they came: AX stays 0 after function 0, which the wrapper takes as
    // no driver.
    if (!driver.installed) return in->x.ax;
    switch (in->x.ax) {
    case 0: out->x.ax = 0xFFFF; break;
    case 3:
        out->x.bx = driver.buttons;
        out->x.cx = driver.x;
        out->x.dx = driver.y;
        break;
    // The placing is kept apart from x and y, so a later read still answers what the test set.
    case 4:
        driver.set_x = in->x.cx;
        driver.set_y = in->x.dx;
        break;
    }
    return out->x.ax;
}

namespace {

class MouseWrapper : public ::testing::Test {
protected:
    void SetUp() override { driver = FakeDriver{}; }
};

TEST_F(MouseWrapper, WithADriverTheProgramsIssueResetShowReadHidePlaceThenReads)
{
    driver.x = 123;
    driver.y = 45;
    mouse mys;
    EXPECT_EQ(mys.exist, -1);
    EXPECT_EQ(mys.get_x(), 123);
    mys.set_off();
    mys.set_xy(20, 20);
    EXPECT_EQ(driver.set_x, 20);
    EXPECT_EQ(driver.set_y, 20);
    driver.x = 300;
    driver.y = 200;
    EXPECT_EQ(mys.get_x(), 123) << "no read between aktual calls";
    mys.aktual();
    mys.aktual();
    // The constructor issues 0, 1 and 3, set_off 2, set_xy 4, and each aktual one 3.
    EXPECT_EQ(driver.functions, (std::vector<int>{0, 1, 3, 2, 4, 3, 3}));
    EXPECT_EQ(mys.get_x(), 300);
    EXPECT_EQ(mys.get_y(), 200);
    EXPECT_EQ(mys.kursor, 0);
}

TEST_F(MouseWrapper, WithoutADriverOnlyThePresenceQueryIsIssued)
{
    driver.installed = false;
    mouse mys;
    EXPECT_EQ(mys.exist, 0);
    mys.set_off();
    mys.set_xy(20, 20);
    // With no driver to ask, aktual must keep the position set_xy stored.
    for (int frame = 0; frame < 3; ++frame) {
        mys.aktual();
        EXPECT_EQ(mys.get_x(), 20);
        EXPECT_EQ(mys.get_y(), 20);
    }
    EXPECT_EQ(driver.functions, std::vector<int>{0});
}

TEST_F(MouseWrapper, ButtonsKeepTheirBitInPlace)
{
    struct Case {
        std::uint16_t mask;
        // Each field holds the masked bit, not 0 or 1: mask 7 gives 1, 4 and 2.
        int left, middle, right;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 2}, {4, 0, 4, 0}, {7, 1, 4, 2}};
    mouse mys;
    for (const auto& c : cases) {
        driver.buttons = c.mask;
        mys.aktual();
        EXPECT_EQ(mys.leve, c.left) << c.mask;
        EXPECT_EQ(mys.stredni, c.middle) << c.mask;
        EXPECT_EQ(mys.prave, c.right) << c.mask;
    }
}

}  // namespace
