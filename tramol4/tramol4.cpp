// The terrain toy: a 20-link chain hangs from the mouse over a fixed landscape and bounces
// off its ground. The landscape is drawn once on each page; the links are single red pixels,
// erased by putting back the colours they covered.
#include <cstdint>

#include "dos_calls.h"
#include "graphics_calls.h"
#include "krajina.h"
#include "mouse.h"
#include "prostredi.h"
#include "retizek.h"
#include "telesa.h"
#include "vga.h"
#include "zachrana.h"

int main()
{
    palettetype pal;
    std::int16_t i;

    initvga(1);
    gray();
    getpalette(&pal);
    setrgbpalette(pal.colors[15], 60, 0, 0);
    mouse mys;
    mys.set_off();
    mys.set_xy(20, 20);
    retizek guma(20, 10, 5.0f, 4.0f, 4.0f);
    objdef(telesa, poct);
    fordef(sily, pocs);
    swapactivep();
    wrddef();
    swapvisualp();
    swapactivep();
    wrddef();
    getch();

    while (!kbhit()) {
        swapactivep();
        mys.aktual();
        smaz(pozice, poct);
        kopiruj(telesa, pozice, poct);
        guma.stop(-1, mys.get_x(), mys.get_y());
        guma.prepocti();
        guma.gravitace(0.1f);
        zachran(guma);
        for (i = 0; i < poct; i++) {
            telesa[i].x = guma.clanky[i].poloha.x;
            telesa[i].y = guma.clanky[i].poloha.y;
            telesa[i].vx = guma.clanky[i].rychlost.x;
            telesa[i].vy = guma.clanky[i].rychlost.y;
        }
        prostredi(telesa, poct);
        for (i = 0; i < poct; i++) {
            guma.clanky[i].poloha.x = telesa[i].x;
            guma.clanky[i].poloha.y = telesa[i].y;
            guma.clanky[i].rychlost.x = telesa[i].vx;
            guma.clanky[i].rychlost.y = telesa[i].vy;
        }
        guma.posun();
        zachran(guma);
        kresli(telesa, poct, 15);
        delay(1);
        swapvisualp();
        delay(10);
    }
    closegraph();
    return 0;
}
