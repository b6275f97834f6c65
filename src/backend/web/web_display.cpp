// The web display: the visual page on the page's canvas, the browser's pointer, touch and
// keys. The page (web/site/page.js) gives each toy's module the hooks used below as
// Module.tramolPage and calls the exported tramol_web_* functions from its event handlers.
// The canvas is the picture alone: the 640 x 350 screen with each pixel repeated the whole
// number of times across and down that fits the picture's 4:3 place on the page, which the
// browser's compositor scales the rest of the way, smoothly (the window's sharp scaling,
// off the page's main thread). Only the rows that changed since the canvas was last drawn
// are handed to the page, as colour indices, once a browser frame, just before the program
// gives the browser its frame; the page's drawing (web/site/draw.js) puts them on it.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "host_keys.h"
#include "png_stored.h"
#include "scaler.h"
#include "web_display.h"
#include "web_input.h"

// The page's side. Each hook belongs to the module the program runs in.
// Rows top..bottom of the 640 x 350 colour indices (columns left..right changed), the 16
// colours as RGBA, and each pixel's repeats on the canvas.
EM_JS(void, page_put, (const void* pixels, const void* colours, int kx, int ky, int top, int bottom, int left, int right), {
    Module.tramolPage.put(Module.HEAPU8.subarray(pixels + top * 640, pixels + (bottom + 1) * 640),
                          Module.HEAPU32.subarray(colours >> 2, (colours >> 2) + 16), kx, ky, top, bottom, left, right);
});
EM_JS(void, page_counts, (double frames, double shown), { Module.tramolPage.counts(frames, shown); });
EM_JS(void, page_pointer_visible, (int visible), { Module.tramolPage.pointerVisible(visible != 0); });
EM_JS(void, page_fullscreen, (), { Module.tramolPage.fullscreen(); });
EM_JS(void, page_opened, (int open), { Module.tramolPage.opened(open != 0); });
EM_JS(void, page_notify, (const char* message), { Module.tramolPage.notify(UTF8ToString(message)); });
// Gives the browser control until its next animation frame (the page may hold it longer:
// paused, or a hidden tab). The program's stack is unwound and rewound around it.
EM_JS(void, page_wait_frame, (), { Asyncify.handleSleep(function(wakeUp) { Module.tramolPage.waitFrame(wakeUp); }); });

namespace pc {

namespace {

using window::Region;

// What the page is to do with a key (tramol_web_key): the host's keys are the page's
// buttons, which a browser lets act only from the person's own gesture.

class WebDisplay;
WebDisplay* g_display = nullptr;  // the one open display, for the page's calls

struct InputEvent {
    enum class Kind {
        pointer,
        buttons,
        key
    };
    Kind kind = Kind::pointer;
    int x = 0, y = 0, buttons = 0;
    KeyEvent key{};
};

InputEvent pointer_event(int x, int y) { return {InputEvent::Kind::pointer, x, y, 0, {}}; }
InputEvent buttons_event(int mask) { return {InputEvent::Kind::buttons, 0, 0, mask, {}}; }
InputEvent key_pressed_event(const KeyEvent& key) { return {InputEvent::Kind::key, 0, 0, 0, key}; }

Region united(Region a, Region b)
{
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Region{std::min(a.top, b.top), std::max(a.bottom, b.bottom), std::min(a.left, b.left), std::max(a.right, b.right)};
}

class WebDisplay final : public Display {
public:
    WebDisplay()
    {
        g_display = this;
        page_opened(1);
    }
    ~WebDisplay() override
    {
        g_display = nullptr;
        page_opened(0);
    }
    WebDisplay(const WebDisplay&) = delete;
    WebDisplay& operator=(const WebDisplay&) = delete;

    void present(const Picture& picture) override;
    void poll(InputSink& sink) override;
    void show_pointer(bool visible) override { page_pointer_visible(visible ? 1 : 0); }
    // A page cannot move the person's pointer: the driver keeps its own position until the
    // pointer moves again.
    void warp_pointer(int, int) override {}
    void toggle_fullscreen() override { page_fullscreen(); }
    // What a host key did (a recording finished, one that could not start): the page shows
    // what the person needs and offers the finished file.
    void notify(const std::string& message) override { page_notify(message.c_str()); }
    void page_shown(long count) override
    {
        frames_ = count;
        page_counts(static_cast<double>(frames_), static_cast<double>(shown_));
    }

    void resize(int w, int h, double ratio);
    void draw();
    void queue(const InputEvent& event) { input_.push_back(event); }
    void pointer(double x, double y);
    std::vector<std::uint8_t> picture_png() const;

private:
    Region take_changed_rows(const std::uint8_t* pixels);
    void put_region(Region region);

    bool have_picture_ = false;
    Region changed_{kScreenHeight, -1, 0, -1};  // not yet on the canvas
    bool whole_ = true;  // the canvas needs all of it
    int w_ = 0, h_ = 0;  // the picture's place on the page, in device pixels
    int kx_ = 1, ky_ = 1;  // each emulated pixel's repeats on the canvas
    double ratio_ = 1;
    long frames_ = 0, staged_ = 0, shown_ = 0;  // pages shown; the one presented; the one on the canvas
    std::deque<InputEvent> input_;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight);  // the last presented
    std::array<Rgb6, kColours> colours_{};
};

// What the page shows: a new picture, whose change from the last one is still to be drawn
// (all of it after a change of colours).
void WebDisplay::present(const Picture& picture)
{
    const bool same_colours = std::equal(colours_.begin(), colours_.end(), picture.colours,
                                         [](const Rgb6& a, const Rgb6& b) { return a.r == b.r && a.g == b.g && a.b == b.b; });
    const Region change = take_changed_rows(picture.pixels);
    changed_ = united(changed_, have_picture_ && same_colours ? change : window::kWholeScreen);
    std::copy_n(picture.colours, kColours, colours_.begin());
    have_picture_ = true;
    staged_ = frames_;
}

// Copies the rows of `pixels` that differ from the kept picture into it; returns where they
// differed. Rows are compared eight bytes at a time, the widest WebAssembly has without
// its vector extension.
Region WebDisplay::take_changed_rows(const std::uint8_t* pixels)
{
    static_assert(kScreenWidth % 8 == 0);
    constexpr int kWords = kScreenWidth / 8;
    Region r{kScreenHeight, -1, kScreenWidth, -1};
    for (int y = 0; y < kScreenHeight; ++y) {
        std::uint8_t* kept = pixels_.data() + y * kScreenWidth;
        const std::uint8_t* row = pixels + y * kScreenWidth;
        int first = 0;
        for (std::uint64_t a, b; first < kWords; ++first) {
            std::memcpy(&a, kept + first * 8, 8);
            std::memcpy(&b, row + first * 8, 8);
            if (a != b) break;
        }
        if (first == kWords) continue;
        int last = kWords - 1;
        for (std::uint64_t a, b; last > first; --last) {
            std::memcpy(&a, kept + last * 8, 8);
            std::memcpy(&b, row + last * 8, 8);
            if (a != b) break;
        }
        std::copy(row + first * 8, row + last * 8 + 8, kept + first * 8);
        r.top = std::min(r.top, y);
        r.bottom = y;
        r.left = std::min(r.left, first * 8);
        r.right = std::max(r.right, last * 8 + 7);
    }
    return r;
}

// The picture's place on the page, w x h device pixels: the canvas repeats each emulated
// pixel the whole number of times that fits it (at least once).
void WebDisplay::resize(int w, int h, double ratio)
{
    if (w <= 0 || h <= 0) return;
    ratio_ = ratio > 0 ? ratio : 1;
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    kx_ = std::max(1, w / kScreenWidth);
    ky_ = std::max(1, h / kScreenHeight);
    whole_ = true;
}

void WebDisplay::draw()
{
    if (!have_picture_ || w_ == 0) return;
    const Region region = whole_ ? window::kWholeScreen : changed_;
    changed_ = Region{kScreenHeight, -1, 0, -1};
    whole_ = false;
    shown_ = staged_;
    page_counts(static_cast<double>(frames_), static_cast<double>(shown_));
    if (!region.empty()) put_region(region);
}

// Hands the page `region` of the picture, as colour indices and the colours, to put on the
// canvas with each pixel repeated kx times across and ky times down.
void WebDisplay::put_region(Region region)
{
    std::array<std::uint32_t, kColours> mapped;  // RGBA bytes, as the canvas takes them
    for (int i = 0; i < kColours; ++i) {
        const Rgb6 c = colours_[i];
        mapped[i] = 0xFF000000u | (std::uint32_t{to_8_bits(c.b)} << 16) | (std::uint32_t{to_8_bits(c.g)} << 8) | to_8_bits(c.r);
    }
    page_put(pixels_.data(), mapped.data(), kx_, ky_, region.top, region.bottom, region.left, region.right);
}

void WebDisplay::pointer(double x, double y)
{
    if (w_ == 0) return;
    const auto [sx, sy] = web::pointer_position(x, y, ratio_, w_, h_);
    queue(pointer_event(sx, sy));
}

void WebDisplay::poll(InputSink& sink)
{
    while (!input_.empty()) {
        const InputEvent event = input_.front();
        input_.pop_front();
        switch (event.kind) {
        case InputEvent::Kind::pointer: sink.mouse_moved(event.x, event.y); break;
        case InputEvent::Kind::buttons: sink.buttons_changed(event.buttons); break;
        case InputEvent::Kind::key: sink.key_pressed(event.key); break;
        }
    }
}

// The visual page as the canvas shows it.
std::vector<std::uint8_t> WebDisplay::picture_png() const
{
    if (!have_picture_) return {};
    return compressed_png(Picture{pixels_.data(), colours_.data()});
}

}  // namespace

OpenResult open_web_display(const DisplayOptions&) { return std::unique_ptr<Display>(std::make_unique<WebDisplay>()); }

void wait_for_host_frame()
{
    if (g_display) g_display->draw();
    page_wait_frame();
}

}  // namespace pc

// The page's calls, from its event handlers (never while the program runs).
extern "C" {

EMSCRIPTEN_KEEPALIVE void tramol_web_resize(int w, int h, double ratio)
{
    if (!pc::g_display) return;
    pc::g_display->resize(w, h, ratio);
    pc::g_display->draw();
}

EMSCRIPTEN_KEEPALIVE void tramol_web_pointer(double x, double y)
{
    if (pc::g_display) pc::g_display->pointer(x, y);
}

EMSCRIPTEN_KEEPALIVE void tramol_web_buttons(int mask)
{
    if (pc::g_display) pc::g_display->queue(pc::buttons_event(mask & 7));
}

// A key pressed: `key` the browser's name for it (UTF-8, at most 31 bytes, in the buffer of
// tramol_web_key_buffer). Returns what the page is to do: null to let the browser have it,
// "" when the key went to the toy, or the name of a host key's action (host_keys.h), which
// the page carries out.
EMSCRIPTEN_KEEPALIVE char* tramol_web_key_buffer()
{
    static char buffer[32];
    return buffer;
}

EMSCRIPTEN_KEEPALIVE const char* tramol_web_key(int modifiers, int repeat)
{
    const char* name = tramol_web_key_buffer();
    auto key = pc::web::key_event(std::string_view(name), static_cast<unsigned>(modifiers));
    if (!key) return nullptr;
    key->repeat = repeat != 0;
    if (const auto action = pc::host_action(*key)) return pc::action_name(*action);
    if (pc::g_display) pc::g_display->queue(pc::key_pressed_event(*key));
    return "";
}

// A host key's action for the machine to carry out, as if its key was pressed: `action` its
// name (host_keys.h) in the buffer of tramol_web_key_buffer. The page's Record and Pause:
// the machine writes the recording into the module's files (TRAMOL_SAVE_DIR) and holds the
// toy, as the native toys do. Returns whether the action has a key.
EMSCRIPTEN_KEEPALIVE int tramol_web_host(void)
{
    const std::string_view action(tramol_web_key_buffer());
    for (const pc::HostKey& host : pc::host_keys())
        if (action == pc::action_name(host.action)) {
            if (pc::g_display) pc::g_display->queue(pc::key_pressed_event(pc::pressed(host.key, host.modifiers)));
            return 1;
        }
    return 0;
}

// The picture on the canvas as a 640 x 350 indexed PNG: its size (0 when there is none);
// the bytes are at tramol_web_picture_bytes until the next call.
std::vector<std::uint8_t> g_picture;

EMSCRIPTEN_KEEPALIVE int tramol_web_picture()
{
    g_picture = pc::g_display ? pc::g_display->picture_png() : std::vector<std::uint8_t>{};
    return static_cast<int>(g_picture.size());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tramol_web_picture_bytes() { return g_picture.data(); }

}  // extern "C"
