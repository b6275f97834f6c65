// The DOS calls the toys make: the software interrupt with its register block, and the
// console's key test, key read and wait.
#pragma once

#include "registers.h"

// Issues interrupt `intno` with the registers of `in`; the registers after the call go to
// `out` (which may be `in`). Returns AX after the call. Interrupt 33h reaches the mouse
// driver, 10h the video BIOS; any other interrupt, or a function they do not know, changes
// nothing.
int int86(int intno, REGS* in, REGS* out);

int kbhit();  // non-zero when a key is waiting
int getch();  // the next key, waiting for one when none is
void delay(unsigned ms);  // waits that many milliseconds
