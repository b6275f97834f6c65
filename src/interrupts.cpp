/*
 * Runs an interrupt on a copy of the registers, then stores the result and returns AX.
 */
#include "interrupts.h"

#include "machine.h"

int int86(int intno, REGS* in, REGS* out)
{
    REGS regs = *in;
    switch (intno) {
    case 0x33: pc::machine().mouse_interrupt(regs); break;
    case 0x10: pc::machine().bios_interrupt(regs); break;
    default: break;
    }
    *out = regs;
    return regs.x.ax;
}
