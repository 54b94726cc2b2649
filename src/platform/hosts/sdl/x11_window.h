// What the desktop host asks of Xlib beside SDL. The size of a window as the server has
// it: without a window manager a fullscreen toggle changes nothing on the server, while SDL
// takes the window for the size it asked for. The connection's file descriptor, to sleep on
// it (event_wait.h). And the connection's loss, which Xlib otherwise ends the process for.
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

}  // namespace zarpel::host
