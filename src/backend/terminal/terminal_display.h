// The terminal display: the picture in the terminal's cells, its mouse reports and keys.
#pragma once

#include "display.h"

namespace pc {

OpenResult open_terminal_display(const DisplayOptions& options);

}  // namespace pc
