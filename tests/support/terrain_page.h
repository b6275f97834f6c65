// The terrain toy's landscape, drawn once on page 0 of this test process's own headless
// machine: the start-up frame the toy shows, and the page its collision response probes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "krajina.h"
#include "machine.h"
#include "vga.h"

namespace test {

inline const std::vector<std::uint8_t>& landscape()
{
    static const std::vector<std::uint8_t> page = [] {
        setenv("TRAMOL_VIDEO", "headless", 1);
        unsetenv("TRAMOL_INPUT");
        unsetenv("TRAMOL_FRAMES");
        unsetenv("TRAMOL_MOUSE");
        initvga(1);
        wrddef();
        return std::vector<std::uint8_t>(pc::machine().pages.page(0), pc::machine().pages.page(0) + pc::Pages::kPixels);
    }();
    return page;
}

}  // namespace test
