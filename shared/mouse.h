// The mouse: a thin wrapper over the mouse driver's interrupt 33h. It remembers whether a
// driver is installed, the position and buttons of the last read, and whether it last
// showed or hid the cursor.
#pragma once

#include <cstdint>

#include "dos_calls.h"

class mouse {
public:
    std::int16_t exist = 0;  // non-zero when a driver is installed
    std::int16_t kursor_x = 0, kursor_y = 0;
    std::int16_t relative_x = 0, relative_y = 0;
    std::int16_t leve = 0, stredni = 0, prave = 0;  // the driver's button bits 1, 4 and 2
    std::int16_t kursor = 0;  // 1 after set_on, 0 after set_off
    REGS reg{};

    void funkce(std::int16_t f)
    {
        reg.x.ax = static_cast<std::uint16_t>(f);
        if (exist) int86(0x33, &reg, &reg);
    }
    std::int16_t mys_init()
    {
        reg.x.ax = 0;
        int86(0x33, &reg, &reg);
        return static_cast<std::int16_t>(reg.x.ax);
    }
    mouse()
    {
        exist = mys_init();
        set_on();
        aktual();
    }
    void set_on()
    {
        kursor = 1;
        funkce(1);
    }
    void set_off()
    {
        kursor = 0;
        funkce(2);
    }
    void aktual()
    {
        funkce(3);
        kursor_x = static_cast<std::int16_t>(reg.x.cx);
        kursor_y = static_cast<std::int16_t>(reg.x.dx);
        leve = reg.x.bx & 1;
        stredni = reg.x.bx & 4;
        prave = reg.x.bx & 2;
    }
    void set_xy(std::int16_t x, std::int16_t y)
    {
        reg.x.cx = static_cast<std::uint16_t>(x);
        reg.x.dx = static_cast<std::uint16_t>(y);
        funkce(4);
    }
    // Limits the cursor to 0..x and 0..y (driver functions 7 and 8).
    void set_maxxy(std::int16_t x, std::int16_t y)
    {
        reg.x.cx = 0;
        reg.x.dx = static_cast<std::uint16_t>(x);
        funkce(7);
        reg.x.cx = 0;
        reg.x.dx = static_cast<std::uint16_t>(y);
        funkce(8);
    }
    // Reads the mouse; non-zero when the position differs from the read before.
    std::int16_t move()
    {
        const std::int16_t x = kursor_x, y = kursor_y;
        aktual();
        return x != kursor_x || y != kursor_y;
    }
    std::int16_t get_x() { return kursor_x; }
    std::int16_t get_y() { return kursor_y; }
    std::int16_t get_left() { return leve; }
    std::int16_t get_center() { return stredni; }
    std::int16_t get_right() { return prave; }
    std::int16_t get_curs() { return kursor; }
    std::int16_t get_exist() { return exist; }
    std::int16_t get_relativex() { return relative_x; }
    std::int16_t get_relativey() { return relative_y; }
};
