// A program run as a toy is, with variables of its own main file, for the start-over test:
// each start prints what it finds in them, then changes them; F5 must find them as the
// first start did. A key ends it.
#include <cstdint>
#include <cstdio>

#include "dos_calls.h"
#include "graphics_calls.h"

static int g_starts;  // zero-initialised
static int g_seed = 7;  // initialised
static char g_name[8] = "fresh";

int main()
{
    std::printf("%d %d %s\n", g_starts, g_seed, g_name);
    std::fflush(stdout);
    ++g_starts;
    g_seed = 99;
    g_name[0] = 'X';
    std::int16_t driver = 9, mode = 1;
    initgraph(&driver, &mode, "");
    while (!kbhit()) delay(10);
    getch();
    closegraph();
    return 0;
}
