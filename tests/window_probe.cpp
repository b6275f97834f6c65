// A test picture in the window, then every byte getch gives, one a line, until 'q' (or 100
// bytes): the window display as a program sees it. The picture is diagonal bands of 8 x 5
// pixel blocks, colour (x / 8 + y / 5) % 16, with colour register 3 set to (63, 32, 0).
#include <cstdint>
#include <cstdio>

#include "dos_calls.h"
#include "graphics_calls.h"

int main()
{
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) putpixel(x, y, (x / 8 + y / 5) % 16);
    setrgbpalette(3, 63, 32, 0);
    setvisualpage(0);
    for (int n = 0; n < 100; ++n) {
        const int code = getch();
        std::printf("%d\n", code);
        std::fflush(stdout);
        if (code == 'q') break;
    }
    closegraph();
    return 0;
}
