// The palette: the sixteen entries and the 256 colour registers they name.
#include <gtest/gtest.h>

#include "palette.h"

namespace {

TEST(Palette, StartsWithTheSixteenVgaColours)
{
    const pc::Palette palette;
    const auto shown = palette.shown_colours();
    EXPECT_EQ(shown[0], (pc::Rgb6{0, 0, 0}));
    EXPECT_EQ(shown[1], (pc::Rgb6{0, 0, 42}));
    EXPECT_EQ(shown[6], (pc::Rgb6{42, 21, 0}));
    EXPECT_EQ(shown[7], (pc::Rgb6{42, 42, 42}));
    EXPECT_EQ(shown[8], (pc::Rgb6{21, 21, 21}));
    EXPECT_EQ(shown[12], (pc::Rgb6{63, 21, 21}));
    EXPECT_EQ(shown[14], (pc::Rgb6{63, 63, 21}));
    EXPECT_EQ(shown[15], (pc::Rgb6{63, 63, 63}));
    EXPECT_EQ(palette.entry(6), 20);
    EXPECT_EQ(palette.entry(15), 63);
    EXPECT_EQ(pc::to_8_bits(63), 255);
    EXPECT_EQ(pc::to_8_bits(42), 170);
    EXPECT_EQ(pc::to_8_bits(21), 85);
    EXPECT_EQ(pc::to_8_bits(1), 4);  // 4.05 rounds down
    EXPECT_EQ(pc::to_8_bits(60), 243);  // 242.86 rounds up
}

TEST(Palette, RegistersChangeTheColourOfEveryIndexNamingThem)
{
    pc::Palette palette;
    palette.set_register(63, 60, 0, 0);
    EXPECT_EQ(palette.shown(15), (pc::Rgb6{60, 0, 0}));
    palette.set_register(15, 1, 2, 3);  // register 15 is not named by any entry
    EXPECT_EQ(palette.shown(15), (pc::Rgb6{60, 0, 0}));
    palette.set_register(300, 1, 1, 1);  // no such register
    palette.set_register(0, 64 + 5, 0, 0);  // six bits are kept
    EXPECT_EQ(palette.shown(0), (pc::Rgb6{5, 0, 0}));
}

}  // namespace
