/*
 * Passes the toy's calls to the installed machine, which must be set before the first call.
 */
#include "dos_calls.h"

#include "installed_machine.h"

using pc::library::machine;

int int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    switch (intno) {
    case 0x33: machine().mouse_interrupt(regs); break;
    case 0x10: machine().bios_interrupt(regs); break;
    default: break;
    }
    *out = regs;
    return regs.x.ax;
}

int kbhit()
{
    // Polling first lets a loop that only tests kbhit notice new keys.
    machine().poll_input();
    return machine().keyboard.waiting() ? 1 : 0;
}

int getch()
{
    machine().wait_for_key();
    return machine().keyboard.take();
}

// Widened before multiplying, so a long wait does not wrap in unsigned arithmetic.
void delay(unsigned ms) { machine().wait_for(static_cast<pc::Micros>(ms) * 1000); }
