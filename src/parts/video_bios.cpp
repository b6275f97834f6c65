#include "video_bios.h"

#include <cstdint>

namespace pc {

void VideoBios::interrupt(REGS& regs, int& display_page)
{
    switch (regs.h.ah) {
    case 0x00:
        mode_ = regs.h.al & 0x7F;  // bit 7 asks to keep the screen's contents
        display_page = 0;
        break;
    case 0x0F:
        regs.h.al = static_cast<std::uint8_t>(mode_);
        regs.h.ah = 80;  // columns: every mode used here has 80
        regs.h.bh = static_cast<std::uint8_t>(display_page);
        break;
    default: break;
    }
}

}  // namespace pc
