// Page and palette helpers over the graphics library and the video BIOS (interrupt 10h).
// Pages are 0 and 1; the page on screen is known only through the BIOS, asked afresh at
// every call.
#pragma once

#include <cstdint>

#include "dos_calls.h"
#include "graphics_calls.h"

// mod > 0: the graphics screen in VGA mode `mod`; otherwise BIOS video mode -mod.
inline void initvga(std::int8_t mod)
{
    if (mod > 0) {
        std::int16_t gd = 9, gm = mod;
        initgraph(&gd, &gm, "../bgi");
    } else {
        REGS reg{};
        reg.h.ah = 0x00;
        reg.h.al = static_cast<std::uint8_t>(-mod);
        int86(0x10, &reg, &reg);
    }
}

// The BIOS's current display page: the page on screen.
inline std::uint8_t getactivep()
{
    REGS reg{};
    reg.h.ah = 0x0F;
    int86(0x10, &reg, &reg);
    const std::uint8_t ap = reg.h.bh;
    return ap;
}

inline void pix(std::int16_t x, std::int16_t y, std::uint8_t b) { putpixel(x, y, b); }

// Colour index i shows as the grey (4i, 4i, 4i). The register set is the one the palette
// entry names, not i.
inline void gray()
{
    palettetype pal;
    getpalette(&pal);
    for (std::int16_t i = 0; i < pal.size; i++) setrgbpalette(pal.colors[i], 4 * i, 4 * i, 4 * i);
}

// Shows the page other than `visual`; returns the page now shown (0 for a page that is
// neither 0 nor 1, which changes nothing).
inline std::int16_t swapvpage(std::int16_t visual)
{
    std::int16_t vis = 0;
    if (visual == 0) {
        setvisualpage(1);
        vis = 1;
    }
    if (visual == 1) {
        setvisualpage(0);
        vis = 0;
    }
    return vis;
}

inline void swapapage(std::int16_t visual)
{
    if (visual == 0) setactivepage(1);
    if (visual == 1) setactivepage(0);
}

// Brings the page that is not on screen onto it; returns the page that was shown.
inline std::int16_t swapvisualp()
{
    const std::uint8_t visual = getactivep();
    if (visual == 0) setvisualpage(1);
    if (visual == 1) setvisualpage(0);
    return visual;
}

// Makes the page that is not on screen the drawing page.
inline void swapactivep()
{
    const std::uint8_t visual = getactivep();
    if (visual == 0) setactivepage(1);
    if (visual == 1) setactivepage(0);
}
