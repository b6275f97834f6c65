// What the terminal can show, found without waiting: one batch of queries at start-up (the
// kitty graphics query, the cell size, the sixel area, the pixel mouse mode), closed by the
// primary device attributes request, which every terminal answers, and answers last.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pc::terminal {

enum class PictureKind {
    cells,
    sixel,
    kitty
};

inline constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";  // a reply means kitty
inline constexpr std::string_view kSizeQueries =
    "\x1b[16t"  // the cell size in pixels
    "\x1b[?2;1;0S"  // the sixel area in pixels
    "\x1b[?2;4;0S"  // the largest sixel image (answered after the area, in the same form)
    "\x1b[?1016$p"  // whether mouse reports can give pixels
    "\x1b[c";  // primary attributes: a 4 among them is sixel; answered last

// The answers seen so far.
struct TerminalReplies {
    bool complete = false;  // the primary attributes came: nothing more is on its way
    bool kitty = false, sixel = false, pixel_mouse = false;
    int cell_width = 0, cell_height = 0;  // the cell-size report
    int sixel_width = 0, sixel_height = 0;  // the sixel area
    int sixel_max_width = 0, sixel_max_height = 0;  // the largest sixel image
    std::string other;  // bytes that answer none of the queries (keys typed meanwhile)
};

// Takes in the replies at the start of `bytes`, up to the primary attributes; returns how
// many bytes were taken. An unfinished sequence at the end is left for more bytes.
std::size_t read_replies(std::string_view bytes, TerminalReplies& replies);

// The picture to show and what it needs to know.
struct PictureChoice {
    PictureKind kind = PictureKind::cells;
    int cell_width = 0, cell_height = 0;  // pixels, 0 when unknown
    bool pixel_mouse = false;  // mouse reports in pixels (mode 1016)
    int first_pixel = 1;  // the number of a row's first pixel in them: kitty's 0, xterm's 1
    bool through_tmux = false;  // pictures forced inside tmux: passed through it
    int max_width = 0, max_height = 0;  // the largest picture the protocol takes, 0: no limit
};

struct TerminalSize {
    int columns = 0, rows = 0, width_pixels = 0, height_pixels = 0;  // as the kernel has it
};

// A forced kind is honoured (inside tmux its pictures are passed through to the terminal
// tmux runs in); else kitty on a kitty reply, sixel on a 4, otherwise cells, and cells
// inside tmux, which hides both protocols. The cell size from the cell-size report, else the
// sixel area divided by the cells (unless the area is only the largest image, which a large
// window passes), else the kernel's pixel size divided by them.
PictureChoice choose_picture(std::optional<PictureKind> forced, bool in_tmux, const TerminalReplies& replies,
                             const TerminalSize& size);

}  // namespace pc::terminal
