// The register block of the DOS interface's software interrupts: a word view and a byte
// view of the same registers.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the byte view of REGS assumes a little-endian host");

struct WORDREGS {
    std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};

struct BYTEREGS {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};

// Both views share storage: h.al is the low byte of x.ax, h.ah its high byte, and so on.
union REGS {
    WORDREGS x;
    BYTEREGS h;
};
