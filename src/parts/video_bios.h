// The video BIOS behind interrupt 10h: function 00h sets a video mode, 0Fh reports the
// current mode and the display page, which is the page the graphics library shows.
#pragma once

#include "registers.h"

namespace pc {

inline constexpr int kTextMode = 0x03;
inline constexpr int kGraphicsMode = 0x10;  // 640 x 350, 16 colours

class VideoBios {
public:
    // `display_page` is the page on screen; setting a mode brings page 0 back.
    void interrupt(REGS& regs, int& display_page);
    void set_mode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }

private:
    int mode_ = kTextMode;
};

}  // namespace pc
