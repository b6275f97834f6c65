// The window display: a desktop window (X11 or Wayland) through SDL2.
#pragma once

#include "display.h"

namespace pc {

OpenResult open_window_display(const DisplayOptions& options);

}  // namespace pc
