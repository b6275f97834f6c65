// The mouse driver behind interrupt 33h, functions 0 to 4. Its position stays inside the
// default range of the 640 x 350 mode; the last of a pointer movement or function 4 wins.
#pragma once

#include "registers.h"
#include "screen.h"

namespace pc {

// What a call asks of the real pointer, where there is one.
struct PointerRequest {
    enum class Kind {
        none,
        show,
        hide,
        warp
    };
    Kind kind = Kind::none;
    int x = 0, y = 0;  // for warp: the driver's new position
};

class MouseDriver {
public:
    explicit MouseDriver(bool installed) : installed_(installed) {}

    // Carries out the function in AX.
    PointerRequest interrupt(REGS& regs);

    void pointer_moved(int x, int y);
    void buttons_changed(int mask) { buttons_ = mask & 7; }

    int x() const { return x_; }
    int y() const { return y_; }
    int buttons() const { return buttons_; }

private:
    bool installed_;
    int x_ = kScreenWidth / 2, y_ = kScreenHeight / 2;
    int buttons_ = 0;
    int cursor_level_ = -1;  // the pointer shows at level 0; hide calls nest
};

}  // namespace pc
