// The window display: the visual page in a resizable SDL window, the real mouse and keys.
//
// The picture keeps the 4:3 shape a monitor gave the 640 x 350 mode and is letterboxed in
// the window. It is scaled on the CPU straight into the window surface (no OpenGL): each
// emulated pixel is first repeated a whole number of times, and that is then resized
// linearly to the final size, so edges stay sharp and no row comes out thicker than its
// neighbours. Only the rows that changed since the last picture are scaled and sent.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "../frame_files.h"
#include "backends.h"

namespace pc {

namespace {

// The shape of the picture on a monitor, and the window's size at its start: twice the
// pixels, where that fits on the screen.
constexpr int kAspectWidth = 4, kAspectHeight = 3;
constexpr int kComfortableWidth = 2 * kScreenWidth;
constexpr int kComfortableHeight = kComfortableWidth * kAspectHeight / kAspectWidth;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the picture goes in a surface of w x h pixels, centred.
Rect picture_place(int w, int h, bool integer_scaling)
{
    Rect r;
    if (integer_scaling) {
        // Each emulated pixel becomes kx x ky real pixels, ky/kx as near the 4:3 shape as
        // whole numbers allow; the largest such picture that fits.
        for (int kx = std::max(1, w / kScreenWidth); kx >= 1; --kx) {
            const int ky = static_cast<int>(std::lround(kx * static_cast<double>(kScreenWidth) * kAspectHeight /
                                                        (static_cast<double>(kScreenHeight) * kAspectWidth)));
            if (kx * kScreenWidth <= w && ky * kScreenHeight <= h) {
                r.w = kx * kScreenWidth;
                r.h = ky * kScreenHeight;
                break;
            }
        }
    }
    if (r.w == 0) {  // smooth scaling, or a window too small for a whole multiple
        if (static_cast<long>(w) * kAspectHeight > static_cast<long>(h) * kAspectWidth) {
            r.h = h;
            r.w = static_cast<int>(std::lround(static_cast<double>(h) * kAspectWidth / kAspectHeight));
        } else {
            r.w = w;
            r.h = static_cast<int>(std::lround(static_cast<double>(w) * kAspectHeight / kAspectWidth));
        }
    }
    r.w = std::clamp(r.w, 1, std::max(1, w));
    r.h = std::clamp(r.h, 1, std::max(1, h));
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// One real pixel along one axis: the two emulated pixels it blends and the second one's
// weight out of 256 (0 when it shows only the first).
struct Tap {
    int first = 0, second = 0;
    unsigned weight = 0;
    bool operator==(const Tap&) const = default;
};

// Repeat each source pixel k times (k the smallest whole number that reaches `dest`),
// then sample that linearly at the centres of the `dest` pixels.
std::vector<Tap> sharp_taps(int source, int dest)
{
    const int k = std::max(1, (dest + source - 1) / source);
    const int repeated = source * k;
    std::vector<Tap> taps(static_cast<std::size_t>(dest));
    for (int d = 0; d < dest; ++d) {
        const double u = std::clamp((d + 0.5) * repeated / dest - 0.5, 0.0, repeated - 1.0);
        const int i = static_cast<int>(u);
        const int first = i / k;
        const int second = std::min(i + 1, repeated - 1) / k;
        const auto weight = static_cast<unsigned>(std::lround((u - i) * 256));
        taps[d] = second == first || weight == 0 ? Tap{first, first, 0} : Tap{first, second, weight};
    }
    return taps;
}

// Mixes two 8-bit-per-channel pixels, `weight` out of 256 of the second.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, unsigned weight)
{
    const unsigned keep = 256 - weight;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

// The window position of the pointer, in surface pixels, as an emulated coordinate.
int to_screen(double position, int start, int length, int screen)
{
    const int v = static_cast<int>(std::floor((position - start) * screen / length));
    return std::clamp(v, 0, screen - 1);
}

// Keys without a character: their PC scan code, which getch gives after a 0.
int scan_code(SDL_Keycode key, Uint16 mods)
{
    const bool num_lock = (mods & KMOD_NUM) != 0;
    switch (key) {
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
    case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
        return 59 + static_cast<int>(key - SDLK_F1);
    case SDLK_F12: return 134;
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    case SDLK_TAB: return (mods & KMOD_SHIFT) ? 15 : 0;  // Shift+Tab
    default: break;
    }
    if (num_lock) return 0;  // the keypad types digits, which come as text
    switch (key) {
    case SDLK_KP_7: return 71;
    case SDLK_KP_8: return 72;
    case SDLK_KP_9: return 73;
    case SDLK_KP_4: return 75;
    case SDLK_KP_6: return 77;
    case SDLK_KP_1: return 79;
    case SDLK_KP_2: return 80;
    case SDLK_KP_3: return 81;
    case SDLK_KP_0: return 82;
    case SDLK_KP_PERIOD: return 83;
    default: return 0;
    }
}

// Keys whose code is a control character rather than text (SDL sends no text for them).
int control_code(SDL_Keycode key, Uint16 mods)
{
    switch (key) {
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return (mods & KMOD_SHIFT) ? 0 : 9;
    default: break;
    }
    if ((mods & KMOD_CTRL) && !(mods & (KMOD_ALT | KMOD_MODE)) && key >= SDLK_a && key <= SDLK_z)
        return 1 + static_cast<int>(key - SDLK_a);  // Ctrl+A is 1 ... Ctrl+Z is 26
    return 0;
}

// The upper half of the PC's character set, for typed characters beyond ASCII.
constexpr std::u32string_view kUpperCharacters =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Decodes UTF-8 text into the bytes getch gives: ASCII as it is, other characters in the
// PC's character set, '?' for those it has not got.
std::vector<std::uint8_t> text_codes(const char* text)
{
    std::vector<std::uint8_t> codes;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        char32_t c = *s;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3F >> extra;
        ++s;
        for (; extra > 0 && (*s & 0xC0) == 0x80; --extra, ++s) c = (c << 6) | (*s & 0x3F);
        if (c >= 0x20 && c < 0x7F) {
            codes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        const auto at = kUpperCharacters.find(c);
        codes.push_back(at == std::u32string_view::npos ? '?' : static_cast<std::uint8_t>(0x80 + at));
    }
    return codes;
}

// The part of the emulated screen that changed: rows and columns, inclusive.
struct Region {
    int top = 0, bottom = kScreenHeight - 1, left = 0, right = kScreenWidth - 1;
    bool empty() const { return top > bottom; }
};
constexpr Region kWholeScreen{};

// Where two pictures of the same palette differ.
Region changed_region(const std::uint8_t* before, const std::uint8_t* after)
{
    Region r{kScreenHeight, -1, kScreenWidth, -1};
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* a = before + y * kScreenWidth;
        const std::uint8_t* b = after + y * kScreenWidth;
        if (std::memcmp(a, b, kScreenWidth) == 0) continue;
        r.top = std::min(r.top, y);
        r.bottom = y;
        int left = 0, right = kScreenWidth - 1;
        while (a[left] == b[left]) ++left;
        while (a[right] == b[right]) --right;
        r.left = std::min(r.left, left);
        r.right = std::max(r.right, right);
    }
    return r;
}

// The real pixels (first, last) along an axis whose taps read source pixels from..to.
std::pair<int, int> touched(const std::vector<Tap>& taps, int from, int to)
{
    int first = 0, last = static_cast<int>(taps.size()) - 1;
    while (first <= last && taps[first].second < from) ++first;
    while (last >= first && taps[last].first > to) --last;
    return {first, last};
}

class WindowDisplay final : public Display {
public:
    WindowDisplay(SDL_Window* window, bool integer_scaling) : window_(window), integer_scaling_(integer_scaling) {}
    ~WindowDisplay() override
    {
        if (shadow_) SDL_FreeSurface(shadow_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    void present(const Picture& picture) override;
    void poll(InputSink& sink) override;
    void show_pointer(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    void warp_pointer(int x, int y) override;

private:
    void draw(Region region);
    bool fit_to_surface(SDL_Surface* surface);
    void scale_rows(Region region, int left, int right);
    struct Layout {
        int w = 0, h = 0;
        double scale_x = 1, scale_y = 1;
        Rect place;
    };
    Layout layout() const;
    void pointer_at(int window_x, int window_y, InputSink& sink) const;
    void key_down(const SDL_KeyboardEvent& key, InputSink& sink);
    void toggle_fullscreen();

    SDL_Window* window_;
    bool integer_scaling_;
    bool have_picture_ = false;
    bool redraw_all_ = true;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight);
    std::array<Rgb6, kColours> colours_{};

    // The layout for the current surface.
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* shadow_ = nullptr;  // a 32-bit copy when the window's surface is not
    int surface_w_ = 0, surface_h_ = 0;
    Rect place_;
    std::vector<Tap> columns_, rows_;
    std::array<std::uint32_t, kColours> mapped_{};
    std::vector<std::uint32_t> wide_rows_;  // every emulated row scaled to the picture's width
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
    place_ = picture_place(surface_w_, surface_h_, integer_scaling_);
    columns_ = sharp_taps(kScreenWidth, place_.w);
    rows_ = sharp_taps(kScreenHeight, place_.h);
    wide_rows_.assign(static_cast<std::size_t>(place_.w) * kScreenHeight, 0);
    return true;
}

void WindowDisplay::present(const Picture& picture)
{
    const bool same_colours = std::equal(colours_.begin(), colours_.end(), picture.colours);
    const Region changed = have_picture_ && same_colours ? changed_region(pixels_.data(), picture.pixels) : kWholeScreen;
    std::copy_n(picture.pixels, pixels_.size(), pixels_.begin());
    std::copy_n(picture.colours, kColours, colours_.begin());
    have_picture_ = true;
    draw(changed);
}

// The emulated rows of `region` scaled across, into the real columns left..right.
void WindowDisplay::scale_rows(Region region, int left, int right)
{
    for (int y = region.top; y <= region.bottom; ++y) {
        const std::uint8_t* source = &pixels_[static_cast<std::size_t>(y) * kScreenWidth];
        std::uint32_t* out = &wide_rows_[static_cast<std::size_t>(y) * place_.w];
        for (int x = left; x <= right; ++x) {
            const Tap& t = columns_[static_cast<std::size_t>(x)];
            const std::uint32_t a = mapped_[source[t.first] & 15];
            const std::uint32_t b = mapped_[source[t.second] & 15];
            out[x] = a == b ? a : blend(a, b, t.weight);
        }
    }
}

// Scales the changed region (all of it after a change of layout) into the window and sends
// the real pixels it covers.
void WindowDisplay::draw(Region region)
{
    if (!have_picture_) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;  // minimised, or the window system refused: the next picture tries again
    const bool whole = fit_to_surface(surface) || redraw_all_;
    SDL_Surface* target = shadow_ ? shadow_ : surface;
    if (target->format->BytesPerPixel != 4) return;  // no 32-bit copy could be made
    if (whole) {
        region = kWholeScreen;
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));  // the letterbox
    }
    if (region.empty()) return;
    for (int i = 0; i < kColours; ++i)
        mapped_[i] = SDL_MapRGB(target->format, to_8_bits(colours_[i].r), to_8_bits(colours_[i].g), to_8_bits(colours_[i].b));

    const auto [left, right] = touched(columns_, region.left, region.right);
    const auto [top, bottom] = touched(rows_, region.top, region.bottom);
    if (left > right || top > bottom) return;  // scaled down, the change fell between samples
    // A real row may blend the emulated row just outside the region: scale that one too.
    scale_rows(Region{rows_[top].first, rows_[bottom].second, 0, 0}, left, right);

    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const std::size_t width = static_cast<std::size_t>(right - left + 1);
    for (int y = top; y <= bottom; ++y) {
        const Tap& t = rows_[static_cast<std::size_t>(y)];
        auto* line = static_cast<std::uint8_t*>(target->pixels) + static_cast<std::ptrdiff_t>(place_.y + y) * target->pitch;
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(line) + place_.x + left;
        const std::uint32_t* a = &wide_rows_[static_cast<std::size_t>(t.first) * place_.w + left];
        const std::uint32_t* b = &wide_rows_[static_cast<std::size_t>(t.second) * place_.w + left];
        if (t.weight == 0) {
            std::memcpy(out, a, width * sizeof(std::uint32_t));
        } else {
            for (std::size_t x = 0; x < width; ++x) out[x] = a[x] == b[x] ? a[x] : blend(a[x], b[x], t.weight);
        }
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (shadow_) SDL_BlitSurface(shadow_, nullptr, surface, nullptr);

    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect changed{place_.x + left, place_.y + top, right - left + 1, bottom - top + 1};
        SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    }
    redraw_all_ = false;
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
    l.place = picture_place(pw, ph, integer_scaling_);
    return l;
}

void WindowDisplay::pointer_at(int window_x, int window_y, InputSink& sink) const
{
    const Layout l = layout();
    if (l.w == 0) return;
    const double px = (window_x + 0.5) * l.scale_x;
    const double py = (window_y + 0.5) * l.scale_y;
    sink.mouse_moved(to_screen(px, l.place.x, l.place.w, kScreenWidth), to_screen(py, l.place.y, l.place.h, kScreenHeight));
}

void WindowDisplay::warp_pointer(int x, int y)
{
    const Layout l = layout();
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) || l.w == 0) return;
    // The centre of the emulated pixel, so that the pointer maps back to it.
    const double px = l.place.x + (x + 0.5) * l.place.w / kScreenWidth;
    const double py = l.place.y + (y + 0.5) * l.place.h / kScreenHeight;
    SDL_WarpMouseInWindow(window_, static_cast<int>(px / l.scale_x), static_cast<int>(py / l.scale_y));
}

void WindowDisplay::toggle_fullscreen()
{
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_all_ = true;
}

void WindowDisplay::key_down(const SDL_KeyboardEvent& key, InputSink& sink)
{
    const SDL_Keycode code = key.keysym.sym;
    const Uint16 mods = key.keysym.mod;
    const bool alt_enter = (code == SDLK_RETURN || code == SDLK_KP_ENTER) && (mods & KMOD_ALT);
    if (alt_enter || code == SDLK_F11) {  // the window's own keys: never the toy's
        if (!key.repeat) toggle_fullscreen();
        return;
    }
    if (const int control = control_code(code, mods)) {
        sink.key_pressed(static_cast<std::uint8_t>(control));
    } else if (const int scan = scan_code(code, mods)) {
        sink.key_pressed(0);
        sink.key_pressed(static_cast<std::uint8_t>(scan));
    }
    // Keys with a character arrive as text; modifiers alone give nothing.
}

void WindowDisplay::poll(InputSink& sink)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: sink.closed(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) sink.closed();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_all_ = true;
            break;
        case SDL_MOUSEMOTION:
            pointer_at(event.motion.x, event.motion.y, sink);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
            sink.buttons_changed(((held & SDL_BUTTON_LMASK) ? 1 : 0) | ((held & SDL_BUTTON_RMASK) ? 2 : 0) |
                                 ((held & SDL_BUTTON_MMASK) ? 4 : 0));
            break;
        }
        case SDL_KEYDOWN: key_down(event.key, sink); break;
        case SDL_TEXTINPUT:
            for (const auto code : text_codes(event.text.text)) sink.key_pressed(code);
            break;
        default: break;
        }
    }
    if (redraw_all_) draw(kWholeScreen);
}

// The window's size at its start: twice the pixels where that fits on the screen (room
// left for the window's frame), else the largest picture of the right shape that does.
void opening_size(bool integer_scaling, int& w, int& h)
{
    SDL_Rect usable{0, 0, kComfortableWidth, kComfortableHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const int room_w = std::max(320, usable.w * 9 / 10), room_h = std::max(240, usable.h * 9 / 10);
    const int want_w = kComfortableWidth;
    const int want_h = integer_scaling ? 3 * kScreenHeight : kComfortableHeight;  // 2 x 3 real pixels a pixel
    if (want_w <= room_w && want_h <= room_h) {
        w = want_w;
        h = want_h;
        return;
    }
    const Rect fit = picture_place(room_w, room_h, integer_scaling);
    w = fit.w;
    h = fit.h;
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

bool window_display_built() { return true; }

OpenResult open_window_display(const DisplayOptions& options)
{
    const bool integer_scaling = options.integer_scaling;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driver_chosen = chosen && *chosen;
    // Only a desktop window; SDL's other drivers (a console's frame buffer, a dummy) are
    // not what a person starting a toy on a desktop means, unless they ask for one.
    if (!driver_chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland_may_answer() ? "x11,wayland" : "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string reason = std::string("SDL found no X11 or Wayland display to open a window on (") + SDL_GetError() + ")";
        SDL_Quit();
        return reason;
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && driver != "x11" && driver != "wayland") {
        const std::string reason = "SDL found no X11 or Wayland display, only '" + std::string(driver) + "'";
        SDL_Quit();
        return reason;
    }
    // On X11 the window's own surface is shared memory with the X server; SDL's default
    // there would route it through OpenGL, which costs far more than the scaling itself.
    if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    int w = kComfortableWidth, h = kComfortableHeight;
    opening_size(integer_scaling, w, h);
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        const std::string reason = std::string("SDL could not open a window: ") + SDL_GetError();
        SDL_Quit();
        return reason;
    }
    SDL_SetWindowMinimumSize(window, kScreenWidth / 4, kScreenWidth * kAspectHeight / kAspectWidth / 4);
    return std::make_unique<WindowDisplay>(window, integer_scaling);
}

}  // namespace pc
