// What the tests do to a window that xdotool cannot: close it as a window manager does,
// and read back the pixels it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// False where the tests were built without libX11: then the functions below do nothing.
bool x_window_built();

// Sends WM_DELETE_WINDOW to `window` on X display `display`, as a window manager does when a
// person clicks the close button; false when it cannot.
bool ask_window_to_close(const std::string& display, unsigned long window);

// Gives the keysym named `name` (such as "eacute") a key of its own on the keyboard, so that
// a key press types it; false when no key is free.
bool add_key(const std::string& display, const std::string& name);

struct WindowImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The window's pixels as the X server holds them; empty when they cannot be read.
WindowImage window_image(const std::string& display, unsigned long window);

}  // namespace test
