// The headless display: no picture but the frame files, input only from a script.
#pragma once

#include "display.h"

namespace pc {

OpenResult open_headless_display(const DisplayOptions& options);

}  // namespace pc
