// The displays this build can open. Each returns a display or, in one line, why it cannot.
#pragma once

#include <string>

#include "../display.h"

namespace pc {

OpenResult open_headless_display();
OpenResult open_window_display(const std::string& title);
OpenResult open_terminal_display(const std::string& title);

// False where the build left the display out; opening it then says how to get it.
bool window_display_built();
bool terminal_display_built();

}  // namespace pc
