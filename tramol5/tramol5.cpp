// The net toy: a 30 x 30 spring net whose corner (0, 0) follows the mouse while corners
// (0, 29) and (29, 29) are pinned at (100, 100) and (300, 100), until a key is pressed.
#include <cstdint>

#include "dos_calls.h"
#include "graphics_calls.h"
#include "mouse.h"
#include "pole.h"

int main()
{
    std::int16_t swp = 0, gd = 9, gm = 1;
    initgraph(&gd, &gm, "");
    mouse mys;
    mys.set_off();
    mys.set_xy(20, 20);
    pole plocha(30, 10.0f, 2.0f, 4.0f, 3.0f);

    while (!kbhit()) {
        mys.aktual();
        plocha.stop(0, 0, mys.get_x(), mys.get_y());
        plocha.stop(-1, -1, 300, 100);
        plocha.stop(0, -1, 100, 100);
        plocha.prepocti();
        plocha.posun();
        setactivepage(swp);
        cleardevice();
        plocha.kresli();
        setvisualpage(swp);
        if (swp)
            swp--;
        else
            swp++;
    }
    getch();
    closegraph();
    return 0;
}
