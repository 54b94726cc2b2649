#include "platform/hosts/sdl/x11_window.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zarpel::host {

namespace {

std::atomic<bool> g_connection_lost{false};

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
// The window's X display; null when the window is not an X11 one.
Display* x11_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

// A function of Xlib as SDL loaded it: the game itself is not linked with it, so that it
// still starts on a machine that has only Wayland. Null when Xlib is not loaded or lacks it.
template <class F>
F xlib_function(const char* name) {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return xlib != nullptr ? reinterpret_cast<F>(dlsym(xlib, name)) : nullptr;
}
#endif

}  // namespace

bool x11_window_size(SDL_Window* window, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    using get_geometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                    unsigned*, unsigned*);
    static const auto query = xlib_function<get_geometry>("XGetGeometry");
    if (query == nullptr) return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (query(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border,
              &depth) == 0)
        return false;
    w = static_cast<int>(width);
    h = static_cast<int>(height);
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
        if (!g_connection_lost.exchange(true))
            std::fprintf(stderr, "zarpel: the connection to the display was lost\n");
        return 0;
    });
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
    if (g_connection_lost) return false;
    Display* display = x11_display(window);
    if (display == nullptr) return true;
    using sync = int (*)(Display*, int);
    static const auto x_sync = xlib_function<sync>("XSync");
    if (x_sync != nullptr) x_sync(display, 0);
    return !g_connection_lost;
#else
    (void)window;
    return true;
#endif
}

}  // namespace zarpel::host
