// What the desktop host asks of Xlib beside SDL. The size of a window as the server has
// it: without a window manager a fullscreen toggle changes nothing on the server, while SDL
// takes the window for the size it asked for. The connection's file descriptor, to sleep on
// it (event_wait.h). The connection's loss, which Xlib otherwise ends the process for. And
// small pictures sent without a round trip.
#pragma once

#include <SDL.h>

namespace zarpel::host {

// False when the window is not an X11 window or the server cannot be asked.
bool x11_window_size(SDL_Window* window, int& w, int& h);

// The file descriptor of the window's connection to the X server; -1 when not X11.
int x11_connection_fd(SDL_Window* window);

// From now on a broken connection to the window's server no longer ends the process in
// Xlib's exit(); it is only noted, for x11_connection_lost(), and Xlib's calls fail from
// then on. False where this Xlib cannot be told so (an older one) or the window is not X11.
bool x11_survive_connection_loss(SDL_Window* window);

// Whether a connection watched so has broken.
bool x11_connection_lost();

// Whether the window's connection still answers: a round trip to the server, which on a
// connection watched so notes its loss (x11_connection_lost). True when not X11.
bool x11_connection_answers(SDL_Window* window);

// Sends parts of a window's surface to its X11 window as image data on the connection, and
// does not wait for the server. SDL's own send waits for the server's reply (its shared
// memory must not be written again before the server has read it): a sleep and a wake-up of
// the thread for every picture, where a game tick changes a few cells. Larger sends are
// left to SDL, whose shared memory spares copying them through the socket.
class x11_small_sends {
  public:
    // Up to this many bytes of pixels in one send go through the socket.
    static constexpr long MAX_BYTES = 65536;

    // False when the caller is to send them itself: not an X11 window, a surface not in
    // 32-bit pixels of the window's own layout, or too many bytes.
    bool send(SDL_Window* window, const SDL_Surface* surface, const SDL_Rect* rects, int count);

    // Before the window is destroyed.
    void release();

  private:
    bool prepare(SDL_Window* window, const SDL_Surface* surface);

    bool tried_ = false;
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    void* gc_ = nullptr;  // GC; null when small sends are not used
    int depth_ = 0;
};

}  // namespace zarpel::host
