// The window's picture on X11, in an image shared with the X server (MIT-SHM) of the
// window's own. SDL's window surface is one too, but each of its updates waits for the
// server to answer before it returns: a round trip a frame, which wakes both processes once
// more than the copy needs. Here the changed rectangles are sent and the toy goes on; the
// server copies them in the order sent, so what it shows in the end is always the latest
// picture. The image is 32-bit pixels of 0x00RRGGBB; a server that shares no memory, or a
// window of another pixel format, leaves it to SDL's surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaler.h"

namespace pc::window {

class X11Surface {
public:
    // `display` is Xlib's Display and `window` the X window, as SDL gives them; Xlib's and
    // the shared-memory extension's calls are found where SDL loaded them. error() says why
    // the window cannot be drawn this way.
    X11Surface(void* display, unsigned long window);
    ~X11Surface();
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    // The picture of w x h pixels; false with the reason in error() when no image of that
    // size could be shared. Keeps the pixels when the size is the same.
    bool fit(int w, int h);
    std::uint32_t* pixels() const { return pixels_; }
    int pitch() const { return pitch_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& error() const { return error_; }

    // Asks the server to copy these rectangles of the picture into the window, and does not
    // wait for it.
    void present(const std::vector<Rect>& changed);

private:
    struct Calls;
    static const Calls* find_calls();
    bool share(int w, int h);
    void unshare();

    void* display_;
    unsigned long window_;
    const Calls* calls_ = nullptr;
    void* visual_ = nullptr;
    int depth_ = 0;
    void* gc_ = nullptr;
    void* image_ = nullptr;  // XImage
    struct Segment;
    Segment* segment_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0, pitch_ = 0;
    std::string error_;
};

}  // namespace pc::window
