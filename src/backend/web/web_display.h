// The web page's display: the canvas, the pointer, touch and keys of the page that runs the toy.
#pragma once

#include "display.h"

namespace pc {

OpenResult open_web_display(const DisplayOptions& options);

}  // namespace pc
