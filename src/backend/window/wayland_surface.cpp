/*
 * Keeps a full picture in ordinary memory and carries its changes to a Wayland surface through up
 * to three shared-memory buffers. A caller fits the picture to a size, draws into its pixels, then
 * presents the changed rectangles. Two kinds of list record what is owed: each buffer's stale
 * rectangles, which it must copy from the picture before use, and unsent_, which the compositor
 * has yet to be told about. A buffer is busy from its commit until the compositor's release event,
 * read from a private queue; a change that finds no free buffer waits for a later present or
 * dispatch.
 */
#include "wayland_surface.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pc::window {

namespace {

// At most this many buffers: one shown, one the compositor may still read, one to draw.
constexpr std::size_t kMaxBuffers = 3;
// Past this many rectangles a list of changes becomes the one rectangle around them (a
// moving net changes about 40 a refresh; a buffer misses those of one or two).
constexpr std::size_t kMaxRects = 256;

// Filled by on_global while a roundtrip runs; the registry holds a pointer to it, so it must
// outlive the registry.
struct Globals {
    bool seat = false;
    wl_shm* shm = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) globals->seat = true;
    // Only the first shared-memory global is bound, so there is one object to destroy afterwards.
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !globals->shm)
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
// Nothing to do, but libwayland needs a handler for each event that can arrive.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

// The smallest rectangle around both: {0, 0, 10, 10} and {20, 5, 5, 5} give {0, 0, 25, 10}.
Rect bounds(const Rect& a, const Rect& b)
{
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

// Uses a connection of its own, closed before returning, so SDL's later one is unaffected.
std::optional<std::string> wayland_refusal()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::nullopt;  // SDL finds no compositor either and says so
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The registry's globals arrive during this roundtrip. If it fails, a missing seat proves
    // nothing, so no refusal is given.
    const bool answered = wl_display_roundtrip(display) >= 0;
    if (globals.shm) wl_shm_destroy(globals.shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (answered && !globals.seat) return "the compositor offers no seat (no pointer or keyboard could reach a window)";
    return std::nullopt;
}

bool wayland_broken(wl_display* display) { return wl_display_get_error(display) != 0; }

// One shared-memory picture and what it lacks. A new one holds nothing of the picture, hence
// all_stale at the start. Its address is the listener's data, so it must not move; buffers_
// therefore holds pointers.
struct WaylandSurface::Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    bool busy = false;  // the compositor has it
    bool all_stale = true;
    std::vector<Rect> stale;  // where it differs from the picture

    static void released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
    static const wl_buffer_listener& listener()
    {
        static const wl_buffer_listener kListener{released};
        return kListener;
    }
    ~Buffer()
    {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

WaylandSurface::WaylandSurface(wl_display* display, wl_surface* surface) : display_(display), surface_(surface)
{
    // The buffers' events go to a queue of our own, so that SDL's dispatching never sees them.
    queue_ = wl_display_create_queue(display_);
    // Objects made through the wrapper inherit its queue, and so do those made from them:
    // registry, wl_shm, pool and buffers. Setting the queue on the display itself would move SDL's
    // events as well.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    Globals globals;
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // Waits until the globals have been handled, so that shm is known below.
    wl_display_roundtrip_queue(display_, queue_);
    wl_registry_destroy(registry);
    shm_ = globals.shm;
    if (!shm_) error_ = "the compositor offers no shared memory for pictures";
}

WaylandSurface::~WaylandSurface()
{
    // The queue goes last, after the objects whose events it carries.
    drop_buffers();
    if (shm_) wl_shm_destroy(shm_);
    if (queue_) wl_event_queue_destroy(queue_);
}

void WaylandSurface::drop_buffers() { buffers_.clear(); }

bool WaylandSurface::fit(int w, int h, int scale)
{
    if (!shm_) return false;
    // Same size and scale: picture and buffers stay as they are, so this can be called before
    // every draw.
    if (w == width_ && h == height_ && scale == scale_ && !picture_.empty()) return true;
    drop_buffers();
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    scale_ = std::max(1, scale);
    // The new picture is all zero, and old rectangles no longer apply to it. The caller must
    // redraw it and present it whole.
    picture_.assign(static_cast<std::size_t>(width_) * height_, 0);
    unsent_.clear();
    return true;
}

// Gives an idle buffer, or makes one while there are fewer than kMaxBuffers. Null means either
// that all are held, with error_ untouched, or that making one failed, with the reason in error_.
WaylandSurface::Buffer* WaylandSurface::free_buffer()
{
    for (const auto& b : buffers_)
        if (!b->busy) return b.get();
    if (buffers_.size() >= kMaxBuffers) return nullptr;
    auto b = std::make_unique<Buffer>();
    b->bytes = picture_.size() * 4;
    const int fd = memfd_create("tramol-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
        // The message is built before close, which could change errno.
        error_ = std::string("no memory for the window's picture: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        error_ = std::string("no memory for the window's picture: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    b->pixels = static_cast<std::uint32_t*>(memory);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b->bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, pitch(), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    close(fd);
    wl_buffer_add_listener(b->buffer, &Buffer::listener(), b.get());
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

// Adds a rectangle; the 257th folds the list into one. That may cover unchanged pixels, which
// costs copying but loses no change.
void WaylandSurface::add(std::vector<Rect>& list, const Rect& r)
{
    list.push_back(r);
    if (list.size() <= kMaxRects) return;
    Rect all = list.front();
    for (const Rect& each : list) all = bounds(all, each);
    list.assign(1, all);
}

void WaylandSurface::present(const std::vector<Rect>& changed, bool whole)
{
    if (picture_.empty()) return;
    const Rect everything{0, 0, width_, height_};
    // Every buffer notes the change, busy ones too, since each must catch up when its turn comes.
    // Buffers made later start all stale and need no note.
    for (const auto& b : buffers_) {
        if (whole) b->all_stale = true;
        for (const Rect& r : changed) add(b->stale, r);
    }
    if (whole) unsent_.assign(1, everything);
    for (const Rect& r : changed) add(unsent_, r);
    // Releases are read first, so that a buffer just given back can be used at once.
    read_events();
    send();
}

void WaylandSurface::dispatch()
{
    read_events();
    send();  // a change that found every buffer held goes now, even if no other follows
}

// Copies what a free buffer misses into it and gives it to the compositor, with the
// rectangles changed since the last one.
void WaylandSurface::send()
{
    if (unsent_.empty() || picture_.empty()) return;
    const Rect everything{0, 0, width_, height_};
    Buffer* b = free_buffer();
    if (!b) return;  // all held: the change goes with the next present
    if (b->all_stale) b->stale.assign(1, everything);
    for (const Rect& r : b->stale)
        for (int y = r.y; y < r.y + r.h; ++y) {
            // Rows lie end to end in both memories, so one index serves both: at width 1280, x 10
            // in row 2 is 2570.
            const std::size_t at = static_cast<std::size_t>(y) * width_ + r.x;
            std::memcpy(b->pixels + at, picture_.data() + at, static_cast<std::size_t>(r.w) * 4);
        }
    b->stale.clear();
    b->all_stale = false;

    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, b->buffer, 0, 0);
    const bool buffer_damage =
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    // Damage comes from unsent_, not the buffer's stale list: the compositor needs what changed
    // since the last commit, whereas this buffer may have missed several.
    for (const Rect& r : unsent_) {
        if (buffer_damage)
            wl_surface_damage_buffer(surface_, r.x, r.y, r.w, r.h);
        else  // in the window's units, rounded outwards
            wl_surface_damage(surface_, r.x / scale_, r.y / scale_, (r.x + r.w + scale_ - 1) / scale_ - r.x / scale_,
                              (r.y + r.h + scale_ - 1) / scale_ - r.y / scale_);
    }
    wl_surface_commit(surface_);
    // From here the pixels must not be written until released clears the flag.
    b->busy = true;
    unsent_.clear();
    wl_display_flush(display_);
}

// Never waits. A prepared read must end in a read or a cancel, and preparing fails while the queue
// still holds events, so those are dispatched first. Reading also sorts events for other queues,
// which stay there for SDL.
void WaylandSurface::read_events()
{
    if (!queue_) return;
    while (wl_display_prepare_read_queue(display_, queue_) != 0) wl_display_dispatch_queue_pending(display_, queue_);
    wl_display_flush(display_);
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    // Runs the release handlers for what was just read, which makes those buffers free.
    wl_display_dispatch_queue_pending(display_, queue_);
}

}  // namespace pc::window
