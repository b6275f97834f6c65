#include "dos_calls.h"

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

int kbhit()
{
    pc::machine().poll_input();
    return pc::machine().keyboard.waiting() ? 1 : 0;
}

int getch()
{
    pc::machine().wait_for_key();
    return pc::machine().keyboard.take();
}

void delay(unsigned ms) { pc::machine().wait_for(static_cast<pc::Micros>(ms) * 1000); }
