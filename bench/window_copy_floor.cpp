// A floor for the window's CPU a frame on X11: the X server's copy of the rectangles a moving
// net changes, sent by a client that does nothing else. It opens a window titled
// window_copy_floor; for the window's size it works out, once, the rectangles the window
// display sends for each frame of the net following the pointer's circle of bench/measure.sh
// (the window's scaler, the benchmarks' net model); then 70 times a second it sends one
// frame's rectangles from an image shared with the server, without drawing them again, and
// reads and drops the pointer's events; the pointer is hidden over it, as the toys hide it.
// It runs until it is killed.
//
// With --write it first writes each rectangle's pixels into the shared image again, copied
// from a picture of its own: the least a window that scales a new picture has to do, since
// every pixel it sends it writes, into memory the server read the frame before.
//   build/bench/window_copy_floor [--write]          (DISPLAY names the X server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "net_model.h"
#include "palette.h"
#include "scaler.h"
#include "steady_sleep.h"
#include "window_circle.h"

namespace {

using pc::window::Rect;

constexpr int kRefreshesPerSecond = 70;

// The image keeps a pointer to its segment's description: neither moves.
struct SharedImage {
    XImage* image = nullptr;
    XShmSegmentInfo info{};
};

std::unique_ptr<SharedImage> share(Display* x, int w, int h)
{
    auto shared = std::make_unique<SharedImage>();
    SharedImage& s = *shared;
    const int screen = DefaultScreen(x);
    s.image = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap, nullptr,
                              &s.info, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!s.image || s.image->bits_per_pixel != 32) {
        std::fprintf(stderr, "window_copy_floor: the X server offers no 32-bit shared image\n");
        std::exit(1);
    }
    s.info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(s.image->bytes_per_line) * static_cast<std::size_t>(h), IPC_CREAT | 0600);
    s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
    s.info.readOnly = False;
    XShmAttach(x, &s.info);
    XSync(x, False);
    shmctl(s.info.shmid, IPC_RMID, nullptr);
    return shared;
}

void unshare(Display* x, std::unique_ptr<SharedImage>& shared)
{
    if (!shared) return;
    SharedImage& s = *shared;
    XShmDetach(x, &s.info);
    XSync(x, False);
    shmdt(s.info.shmaddr);
    s.image->data = nullptr;
    XDestroyImage(s.image);
    shared.reset();
}

// The rectangles the window display sends for each frame of the pointer's circle, drawn once
// into the image.
std::vector<std::vector<Rect>> frames_for(int w, int h, const SharedImage& s)
{
    pc::window::Scaler scaler(false);
    scaler.fit(w, h);
    const Rect place = scaler.place();
    const auto colours = pc::Palette().shown_colours();
    std::array<std::uint32_t, pc::kColours> mapped;
    for (int i = 0; i < pc::kColours; ++i)
        mapped[static_cast<std::size_t>(i)] = std::uint32_t{pc::to_8_bits(colours[i].r)} << 16 |
            std::uint32_t{pc::to_8_bits(colours[i].g)} << 8 | pc::to_8_bits(colours[i].b);
    auto* pixels = reinterpret_cast<std::uint32_t*>(s.image->data);
    test::NetModel net;
    std::vector<std::vector<Rect>> frames;
    for (int f = 0; f < kWindowCircleWarmUp + kWindowCircleFrames; ++f) {
        const auto picture = net.step(window_circle_position(f, place));
        scaler.take(pc::Picture{picture.data(), colours.data()});
        std::vector<Rect> rects;
        for (const auto& part : scaler.changed_parts())
            if (const Rect r = scaler.draw(part, mapped, pixels, s.image->bytes_per_line); r.w > 0) rects.push_back(r);
        if (f >= kWindowCircleWarmUp) frames.push_back(rects);
    }
    return frames;
}

// Writes the rectangle's rows of `from` (an image's worth of pixels) into the shared image.
void write_again(const Rect& r, const std::vector<std::uint32_t>& from, const SharedImage& s)
{
    const auto stride = static_cast<std::size_t>(s.image->bytes_per_line) / sizeof(std::uint32_t);
    auto* pixels = reinterpret_cast<std::uint32_t*>(s.image->data);
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(r.x);
        std::memcpy(pixels + at, from.data() + at, static_cast<std::size_t>(r.w) * sizeof(std::uint32_t));
    }
}

// Every toy hides the pointer over its window, which spares an X server that draws the
// pointer itself the drawing at each move: so does this window, with a cursor of one clear
// pixel.
void hide_pointer(Display* x, Window window)
{
    static char clear[1] = {0};
    const Pixmap pixel = XCreateBitmapFromData(x, window, clear, 1, 1);
    XColor black{};
    XDefineCursor(x, window, XCreatePixmapCursor(x, pixel, pixel, &black, &black, 0, 0));
    XFreePixmap(x, pixel);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool write = argc == 2 && std::string_view(argv[1]) == "--write";
    if (argc > 2 || (argc == 2 && !write)) {
        std::fprintf(stderr, "usage: window_copy_floor [--write]\n");
        return 2;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "window_copy_floor: no X server to open a window on (DISPLAY)\n");
        return 1;
    }
    if (!XShmQueryExtension(x)) {
        std::fprintf(stderr, "window_copy_floor: the X server shares no memory (MIT-SHM)\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 960, 0, 0, 0);
    XStoreName(x, window, "window_copy_floor");
    XSelectInput(x, window, StructureNotifyMask | PointerMotionMask);
    hide_pointer(x, window);
    XMapWindow(x, window);
    const GC gc = XCreateGC(x, window, 0, nullptr);
    std::unique_ptr<SharedImage> shared;
    std::vector<std::vector<Rect>> frames;
    std::vector<std::uint32_t> picture;  // the image as drawn, for --write
    int w = 0, h = 0;
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (std::size_t refresh = 0;; ++refresh) {
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != ConfigureNotify || (event.xconfigure.width == w && event.xconfigure.height == h)) continue;
            w = event.xconfigure.width;
            h = event.xconfigure.height;
            unshare(x, shared);
            shared = share(x, w, h);
            frames = frames_for(w, h, *shared);
            if (write) {
                const auto* drawn = reinterpret_cast<const std::uint32_t*>(shared->image->data);
                picture.assign(drawn,
                               drawn +
                                   static_cast<std::size_t>(shared->image->bytes_per_line) / sizeof(std::uint32_t) *
                                       static_cast<std::size_t>(h));
            }
            XShmPutImage(x, window, gc, shared->image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
        }
        if (!frames.empty())
            for (const Rect& r : frames[refresh % frames.size()]) {
                if (write) write_again(r, picture, *shared);
                XShmPutImage(x, window, gc, shared->image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                             static_cast<unsigned>(r.h), False);
            }
        XFlush(x);
        sleep_on(at, 1'000'000'000 / kRefreshesPerSecond);
    }
}
