// Stands in for the displays this build has not got.
#include "backends.h"

namespace pc {

#ifndef TRAMOL_HAVE_WINDOW
bool window_display_built() { return false; }
OpenResult open_window_display(const DisplayOptions&)
{
    // The string is the failure side of OpenResult: the caller gets this reason and no display.
    return std::string("this build has no window display: install libsdl2-dev and rebuild (cmake -B build && cmake --build build)");
}
#endif

#ifndef TRAMOL_HAVE_WEB
bool web_display_built() { return false; }
OpenResult open_web_display(const DisplayOptions&)
{
    return std::string("the web display is only in the web build (cmake --workflow --preset web)");
}
// Under the web guard because only a browser host has frames to wait for; here it paces nothing.
void wait_for_host_frame() {}
#endif

#ifndef TRAMOL_HAVE_TERMINAL
// terminal.cpp defines these two functions as well, so linking it without TRAMOL_HAVE_TERMINAL set
// here gives duplicate definitions.
bool terminal_display_built() { return false; }
OpenResult open_terminal_display(const DisplayOptions&)
{
    return std::string("the terminal display is not built yet");
}
#endif

}  // namespace pc
