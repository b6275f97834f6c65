// The terrain toy's unit tests' fixture: a freshly opened graphics screen on this test
// process's own headless machine, and ways to look at and shape its pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics_calls.h"
#include "headless_machine.h"
#include "vga.h"

namespace test {

// A freshly opened graphics screen: both pages clear, page 0 active and shown.
class Terrain : public ::testing::Test {
protected:
    void SetUp() override { initvga(1); }

    // The page drawing goes to, found by drawing a pixel and looking where it landed.
    static int active_page()
    {
        auto& pages = test::machine().pages;
        const std::uint8_t before[2] = {pages.get(0, 639, 349), pages.get(1, 639, 349)};
        int colour = 1;
        while (colour == before[0] || colour == before[1]) ++colour;
        putpixel(639, 349, colour);
        const int active = pages.get(1, 639, 349) != before[1] ? 1 : 0;
        EXPECT_NE(pages.get(active, 639, 349), before[active]) << "a drawn pixel shows on one of the pages";
        putpixel(639, 349, before[active]);
        return active;
    }
    static std::vector<std::uint8_t> page(int n)
    {
        return std::vector<std::uint8_t>(test::machine().pages.page(n), test::machine().pages.page(n) + pc::Pages::kPixels);
    }
    // Every pixel of the active page with y >= top(x) becomes colour 14.
    template <class Top>
    static void ground(Top top)
    {
        for (int x = 0; x < 640; ++x)
            for (int y = 0; y < 350; ++y)
                if (y >= top(x)) putpixel(x, y, 14);
    }
};

}  // namespace test
