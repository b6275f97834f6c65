// The register block and the software-interrupt call of the DOS interface. Interrupt 33h
// reaches the emulated mouse driver, 10h the emulated video BIOS; any other interrupt, or a
// function they do not know, changes nothing.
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

// Issues interrupt `intno` with the registers of `in`; the registers after the call go to
// `out` (which may be `in`). Returns AX after the call.
int int86(int intno, REGS* in, REGS* out);
