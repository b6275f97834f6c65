// The window display: the visual page in a resizable SDL window, the real mouse and keys.
// The picture keeps the 4:3 shape a monitor gave the 640 x 350 mode and is letterboxed in
// the window; the scaler draws it on the CPU straight into the window's pixels (no OpenGL),
// and only the pixels that changed are sent: on X11 through an image shared with the server
// (x11_surface; SDL's window surface where it cannot be had), on Wayland through buffers of
// the window's own (wayland_surface).
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scaler.h"
#include "sdl_input.h"
#include "window_display.h"
#include "x11_surface.h"
#ifdef TRAMOL_HAVE_WAYLAND
#include "wayland_surface.h"
#endif

struct wl_display;

namespace pc {

namespace {

using window::kAspectHeight;
using window::kAspectWidth;
using window::Rect;
using window::Region;

// The window's size when the screen's cannot be found out.
constexpr int kComfortableWidth = 2 * kScreenWidth;
constexpr int kComfortableHeight = kComfortableWidth * kAspectHeight / kAspectWidth;

// How long a word for the person stays in the window's title.
constexpr Uint64 kNoticeMilliseconds = 3000;

// Whether a window manager runs that can make a window fullscreen: on X11 one that says so
// on the root window (_NET_SUPPORTING_WM_CHECK); elsewhere (Wayland) the compositor is one.
// Xlib is found where SDL loaded it.
bool window_manager_answers(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return true;
    using Atom = unsigned long;
    using XWindow = unsigned long;
    auto intern = reinterpret_cast<Atom (*)(void*, const char*, int)>(dlsym(xlib, "XInternAtom"));
    auto root_of = reinterpret_cast<XWindow (*)(void*)>(dlsym(xlib, "XDefaultRootWindow"));
    auto property = reinterpret_cast<int (*)(void*, XWindow, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                                             unsigned long*, unsigned char**)>(dlsym(xlib, "XGetWindowProperty"));
    auto release = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree"));
    bool answers = true;
    if (intern && root_of && property && release) {
        void* x = info.info.x11.display;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom check = intern(x, "_NET_SUPPORTING_WM_CHECK", 1);
        answers = check != 0 &&
            property(x, root_of(x), check, 0, 1, 0, 0 /*AnyPropertyType*/, &type, &format, &items, &after, &data) == 0 /*Success*/
            && items > 0;
        if (data) release(data);
    }
    dlclose(xlib);  // SDL still holds it
    return answers;
}

// Where the window's pixels go on Wayland, and how the connection is watched.
struct WaylandLink {
    wl_display* display = nullptr;
#ifdef TRAMOL_HAVE_WAYLAND
    std::unique_ptr<window::WaylandSurface> surface;
#endif
};

// The X connection, so that a poll that finds nothing come from the X server costs one
// system call instead of SDL's pump (a dozen reads that each find nothing), several times a
// frame. Xlib's calls are found where SDL loaded it.
struct X11Link {
    void* display = nullptr;
    int fd = -1;
    int (*events_queued)(void* display, int mode) = nullptr;  // XEventsQueued

    // Whether the server sent something, or Xlib holds events it read along with a reply.
    bool has_input() const
    {
        constexpr int kQueuedAlready = 0;
        pollfd ready{fd, POLLIN, 0};
        return events_queued(display, kQueuedAlready) > 0 || ::poll(&ready, 1, 0) != 0;
    }
};

X11Link link_x11(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return {};
    X11Link link;
    auto connection_number = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XConnectionNumber"));
    link.events_queued = reinterpret_cast<int (*)(void*, int)>(dlsym(xlib, "XEventsQueued"));
    dlclose(xlib);  // SDL still holds it
    if (!connection_number || !link.events_queued) return {};
    link.display = info.info.x11.display;
    link.fd = connection_number(link.display);
    return link;
}

// However quiet the X server, SDL's pump runs this often (it keeps the screen saver off).
constexpr Uint64 kLongestUnpumped = 1000;

class WindowDisplay final : public Display {
public:
    WindowDisplay(SDL_Window* window, const DisplayOptions& options, WaylandLink wayland, X11Link x11,
                  std::unique_ptr<window::X11Surface> x11_surface)
        : window_(window), integer_scaling_(options.integer_scaling), scaler_(options.integer_scaling), title_(options.title),
          lost_(options.lost), wayland_(std::move(wayland)), x11_(x11), x11_surface_(std::move(x11_surface))
    {}
    ~WindowDisplay() override
    {
#ifdef TRAMOL_HAVE_WAYLAND
        wayland_.surface.reset();
#endif
        x11_surface_.reset();
        if (shadow_) SDL_FreeSurface(shadow_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    void present(const Picture& picture) override { draw(scaler_.take(picture), true); }
    void poll(InputSink& sink) override;
    void show_pointer(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    void warp_pointer(int x, int y) override;
    void toggle_fullscreen() override;
    void notify(const std::string& message) override
    {
        SDL_SetWindowTitle(window_, (title_ + ": " + message).c_str());
        notice_until_ = SDL_GetTicks64() + kNoticeMilliseconds;
    }
    void show_state(const std::string& state) override
    {
        state_ = state;
        if (!notice_until_) show_title();
    }

private:
    void draw(Region region, bool in_parts);
    void draw_on_surface(Region region, bool in_parts);
    void draw_on_wayland(Region region, bool in_parts);
    void draw_on_x11(Region region, bool in_parts);
    std::array<std::uint32_t, kColours> xrgb_colours() const;
    void scale_into(Region region, bool in_parts, const std::array<std::uint32_t, kColours>& mapped, std::uint32_t* pixels,
                    int pitch);
    bool fit_to_surface(SDL_Surface* surface);
    void check_connection();
    [[noreturn]] void end_lost(const std::string& why);
    void pointer_left();
    struct Layout {
        int w = 0, h = 0;
        double scale_x = 1, scale_y = 1;
        Rect place;
    };
    Layout layout() const;
    void pointer_at(int window_x, int window_y, InputSink& sink) const;
    // The toy's name, and what lasts after it.
    void show_title() { SDL_SetWindowTitle(window_, (state_.empty() ? title_ : title_ + " - " + state_).c_str()); }

    SDL_Window* window_;
    bool integer_scaling_;
    bool redraw_all_ = true;
    window::Scaler scaler_;
    std::string title_;
    void (*lost_)(const char*);
    WaylandLink wayland_;
    X11Link x11_;
    std::unique_ptr<window::X11Surface> x11_surface_;  // none: SDL's window surface
    Uint64 pumped_at_ = 0;
    Uint64 asked_at_ = ~Uint64{0};  // the millisecond the window system was last asked in
    Uint64 notice_until_ = 0;  // the title tells a notice until then
    bool own_fullscreen_ = false;  // the window covers the screen itself
    SDL_Rect windowed_{};  // where it was before
    std::string state_;
    // The pointer's last two places in the window, for where it left (Wayland tells no more).
    std::array<int, 2> pointer_ = {-1, -1}, pointer_before_ = {-1, -1};
    InputSink* sink_ = nullptr;  // during poll

    // The surface the scaler is fitted to.
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* shadow_ = nullptr;  // a 32-bit copy when the window's surface is not
    int surface_w_ = 0, surface_h_ = 0;
    std::vector<Rect> sent_;  // the rectangles of the last picture (its room kept from frame to frame)
};

bool WindowDisplay::fit_to_surface(SDL_Surface* surface)
{
    if (surface == surface_ && surface->w == surface_w_ && surface->h == surface_h_) return false;
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    if (shadow_) SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    if (surface->format->BytesPerPixel != 4)
        shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    scaler_.fit(surface_w_, surface_h_);
    return true;
}

// Scales the region, or the parts of the last change that it bounds (all of the picture after
// a change of layout), into the window and sends the real pixels they cover.
void WindowDisplay::draw(Region region, bool in_parts)
{
    if (!scaler_.has_picture()) return;
#ifdef TRAMOL_HAVE_WAYLAND
    if (wayland_.surface) return draw_on_wayland(region, in_parts);
#endif
    if (x11_surface_) return draw_on_x11(region, in_parts);
    draw_on_surface(region, in_parts);
}

// A change of the picture goes in the pieces the scaler found, each sent on its own; a redraw
// of the whole (or a region asked for) as one. The rectangles written are left in sent_.
void WindowDisplay::scale_into(Region region, bool in_parts, const std::array<std::uint32_t, kColours>& mapped,
                               std::uint32_t* pixels, int pitch)
{
    sent_.clear();
    if (in_parts) {
        for (const Region& part : scaler_.changed_parts())
            if (const Rect r = scaler_.draw(part, mapped, pixels, pitch); r.w > 0) sent_.push_back(r);
    } else if (const Rect r = scaler_.draw(region, mapped, pixels, pitch); r.w > 0) {
        sent_.push_back(r);
    }
}

void WindowDisplay::draw_on_surface(Region region, bool in_parts)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        // Minimised, or the window system refused: the next picture tries again; a window
        // that shows and still has no picture cannot go on.
        if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)))
            end_lost(std::string("the window's picture could not be made (") + SDL_GetError() + ")");
        return;
    }
    const bool whole = fit_to_surface(surface) || redraw_all_;
    SDL_Surface* target = shadow_ ? shadow_ : surface;
    if (target->format->BytesPerPixel != 4) return;  // no 32-bit copy could be made
    if (whole) {
        region = window::kWholeScreen;
        in_parts = false;
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));  // the letterbox
    }
    if (region.empty()) return;
    std::array<std::uint32_t, kColours> mapped;
    for (int i = 0; i < kColours; ++i) {
        const Rgb6 c = scaler_.colours()[i];
        mapped[i] = SDL_MapRGB(target->format, to_8_bits(c.r), to_8_bits(c.g), to_8_bits(c.b));
    }
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    scale_into(region, in_parts, mapped, static_cast<std::uint32_t*>(target->pixels), target->pitch);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (sent_.empty()) return;
    if (shadow_) SDL_BlitSurface(shadow_, nullptr, surface, nullptr);

    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else {
        std::vector<SDL_Rect> rects;
        for (const Rect& r : sent_) rects.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    }
    redraw_all_ = false;
}

#ifdef TRAMOL_HAVE_WAYLAND
// The window's real pixels at the output's scale (a HiDPI output gets them all, so the
// picture stays sharp), and only the changed rectangles sent.
void WindowDisplay::draw_on_wayland(Region region, bool in_parts)
{
    window::WaylandSurface& surface = *wayland_.surface;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return;
    const int scale = std::max(1, (pw + w / 2) / w);
    const bool resized = surface.width() != w * scale || surface.height() != h * scale;
    if (!surface.fit(w * scale, h * scale, scale)) end_lost("the window's picture could not be made: " + surface.error());
    if (resized) scaler_.fit(surface.width(), surface.height());
    const bool whole = resized || redraw_all_;
    if (whole) {
        region = window::kWholeScreen;
        in_parts = false;
        std::fill(surface.pixels(), surface.pixels() + static_cast<std::size_t>(surface.width()) * surface.height(), 0u);
    }
    if (region.empty()) return;
    scale_into(region, in_parts, xrgb_colours(), surface.pixels(), surface.pitch());
    surface.present(sent_, whole);
    if (!surface.error().empty()) end_lost("the window's picture could not be made: " + surface.error());
    redraw_all_ = false;
    check_connection();
}
#endif

// The colours as 0x00RRGGBB pixels, those of the pictures of the window's own.
std::array<std::uint32_t, kColours> WindowDisplay::xrgb_colours() const
{
    std::array<std::uint32_t, kColours> mapped;
    for (int i = 0; i < kColours; ++i) {
        const Rgb6 c = scaler_.colours()[i];
        mapped[i] = std::uint32_t{to_8_bits(c.r)} << 16 | std::uint32_t{to_8_bits(c.g)} << 8 | to_8_bits(c.b);
    }
    return mapped;
}

// On X11 the changed rectangles are copied from the image shared with the server, without
// waiting for it; an image that cannot be had at the window's size leaves the window to
// SDL's surface from then on.
void WindowDisplay::draw_on_x11(Region region, bool in_parts)
{
    window::X11Surface& surface = *x11_surface_;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (w <= 0 || h <= 0) return;
    const bool resized = surface.width() != w || surface.height() != h;
    if (!surface.fit(w, h)) {
        x11_surface_.reset();
        redraw_all_ = true;
        return draw_on_surface(window::kWholeScreen, false);
    }
    if (resized) scaler_.fit(w, h);
    const bool whole = resized || redraw_all_;
    if (whole) {
        region = window::kWholeScreen;
        in_parts = false;
        for (int y = 0; y < h; ++y) {  // the letterbox
            auto* row = reinterpret_cast<std::uint8_t*>(surface.pixels()) + static_cast<std::ptrdiff_t>(y) * surface.pitch();
            std::fill_n(reinterpret_cast<std::uint32_t*>(row), w, 0u);
        }
    }
    if (region.empty()) return;
    scale_into(region, in_parts, xrgb_colours(), surface.pixels(), surface.pitch());
    if (whole) sent_.assign(1, Rect{0, 0, w, h});
    surface.present(sent_);
    redraw_all_ = false;
}

// A display that is gone ends the run at once, its files finished.
void WindowDisplay::end_lost(const std::string& why)
{
    if (lost_) lost_(why.c_str());
    std::_Exit(1);
}

// SDL turns a broken Wayland connection into a quit event; the connection tells it apart.
void WindowDisplay::check_connection()
{
#ifdef TRAMOL_HAVE_WAYLAND
    if (wayland_.display && window::wayland_broken(wayland_.display)) end_lost("the connection to the Wayland compositor broke");
#endif
}

// Wayland says only that the pointer left, not where it went: the driver's position goes to
// the edge it was heading for (from its last two places), as X11's last report puts it.
void WindowDisplay::pointer_left()
{
    if (!wayland_.display || !sink_ || pointer_[0] < 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const double x = pointer_[0], y = pointer_[1];
    if (x <= 0 || y <= 0 || x >= w - 1 || y >= h - 1) return;  // held outside, so clamped to the edge already
    double dx = x - pointer_before_[0], dy = y - pointer_before_[1];
    if (pointer_before_[0] < 0 || (dx == 0 && dy == 0)) {
        // No way known: the nearest edge.
        const double left = x, right = w - 1 - x, top = y, bottom = h - 1 - y;
        const double nearest = std::min({left, right, top, bottom});
        dx = nearest == left ? -1 : nearest == right ? 1 : 0;
        dy = dx != 0 ? 0 : nearest == top ? -1 : 1;
    }
    // The first edge the line through the last two places meets, and one pixel past it.
    double t = 1e30;
    if (dx < 0) t = std::min(t, (x + 1) / -dx);
    if (dx > 0) t = std::min(t, (w - x) / dx);
    if (dy < 0) t = std::min(t, (y + 1) / -dy);
    if (dy > 0) t = std::min(t, (h - y) / dy);
    const int ex = static_cast<int>(std::lround(std::clamp(x + t * dx, -1.0, static_cast<double>(w))));
    const int ey = static_cast<int>(std::lround(std::clamp(y + t * dy, -1.0, static_cast<double>(h))));
    pointer_at(ex, ey, *sink_);
}

// The window's size in its own coordinates (those of the pointer) and the picture's place
// in its pixels, which differ on a HiDPI screen.
WindowDisplay::Layout WindowDisplay::layout() const
{
    Layout l;
    SDL_GetWindowSize(window_, &l.w, &l.h);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (l.w <= 0 || l.h <= 0 || pw <= 0 || ph <= 0) return Layout{};
    l.scale_x = static_cast<double>(pw) / l.w;
    l.scale_y = static_cast<double>(ph) / l.h;
    l.place = window::picture_place(pw, ph, integer_scaling_);
    return l;
}

void WindowDisplay::pointer_at(int window_x, int window_y, InputSink& sink) const
{
    const Layout l = layout();
    if (l.w == 0) return;
    const double px = (window_x + 0.5) * l.scale_x;
    const double py = (window_y + 0.5) * l.scale_y;
    sink.mouse_moved(window::to_screen(px, l.place.x, l.place.w, kScreenWidth),
                     window::to_screen(py, l.place.y, l.place.h, kScreenHeight));
}

void WindowDisplay::warp_pointer(int x, int y)
{
    // The pointer is the person's: placed by the toy only while it is over the window (and the
    // window has the keyboard), never pulled in from elsewhere on the desktop.
    const Layout l = layout();
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) || SDL_GetMouseFocus() != window_ || l.w == 0) return;
    // The centre of the emulated pixel, so that the pointer maps back to it.
    const double px = l.place.x + (x + 0.5) * l.place.w / kScreenWidth;
    const double py = l.place.y + (y + 0.5) * l.place.h / kScreenHeight;
    SDL_WarpMouseInWindow(window_, static_cast<int>(px / l.scale_x), static_cast<int>(py / l.scale_y));
}

void WindowDisplay::toggle_fullscreen()
{
    redraw_all_ = true;
    if (own_fullscreen_) {  // back from covering the screen itself
        own_fullscreen_ = false;
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        return;
    }
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullscreen || window_manager_answers(window_)) {
        SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // Fullscreen is the window manager's to grant; on a bare X server nothing would come of
    // the request, so the window covers the screen itself, without its frame.
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) {
        notify(std::string("fullscreen is not to be had: ") + SDL_GetError());
        return;
    }
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
    SDL_RaiseWindow(window_);
    own_fullscreen_ = true;
}

void WindowDisplay::poll(InputSink& sink)
{
    // The window system is asked once, and on X11 only when it has said something; the
    // events it gave are then taken in order (each SDL_PollEvent would ask it again, a few
    // system calls each time). A toy asks for input several times a frame (each mouse call
    // does), a few microseconds apart: the window system is asked once a millisecond at most.
    const Uint64 now = SDL_GetTicks64();
    if (now != asked_at_ || redraw_all_) {
        asked_at_ = now;
        if (x11_.fd < 0 || redraw_all_ || now - pumped_at_ >= kLongestUnpumped || x11_.has_input()) {
            SDL_PumpEvents();
            pumped_at_ = now;
        }
    }
    check_connection();
#ifdef TRAMOL_HAVE_WAYLAND
    if (wayland_.surface) wayland_.surface->dispatch();
#endif
    sink_ = &sink;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (event.type) {
        case SDL_QUIT: sink.closed(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) sink.closed();
            if (event.window.event == SDL_WINDOWEVENT_LEAVE && SDL_GetMouseState(nullptr, nullptr) == 0) pointer_left();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_all_ = true;
            break;
        case SDL_MOUSEMOTION:
            pointer_before_ = pointer_;
            pointer_ = {event.motion.x, event.motion.y};
            pointer_at(event.motion.x, event.motion.y, sink);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            sink.buttons_changed(window::button_mask(SDL_GetMouseState(nullptr, nullptr)));
            break;
        }
        case SDL_KEYDOWN:
            if (auto key = window::key_event(event.key.keysym)) {
                key->repeat = event.key.repeat != 0;
                sink.key_pressed(*key);
            }
            break;
        case SDL_TEXTINPUT: window::report_text(event.text.text, sink); break;
        default: break;
        }
    }
    sink_ = nullptr;
    if (redraw_all_) draw(window::kWholeScreen, false);
    if (notice_until_ && SDL_GetTicks64() >= notice_until_) {
        notice_until_ = 0;
        show_title();
    }
}

// The window's size at its start: the largest picture the scaling can give that fits in the
// screen's usable area, room left for the window's frame.
void opening_size(bool integer_scaling, int& w, int& h)
{
    SDL_Rect usable{0, 0, kComfortableWidth, kComfortableHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    constexpr int kFrameWidth = 16, kFrameHeight = 64;  // borders and a title bar, about
    const int room_w = std::max(kScreenWidth / 2, usable.w - kFrameWidth);
    const int room_h = std::max(kScreenHeight / 2, usable.h - kFrameHeight);
    const Rect fit = window::picture_place(room_w, room_h, integer_scaling);
    w = fit.w;
    h = fit.h;
}

// An X server that goes away makes Xlib call its I/O error handler and then exit, and an
// exit would tear the window down on the dead connection. This handler tells the machine,
// which ends the run without returning. SDL loads Xlib itself; it is found where SDL put it.
void (*g_display_lost)(const char*) = nullptr;

int on_x_connection_lost(void*)
{
    if (g_display_lost) g_display_lost("the connection to the X server broke");
    std::_Exit(1);
}

void catch_x_connection_loss(void (*lost)(const char*))
{
    g_display_lost = lost;
    using Handler = int (*)(void*);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetIOErrorHandler"))) set(on_x_connection_lost);
    dlclose(xlib);  // SDL still holds it
}

// Whether a Wayland compositor could be reached at all: without a runtime directory (and no
// absolute socket path) the Wayland library only complains on standard error.
bool wayland_may_answer()
{
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return (socket && socket[0] == '/') || (runtime && *runtime);
}

}  // namespace

// SDL's video on the first of X11 and Wayland that answers, or on the driver SDL_VIDEODRIVER
// names; a Wayland compositor that could not serve the window is refused before SDL meets it
// (without a seat SDL crashes).
bool start_sdl_video(bool driver_chosen, const DisplayOptions& options)
{
    if (!driver_chosen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (!wayland_may_answer()) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
#ifdef TRAMOL_HAVE_WAYLAND
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (chosen && std::string_view(chosen).substr(0, 7) == "wayland" && wayland_may_answer())
        if (const auto refusal = window::wayland_refusal()) {
            if (options.lost) options.lost(refusal->c_str());
            std::_Exit(1);
        }
#else
    (void)options;
#endif
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The Wayland connection under the window, and buffers of the window's own on its surface.
std::optional<WaylandLink> link_wayland(SDL_Window* window, std::string& reason)
{
    WaylandLink link;
#ifdef TRAMOL_HAVE_WAYLAND
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        reason = std::string("SDL gave no Wayland surface for the window (") + SDL_GetError() + ")";
        return std::nullopt;
    }
    link.display = info.info.wl.display;
    link.surface = std::make_unique<window::WaylandSurface>(info.info.wl.display, info.info.wl.surface);
    if (!link.surface->error().empty()) {
        reason = "the window's picture could not be made: " + link.surface->error();
        return std::nullopt;
    }
#else
    (void)window;
    (void)reason;
#endif
    return link;
}

// The window's picture in memory shared with the X server, or none when it cannot be had
// there (SDL's surface then).
std::unique_ptr<window::X11Surface> share_with_x11(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto surface = std::make_unique<window::X11Surface>(info.info.x11.display, info.info.x11.window);
    if (!surface->error().empty()) return nullptr;
    return surface;
}

OpenResult open_window_display(const DisplayOptions& options)
{
    const bool integer_scaling = options.integer_scaling;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && *chosen;
    // Only a desktop window; SDL's other drivers (a console's frame buffer, a dummy) are
    // not what a person starting a toy on a desktop means, unless they ask for one.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are the machine's: they end the run
    if (!start_sdl_video(driver_chosen, options)) {
        const std::string reason =
            std::string("SDL found no X11 or Wayland display to open a window on (") + SDL_GetError() + ")";
        SDL_Quit();
        return Failure{reason};
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && driver != "x11" && driver != "wayland") {
        const std::string reason = "SDL found no X11 or Wayland display, only '" + std::string(driver) + "'";
        SDL_Quit();
        return Failure{reason};
    }
    // On X11 the window's own surface is shared memory with the X server; SDL's default
    // there would route it through OpenGL, which costs far more than the scaling itself.
    // On Wayland the window has buffers of its own and SDL's surface is never asked for
    // (unless this build has no Wayland library: then SDL's surface, through OpenGL).
    if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    int w = kComfortableWidth, h = kComfortableHeight;
    opening_size(integer_scaling, w, h);
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        const std::string reason = std::string("SDL could not open a window: ") + SDL_GetError();
        SDL_Quit();
        return Failure{reason};
    }
    SDL_SetWindowMinimumSize(window, kScreenWidth / 4, kScreenWidth * kAspectHeight / kAspectWidth / 4);
    std::string reason;
    std::optional<WaylandLink> wayland = WaylandLink{};
    if (driver == "wayland") wayland = link_wayland(window, reason);
    std::unique_ptr<window::X11Surface> x11_surface;
    if (driver == "x11") x11_surface = share_with_x11(window);
    if (driver != "wayland" && !x11_surface && !SDL_GetWindowSurface(window))
        reason = std::string("the window's picture could not be made (") + SDL_GetError() + ")";
    if (!wayland || !reason.empty()) {
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Failure{reason};
    }
    X11Link x11;
    if (driver == "x11") {
        catch_x_connection_loss(options.lost);
        x11 = link_x11(window);
    }
    // Text comes as SDL's text events; SDL does not start them itself on Wayland when the
    // seat had no keyboard at its start (it takes the desktop for a touch screen).
    SDL_StartTextInput();
    return std::unique_ptr<Display>(
        std::make_unique<WindowDisplay>(window, options, std::move(*wayland), x11, std::move(x11_surface)));
}

}  // namespace pc
