// The terrain toy's page and palette helpers (vga.h) on a headless machine.
#include <gtest/gtest.h>

#include "headless_machine.h"
#include "terrain_fixture.h"
#include "vga.h"

namespace {

using test::Terrain;

// The result follows setvisualpage, so it is the page on screen; the drawing page is read through
// active_page() in the tests below.
TEST_F(Terrain, GetactivepReportsThePageLastShown)
{
    EXPECT_TRUE(test::machine().screen_open());
    EXPECT_EQ(getactivep(), 0) << "right after the graphics screen opens";
    setvisualpage(1);
    EXPECT_EQ(getactivep(), 1);
    setvisualpage(0);
    EXPECT_EQ(getactivep(), 0);
}

TEST_F(Terrain, SwapvpageAndSwapapageTouchOnlyPagesZeroAndOne)
{
    // Argument 0 shows page 1 and returns 1, argument 1 shows page 0 and returns 0. Any other
    // value here returns 0 and leaves the page alone, so 2 is tried from both pages.
    struct Case {
        std::int16_t visual, returned;
        int before, shown;
    } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {2, 0, 1, 1}, {-1, 0, 0, 0}, {2, 0, 0, 0}};
    for (const auto& c : cases) {
        setvisualpage(c.before);
        EXPECT_EQ(swapvpage(c.visual), c.returned) << c.visual;
        EXPECT_EQ(test::machine().visual_page(), c.shown) << c.visual;
    }
    swapapage(0);
    EXPECT_EQ(active_page(), 1);
    swapapage(2);
    EXPECT_EQ(active_page(), 1) << "page 2 changes nothing";
    swapapage(1);
    EXPECT_EQ(active_page(), 0);
}

TEST_F(Terrain, SwapsAskTheBiosForThePageOnScreen)
{
    // The drawing page becomes the one not on screen: with page 0 shown, both calls give 1 rather
    // than toggling back to 0.
    swapactivep();
    swapactivep();
    EXPECT_EQ(active_page(), 1) << "no page shown between: the same drawing page twice";
    EXPECT_EQ(swapvisualp(), 0);
    EXPECT_EQ(test::machine().visual_page(), 1);
    swapactivep();
    EXPECT_EQ(active_page(), 0);
    EXPECT_EQ(swapvisualp(), 1) << "the page on screen before the switch";
    EXPECT_EQ(test::machine().visual_page(), 0);
}

TEST_F(Terrain, InitvgaWithoutAPositiveModeSetsABiosMode)
{
    // The mode set is the argument negated: -0x12 gives 0x12.
    struct Case {
        std::int8_t mod;
        int mode;
    } cases[] = {{-3, 3}, {0, 0}, {-0x12, 0x12}};
    for (const auto& c : cases) {
        initvga(c.mod);
        // Function 0Fh returns the current mode in AL.
        REGS reg{};
        reg.h.ah = 0x0F;
        int86(0x10, &reg, &reg);
        EXPECT_EQ(reg.h.al, c.mode) << int{c.mod};
    }
}

TEST_F(Terrain, GraySetsTheRegistersThePaletteEntriesName)
{
    auto& palette = test::machine().palette;
    // Read before gray() overwrites it, so the last check can tell that the colour really changed.
    const pc::Rgb6 register_6 = palette.shown(6);  // colour 6 shows register 20, not register 6
    gray();
    for (int i = 0; i < 16; ++i) {
        // Steps of 4 run from 0 to 60, within the 6-bit range of 0 to 63.
        const auto v = static_cast<std::uint8_t>(4 * i);
        EXPECT_EQ(palette.shown(i), (pc::Rgb6{v, v, v})) << i;
    }
    palette.set_register(20, 1, 2, 3);
    EXPECT_EQ(palette.shown(6), (pc::Rgb6{1, 2, 3}));
    // Puts back the gray of colour 6, 4 * 6 = 24.
    palette.set_register(20, 24, 24, 24);
    palettetype pal;
    getpalette(&pal);
    EXPECT_EQ(pal.colors[6], 20);
    EXPECT_NE(register_6, (pc::Rgb6{24, 24, 24}));
}

}  // namespace
