// The window's picture on Wayland, in shared-memory buffers of the window's own on the
// surface SDL made: SDL's own window surface there goes through OpenGL and uploads the whole
// window every frame, which costs many milliseconds without a GPU. Here the scaler draws into
// a picture of the window's real pixels (at the output's scale), and each present copies only
// the changed rectangles into a buffer the compositor has given back and tells the compositor
// only those. SDL keeps the window itself: its role, its size, decorations and input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scaler.h"

struct wl_display;
struct wl_surface;
struct wl_event_queue;
struct wl_shm;

namespace pc::window {

// Connects to the compositor SDL would use and says why a window there could not be used
// (no seat: SDL itself would crash); nothing when it can, or when no compositor answers.
std::optional<std::string> wayland_refusal();

// Whether the connection has failed (the compositor went away or ended it).
bool wayland_broken(wl_display* display);

class WaylandSurface {
public:
    WaylandSurface(wl_display* display, wl_surface* surface);
    ~WaylandSurface();
    WaylandSurface(const WaylandSurface&) = delete;
    WaylandSurface& operator=(const WaylandSurface&) = delete;

    // The picture of w x h real pixels, `scale` of them to a window unit; false with the
    // reason in error() when its memory cannot be had. Keeps the pixels when nothing changed.
    bool fit(int w, int h, int scale);
    std::uint32_t* pixels() { return picture_.data(); }
    int pitch() const { return width_ * 4; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& error() const { return error_; }

    // Sends the rectangles of the picture that changed since the last present (`whole`: all
    // of it). When the compositor still holds every buffer the change waits for the next one.
    void present(const std::vector<Rect>& changed, bool whole);
    // Handles what the compositor said about the buffers (SDL reads the connection itself),
    // and sends a change that is still waiting for a buffer.
    void dispatch();

private:
    struct Buffer;
    void read_events();
    void send();
    void drop_buffers();
    Buffer* free_buffer();
    static void add(std::vector<Rect>& list, const Rect& r);

    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<std::uint32_t> picture_;  // what the window shows, all of it
    std::vector<Rect> unsent_;  // changed since the last commit
    int width_ = 0, height_ = 0, scale_ = 1;
    std::string error_;
};

}  // namespace pc::window
