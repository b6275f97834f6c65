// The terrain toy's landscape, drawn once on page 0 of this test process's own headless
// machine: the start-up frame the toy shows, and the page its collision response probes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "headless_machine.h"
#include "krajina.h"
#include "vga.h"

namespace test {

inline const std::vector<std::uint8_t>& landscape()
{
    static const std::vector<std::uint8_t> page = [] {
        initvga(1);
        wrddef();
        return std::vector<std::uint8_t>(test::machine().pages.page(0), test::machine().pages.page(0) + pc::Pages::kPixels);
    }();
    return page;
}

}  // namespace test
