/*
 * Key reads and waits go through the machine: kbhit polls input before looking, getch waits before
 * taking.
 */
#include "console.h"

#include "machine.h"

namespace pc {

std::uint8_t Keyboard::take()
{
    if (keys_.empty()) return kKeyAfterEnd;
    const std::uint8_t code = keys_.front();
    keys_.pop_front();
    return code;
}

}  // namespace pc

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

// 50 ms becomes 50000, multiplied as Micros.
void delay(unsigned ms) { pc::machine().wait_for(static_cast<pc::Micros>(ms) * 1000); }
