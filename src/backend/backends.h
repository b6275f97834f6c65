// The displays this build can open. Each returns a display or, in one line, why it cannot.
#pragma once

#include <string>

#include "display.h"

namespace pc {

// How a display is asked to show the toy.
struct DisplayOptions {
    std::string title;             // the toy's name
    bool integer_scaling = false;  // whole multiples only (the window)
    // Called, never to return, when the display goes away under the run (its server died).
    void (*lost)(const char* why) = nullptr;
    std::string terminal_picture;  // the terminal's: cells, sixel or kitty; empty: as the terminal answers
};

OpenResult open_headless_display();
OpenResult open_window_display(const DisplayOptions& options);
OpenResult open_terminal_display(const DisplayOptions& options);
OpenResult open_web_display(const DisplayOptions& options);

// False where the build left the display out; opening it then says how to get it.
bool window_display_built();
bool terminal_display_built();
bool web_display_built();  // only in the web build, where it is the one display

// Paced time: gives control to the host until its next frame (the browser's next
// requestAnimationFrame) and returns then. A direct call, so that the program's stack can be
// unwound and rewound through it; returns at once where there is no such host.
void wait_for_host_frame();

}  // namespace pc
