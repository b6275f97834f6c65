/*
 * Answers the toy's mouse calls from the position and buttons last reported, and returns what the
 * real pointer should do as a request for the caller to carry out.
 */
#include "mouse_driver.h"

#include <algorithm>
#include <cstdint>

namespace pc {

void MouseDriver::pointer_moved(int x, int y)
{
    x_ = std::clamp(x, 0, kScreenWidth - 1);
    y_ = std::clamp(y, 0, kScreenHeight - 1);
}

PointerRequest MouseDriver::interrupt(REGS& regs)
{
    using Kind = PointerRequest::Kind;
    if (!installed_) return {};  // nothing answers: AX comes back as it went in
    switch (regs.x.ax) {
    case 0:  // reset and presence query
        regs.x.ax = 0xFFFF;
        regs.x.bx = 3;  // three buttons
        cursor_level_ = -1;
        return {Kind::hide};
    case 1:
        // Showing stops at level 0, while hiding keeps counting down: after two hides from 0 the
        // level is -2, and only the second show asks for the pointer.
        if (cursor_level_ < 0 && ++cursor_level_ == 0) return {Kind::show};
        break;
    case 2:
        if (cursor_level_-- == 0) return {Kind::hide};
        break;
    case 3:
        regs.x.bx = static_cast<std::uint16_t>(buttons_);
        regs.x.cx = static_cast<std::uint16_t>(x_);
        regs.x.dx = static_cast<std::uint16_t>(y_);
        break;
    case 4:
        // Read as signed, so 0xFFFF is -1 and clamps to 0.
        pointer_moved(static_cast<std::int16_t>(regs.x.cx), static_cast<std::int16_t>(regs.x.dx));
        return {Kind::warp, x_, y_};
    default: break;
    }
    return {};
}

}  // namespace pc
