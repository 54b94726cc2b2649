// What the desktop host asks of the X server beside SDL. The size of a window as the
// server has it: without a window manager a fullscreen toggle changes nothing on the
// server, while SDL takes the window for the size it asked for. The connection's file
// descriptor, to wait on it beside a pipe of our own (main_wakeup.h).
#pragma once

#include <SDL.h>

namespace zarpel::host {

// False when the window is not an X11 window or the server cannot be asked.
bool x11_window_size(SDL_Window* window, int& w, int& h);

// The file descriptor of the window's connection to the X server; -1 when not X11.
int x11_connection_fd(SDL_Window* window);

}  // namespace zarpel::host
