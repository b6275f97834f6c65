// The chain toy: 30 links hang between the mouse and the fixed point (300, 100) under
// gravity, redrawn every frame with page flipping until a key is pressed.
#include <cstdint>

#include "dos_calls.h"
#include "graphics_calls.h"
#include "mouse.h"
#include "retizek.h"

int main()
{
    std::int16_t swp = 0, gd = 9, gm = 1;
    initgraph(&gd, &gm, "");
    mouse mys;
    mys.set_off();
    mys.set_xy(20, 20);
    retizek guma(30, 10, 5.0f, 5.0f, 4.0f);

    while (!kbhit()) {
        mys.aktual();
        guma.stop(0, mys.get_x(), mys.get_y());
        guma.stop(-1, 300, 100);
        guma.prepocti();
        guma.posun();
        guma.gravitace(0.1f);
        setactivepage(swp);
        cleardevice();
        guma.kresli();
        setvisualpage(swp);
        if (swp)
            swp--;
        else
            swp++;
        delay(10);
    }
    getch();
    closegraph();
    return 0;
}
