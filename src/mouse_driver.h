// The mouse driver behind interrupt 33h, functions 0 to 4. Its position stays inside the
// default range of the 640 x 350 mode; the last of a pointer movement or function 4 wins.
#pragma once

#include "display.h"
#include "interrupts.h"

namespace pc {

class MouseDriver {
public:
    explicit MouseDriver(bool installed) : installed_(installed) {}

    // Carries out the function in AX; `display` (may be null) gets show, hide and warp.
    void interrupt(REGS& regs, Display* display);

    void pointer_moved(int x, int y);
    void buttons_changed(int mask) { buttons_ = mask & 7; }

    int x() const { return x_; }
    int y() const { return y_; }

private:
    bool installed_;
    int x_ = kScreenWidth / 2, y_ = kScreenHeight / 2;
    int buttons_ = 0;
    int cursor_level_ = -1;  // the pointer shows at level 0; hide calls nest
};

}  // namespace pc
