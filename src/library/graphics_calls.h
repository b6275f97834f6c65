// The graphics calls the toys make: the screen opened and closed, two pages to draw on and
// show, lines, pixels, a flood fill, and the palette.
#pragma once

#include <cstdint>

#include "screen.h"

// A pixel of the drawing page is read where the toy asks for it, without a call: the
// landscape probes read one per sample. The library keeps the page's pixels here while the
// graphics screen is open and null while it is not; everything else (a point off the
// screen, a screen not open) takes the call, which answers as the graphics library does.
namespace pc::library {
extern const std::uint8_t* g_drawing_pixels;
unsigned getpixel_call(int x, int y);
}  // namespace pc::library

// Opens the graphics screen. Only the VGA driver (9) in mode 1 (640 x 350, 16 colours, two
// pages) is emulated; when the screen does not open, the first operation that goes to the
// screen ends the program, as the graphics library does.
void initgraph(std::int16_t* driver, std::int16_t* mode, const char* path);
void closegraph();
void setactivepage(int page);
void setvisualpage(int page);  // waits for the next refresh
void cleardevice();
void setcolor(int colour);
void moveto(int x, int y);
void lineto(int x, int y);
void putpixel(int x, int y, int colour);
inline unsigned getpixel(int x, int y)
{
    const std::uint8_t* pixels = pc::library::g_drawing_pixels;
    if (pixels && static_cast<unsigned>(x) < static_cast<unsigned>(pc::kScreenWidth) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(pc::kScreenHeight))
        return pixels[y * pc::kScreenWidth + x];
    return pc::library::getpixel_call(x, y);
}
int getmaxx();
int getmaxy();
// Fill patterns: 0 fills with the background colour, every other pattern fills solid in
// the fill colour.
void setfillstyle(int pattern, int colour);
void floodfill(int x, int y, int border);

struct palettetype {
    unsigned char size;
    signed char colors[pc::kColours];
};

// Fills `palette` with the current entries (size 0 when the graphics screen is not open).
void getpalette(palettetype* palette);
// Sets colour register `colour` (0..255) to red, green and blue, each 0..63.
void setrgbpalette(int colour, int red, int green, int blue);
