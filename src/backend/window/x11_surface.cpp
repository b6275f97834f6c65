/*
 * Shares one 32-bit image with the X server and has it copy changed rectangles into a window. The
 * constructor finds the Xlib calls and checks the server and the window's pixel format; fit() then
 * makes or replaces the image, and the caller draws through pixels() before present() sends the
 * rectangles. A failure leaves its reason in error_, which is never cleared, so later calls of
 * fit() return false at once. pixels_ is set only once the server has attached the segment, so
 * present() and unshare() test it to know whether there is anything to copy or detach.
 */
#include "x11_surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

namespace pc::window {

// The calls used, found in the libraries SDL loaded (the build links neither).
struct X11Surface::Calls {
    decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
    decltype(&XCreateGC) create_gc = nullptr;
    decltype(&XFreeGC) free_gc = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XShmQueryExtension) shm_query_extension = nullptr;
    decltype(&XShmCreateImage) shm_create_image = nullptr;
    decltype(&XShmAttach) shm_attach = nullptr;
    decltype(&XShmDetach) shm_detach = nullptr;
    decltype(&XShmPutImage) shm_put_image = nullptr;

    // One missing call rules out the whole surface, so no user of calls_ tests a single pointer.
    bool complete() const
    {
        return get_window_attributes && create_gc && free_gc && flush && sync && set_error_handler && shm_query_extension &&
            shm_create_image && shm_attach && shm_detach && shm_put_image;
    }
};

// The empty braces start shmaddr at null, which unshare() reads as nothing mapped.
struct X11Surface::Segment {
    XShmSegmentInfo info{};
};

namespace {

template <typename Call>
void find(void* library, const char* name, Call& call)
{
    call = library ? reinterpret_cast<Call>(dlsym(library, name)) : nullptr;
}

// Whether the server refused the last request made while an attach is tried.
bool g_refused = false;
// Xlib's default handler ends the process on such an error; this one stands in during the attach
// and only records it.
int note_refusal(Display*, XErrorEvent*)
{
    g_refused = true;
    return 0;
}

}  // namespace

const X11Surface::Calls* X11Surface::find_calls()
{
    // Looked up once: the result, complete or not, also serves later surfaces.
    static const X11Surface::Calls calls = [] {
        X11Surface::Calls c;
        // RTLD_NOLOAD gives a handle only to a library already in the process; otherwise the
        // handle is null and find() leaves its pointers null.
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* xext = dlopen("libXext.so.6", RTLD_NOW | RTLD_NOLOAD);
        find(xlib, "XGetWindowAttributes", c.get_window_attributes);
        find(xlib, "XCreateGC", c.create_gc);
        find(xlib, "XFreeGC", c.free_gc);
        find(xlib, "XFlush", c.flush);
        find(xlib, "XSync", c.sync);
        find(xlib, "XSetErrorHandler", c.set_error_handler);
        find(xext, "XShmQueryExtension", c.shm_query_extension);
        find(xext, "XShmCreateImage", c.shm_create_image);
        find(xext, "XShmAttach", c.shm_attach);
        find(xext, "XShmDetach", c.shm_detach);
        find(xext, "XShmPutImage", c.shm_put_image);
        if (xlib) dlclose(xlib);  // SDL still holds them
        if (xext) dlclose(xext);
        return c;
    }();
    return calls.complete() ? &calls : nullptr;
}

X11Surface::X11Surface(void* display, unsigned long window) : display_(display), window_(window)
{
    calls_ = find_calls();
    if (!calls_) {
        error_ = "Xlib's shared-memory calls were not found";
        return;
    }
    auto* x = static_cast<Display*>(display_);
    if (!calls_->shm_query_extension(x)) {
        error_ = "the X server shares no memory (MIT-SHM)";
        return;
    }
    XWindowAttributes attributes{};
    if (!calls_->get_window_attributes(x, window_, &attributes)) {
        error_ = "the window's attributes could not be read";
        return;
    }
    const Visual* v = attributes.visual;
    // A 16-bit window with a red mask of 0xF800 is turned away here, before gc_ is made.
    if (attributes.depth < 24 || v->red_mask != 0xFF0000 || v->green_mask != 0x00FF00 || v->blue_mask != 0x0000FF) {
        error_ = "the window's pixels are not 0x00RRGGBB";
        return;
    }
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    gc_ = calls_->create_gc(x, window_, 0, nullptr);
}

X11Surface::~X11Surface()
{
    unshare();
    // gc_ is null after an early return from the constructor, when calls_ may be null too.
    if (gc_) calls_->free_gc(static_cast<Display*>(display_), static_cast<GC>(gc_));
}

bool X11Surface::fit(int w, int h)
{
    if (!error_.empty()) return false;
    if (w == width_ && h == height_ && image_) return true;
    // From here a pointer taken from pixels() is dead, even if the new image cannot be made.
    unshare();
    return share(w, h);
}

// An image of w x h in a new segment of shared memory, which the server attaches; the
// segment is marked for removal at once, so that it goes with the last process holding it.
bool X11Surface::share(int w, int h)
{
    auto* x = static_cast<Display*>(display_);
    segment_ = new Segment;
    XShmSegmentInfo& info = segment_->info;
    XImage* image = calls_->shm_create_image(x, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                             &info, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image || image->bits_per_pixel != 32) {
        if (image) XDestroyImage(image);
        error_ = "the X server offers no 32-bit shared image";
        return false;
    }
    // Kept before the steps that may fail, so that unshare() can destroy it later.
    image_ = image;
    // The row length is the image's own: 350 rows of 2560 bytes take 896000 bytes.
    info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(h), IPC_CREAT | 0600);
    if (info.shmid < 0) {
        error_ = std::string("no shared memory for the window's picture: ") + std::strerror(errno);
        return false;
    }
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // shmat reports failure as -1, not null; the reset to null keeps unshare() from unmapping it.
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        info.shmaddr = image->data = nullptr;
        shmctl(info.shmid, IPC_RMID, nullptr);
        error_ = std::string("the window's shared memory could not be mapped: ") + std::strerror(errno);
        return false;
    }
    info.readOnly = False;
    // A server on another machine accepts the extension but refuses the attach.
    g_refused = false;
    // A refusal arrives later, as an error event, so XSync must wait for it while note_refusal is
    // still installed; otherwise it would reach the previous handler.
    const auto previous = calls_->set_error_handler(note_refusal);
    calls_->shm_attach(x, &info);
    calls_->sync(x, False);
    calls_->set_error_handler(previous);
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (g_refused) {
        shmdt(info.shmaddr);
        info.shmaddr = image->data = nullptr;
        error_ = "the X server could not attach the shared memory";
        return false;
    }
    pixels_ = reinterpret_cast<std::uint32_t*>(image->data);
    width_ = w;
    height_ = h;
    pitch_ = image->bytes_per_line;
    return true;
}

// The server lets go of the segment (after it has read what was sent) before it is unmapped.
void X11Surface::unshare()
{
    if (!segment_) return;
    auto* x = static_cast<Display*>(display_);
    XShmSegmentInfo& info = segment_->info;
    // After a failed share() the server holds nothing, so no detach is sent.
    if (pixels_) {
        calls_->shm_detach(x, &info);
        calls_->sync(x, False);
    }
    if (info.shmaddr) shmdt(info.shmaddr);
    if (auto* image = static_cast<XImage*>(image_)) {
        image->data = nullptr;  // not the image's to free
        XDestroyImage(image);
    }
    delete segment_;
    segment_ = nullptr;
    image_ = nullptr;
    pixels_ = nullptr;
    width_ = height_ = pitch_ = 0;
}

void X11Surface::present(const std::vector<Rect>& changed)
{
    if (!pixels_) return;
    auto* x = static_cast<Display*>(display_);
    auto* image = static_cast<XImage*>(image_);
    // Each rectangle has the same position in image and window; False asks for no completion
    // event.
    for (const Rect& r : changed)
        calls_->shm_put_image(x, window_, static_cast<GC>(gc_), image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), False);
    // Xlib queues requests in the process; the flush sends them without waiting for an answer.
    calls_->flush(x);
}

}  // namespace pc::window
