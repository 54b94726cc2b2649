/*
 * Reaches Xlib through functions looked up in the copy SDL already loaded, working on the X
 * display and window that SDL_GetWindowWMInfo reports for an SDL window. Each entry point gives
 * its not-X11 answer (false, -1, or true for x11_connection_answers) when built without the X11
 * driver, on Windows, when the window is not X11, or when a needed Xlib function is absent. One
 * process-wide flag records a lost connection: the handlers installed by
 * x11_survive_connection_loss set it, and the connection checks and the small sends read it.
 * x11_small_sends checks the window once, keeps its display, window and a graphics context, and
 * release() must come before the window is destroyed.
 */
#include "platform/hosts/sdl/x11_window.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zarpel::host {

namespace {

// Once set it is never cleared; send, prepare, release and x11_connection_answers then stop
// calling into Xlib.
std::atomic<bool> g_connection_lost{false};

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
// The pixel layout of the window surface that small sends take, and of its visual.
constexpr unsigned long RED = 0xFF0000;
constexpr unsigned long GREEN = 0xFF00;
constexpr unsigned long BLUE = 0xFF;

// The window's X display and window; false when the window is not an X11 one.
bool x11_handles(SDL_Window* window, Display*& display, Window& x_window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the version field is filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

// The window's X display; null when the window is not an X11 one.
Display* x11_display(SDL_Window* window) {
    Display* display = nullptr;
    Window x_window = 0;
    return x11_handles(window, display, x_window) ? display : nullptr;
}

// A function of Xlib as SDL loaded it: the game itself is not linked with it, so that it
// still starts on a machine that has only Wayland. Null when Xlib is not loaded or lacks it.
template <class F>
F xlib_function(const char* name) {
    // RTLD_NOLOAD returns a handle only when libX11 is already mapped, so this never loads Xlib
    // itself.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return xlib != nullptr ? reinterpret_cast<F>(dlsym(xlib, name)) : nullptr;
}
#endif

}  // namespace

bool x11_window_size(SDL_Window* window, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    Display* display = nullptr;
    Window x_window = 0;
    if (!x11_handles(window, display, x_window)) return false;
    using get_geometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                    unsigned*, unsigned*);
    // Looked up on the first call only; every later call reuses the pointer.
    static const auto query = xlib_function<get_geometry>("XGetGeometry");
    if (query == nullptr) return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry returns a zero status on failure.
    if (query(display, x_window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return false;
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    // A zero width or height is reported as false, though w and h have already been written.
    return w > 0 && h > 0;
#else
    (void)window;
    (void)w;
    (void)h;
    return false;
#endif
}

int x11_connection_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    Display* display = x11_display(window);
    // ConnectionNumber is Xlib's macro for the connection's socket descriptor.
    return display != nullptr ? ConnectionNumber(display) : -1;
#else
    (void)window;
    return -1;
#endif
}

bool x11_survive_connection_loss(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    Display* display = x11_display(window);
    if (display == nullptr) return false;
    using exit_handler = void (*)(Display*, void*);
    using set_exit_handler = void (*)(Display*, exit_handler, void*);
    using io_error_handler = int (*)(Display*);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    const auto set_exit = xlib_function<set_exit_handler>("XSetIOErrorExitHandler");
    const auto set_io = xlib_function<set_io_error_handler>("XSetIOErrorHandler");
    if (set_exit == nullptr || set_io == nullptr) return false;
    // Xlib's own handler would end the process; this one says it once and returns, and
    // the exit handler after it only takes note.
    set_io([](Display*) {
        // exchange returns the previous value, so only the first failure prints, however many Xlib
        // calls fail after it.
        if (!g_connection_lost.exchange(true))
            std::fprintf(stderr, "zarpel: the connection to the display was lost\n");
        // Returning passes control to the exit handler set below instead of ending the process.
        return 0;
    });
    // Unlike the I/O error handler, the exit handler is set per display.
    set_exit(
        display, [](Display*, void*) { g_connection_lost = true; }, nullptr);
    return true;
#else
    (void)window;
    return false;
#endif
}

bool x11_connection_lost() {
    return g_connection_lost.load();
}

bool x11_connection_answers(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    // Skips the round trip once the connection is known to be gone.
    if (g_connection_lost) return false;
    Display* display = x11_display(window);
    if (display == nullptr) return true;
    using sync = int (*)(Display*, int);
    static const auto x_sync = xlib_function<sync>("XSync");
    // XSync waits until the server has handled every request; on a broken connection the handlers
    // set the flag during this call, and the next line reads it.
    if (x_sync != nullptr) x_sync(display, 0);
    return !g_connection_lost;
#else
    (void)window;
    return true;
#endif
}

bool x11_small_sends::send(SDL_Window* window, const SDL_Surface* surface, const SDL_Rect* rects,
                           int count) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    if (!prepare(window, surface)) return false;
    long bytes = 0;
    // Counted before clipping, in long so a large rectangle cannot overflow int. One 128×128
    // rectangle is 65,536 bytes, exactly MAX_BYTES, and is still sent; a 129×128 one is left to
    // SDL.
    for (int i = 0; i < count; ++i) bytes += long(rects[i].w) * long(rects[i].h) * 4;
    if (bytes > MAX_BYTES) return false;
    using put_image =
        int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
    using init_image = Status (*)(XImage*);
    using flush = int (*)(Display*);
    static const auto x_put = xlib_function<put_image>("XPutImage");
    static const auto x_init = xlib_function<init_image>("XInitImage");
    static const auto x_flush = xlib_function<flush>("XFlush");
    if (x_put == nullptr || x_init == nullptr || x_flush == nullptr) return false;
    // The surface as an image, its pixels where they are: Xlib copies them into its buffer.
    XImage image{};
    image.width = surface->w;
    image.height = surface->h;
    image.format = ZPixmap;
    image.data = static_cast<char*>(surface->pixels);
    // The surface's 32-bit pixels are in the host's byte order, so the image declares that same
    // order.
    image.byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = depth_;
    image.bytes_per_line = surface->pitch;
    image.bits_per_pixel = 32;
    image.red_mask = RED;
    image.green_mask = GREEN;
    image.blue_mask = BLUE;
    // XInitImage fills in the image's function pointers; zero means the description was rejected.
    if (x_init(&image) == 0) return false;
    auto* display = static_cast<Display*>(display_);
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        // Clipped to the surface, with the same x and y for source and destination: a rectangle at
        // x = -5 with w = 20 on a 100-wide surface becomes x = 0, w = 15.
        const int x = std::max(r.x, 0);
        const int y = std::max(r.y, 0);
        const int w = std::min(r.x + r.w, surface->w) - x;
        const int h = std::min(r.y + r.h, surface->h) - y;
        if (w > 0 && h > 0)
            x_put(display, window_, static_cast<GC>(gc_), &image, x, y, x, y, unsigned(w),
                  unsigned(h));
    }
    // XFlush writes the buffered requests to the socket without waiting for any reply.
    x_flush(display);
    return true;
#else
    (void)window;
    (void)surface;
    (void)rects;
    (void)count;
    return false;
#endif
}

bool x11_small_sends::prepare(SDL_Window* window, const SDL_Surface* surface) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    // Runs once per object; any failure here leaves gc_ null, so later sends return false without
    // asking again.
    if (!tried_) {
        tried_ = true;
        Display* display = nullptr;
        Window x_window = 0;
        if (!x11_handles(window, display, x_window)) return false;
        using get_attributes = Status (*)(Display*, Window, XWindowAttributes*);
        using create_gc = GC (*)(Display*, Drawable, unsigned long, XGCValues*);
        const auto x_attributes = xlib_function<get_attributes>("XGetWindowAttributes");
        const auto x_create_gc = xlib_function<create_gc>("XCreateGC");
        XWindowAttributes attributes{};
        if (x_attributes == nullptr || x_create_gc == nullptr ||
            x_attributes(display, x_window, &attributes) == 0 || attributes.visual == nullptr)
            return false;
        const Visual* visual = attributes.visual;
        // Only the layout the surface has on a 24-bit true-colour window: one byte each,
        // red above green above blue.
        if (visual->red_mask != RED || visual->green_mask != GREEN || visual->blue_mask != BLUE ||
            (attributes.depth != 24 && attributes.depth != 32))
            return false;
        display_ = display;
        window_ = x_window;
        // A graphics context with default values; if creation fails, gc_ stays null and sends are
        // refused.
        gc_ = x_create_gc(display, x_window, 0, nullptr);
        depth_ = attributes.depth;
    }
    // Checked on every call because the surface passed in can differ between sends. RGB888 matches
    // the masks above, a pitch that is a multiple of 4 matches bitmap_pad, and a surface that must
    // be locked has no directly readable pixels.
    return gc_ != nullptr && !g_connection_lost &&
           surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0 &&
           !SDL_MUSTLOCK(surface);
#else
    (void)window;
    (void)surface;
    return false;
#endif
}

void x11_small_sends::release() {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    using free_gc = int (*)(Display*, GC);
    const auto x_free_gc = xlib_function<free_gc>("XFreeGC");
    // On a lost connection, XFreeGC is not called and the context is just forgotten.
    if (gc_ != nullptr && x_free_gc != nullptr && !g_connection_lost)
        x_free_gc(static_cast<Display*>(display_), static_cast<GC>(gc_));
#endif
    // A null gc_ makes prepare refuse every later send.
    gc_ = nullptr;
}

}  // namespace zarpel::host
