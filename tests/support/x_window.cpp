/*
 * Talks to the X server directly through Xlib, opening a connection of its own for each request
 * and closing it before returning. A display that cannot be opened gives false or an empty image.
 */
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test {

namespace {

// One channel of a pixel, by its mask, as 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask has no set bit, so the search below would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    // Scales the channel's own range to 0..255: mask 0xF800 gives shift 11 and max 31, so a value
    // of 16 becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool x_window_built() { return true; }

bool ask_window_to_close(const std::string& display, unsigned long window)
{
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // True means only that the event was sent, not that the window closed.
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x);
    return sent;
}

// An unknown name becomes NoSymbol, which skips the search and returns false.
bool add_key(const std::string& display, const std::string& name)
{
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    KeySym symbol = XStringToKeysym(name.c_str());
    int first = 0, last = 0, per_code = 0;
    XDisplayKeycodes(x, &first, &last);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &per_code);
    bool added = false;
    for (int code = last; code >= first && !added && symbol != NoSymbol; --code) {
        bool free = true;
        // The map is one flat array with per_code entries for each keycode, starting at `first`; a
        // key is free only if its whole row is NoSymbol.
        for (int i = 0; i < per_code; ++i) free = free && map[(code - first) * per_code + i] == NoSymbol;
        if (!free) continue;
        // The same symbol goes in the plain and the shifted place, so Shift does not change what
        // the key types.
        KeySym symbols[2] = {symbol, symbol};
        XChangeKeyboardMapping(x, code, 2, symbols, 1);
        added = true;
    }
    XFree(map);
    // Waits until the server has handled the new mapping, so that a key press sent after this call
    // finds it.
    XSync(x, False);
    XCloseDisplay(x);
    return added;
}

WindowImage window_image(const std::string& display, unsigned long window)
{
    WindowImage image;
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) return image;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes)) {
        XImage* got = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (got) {
            image.width = got->width;
            image.height = got->height;
            // Sized in std::size_t and filled row by row, matching the index WindowImage::at uses.
            image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
            for (int yy = 0; yy < image.height; ++yy)
                for (int xx = 0; xx < image.width; ++xx) {
                    const unsigned long p = XGetPixel(got, xx, yy);
                    image.rgb[static_cast<std::size_t>(yy) * image.width + xx] =
                        channel(p, got->red_mask) << 16 | channel(p, got->green_mask) << 8 | channel(p, got->blue_mask);
                }
            XDestroyImage(got);
        }
    }
    XCloseDisplay(x);
    return image;
}

}  // namespace test
