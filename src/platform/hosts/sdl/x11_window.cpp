#include "platform/hosts/sdl/x11_window.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace zarpel::host {

bool x11_window_size(SDL_Window* window, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    // Xlib as SDL loaded it: the game itself is not linked with it, so that it still
    // starts on a machine that has only Wayland.
    using get_geometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*,
                                    unsigned*, unsigned*);
    static const auto query = []() -> get_geometry {
        void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return xlib != nullptr ? reinterpret_cast<get_geometry>(dlsym(xlib, "XGetGeometry"))
                               : nullptr;
    }();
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
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}

}  // namespace zarpel::host
