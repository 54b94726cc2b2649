// How the program thread wakes the main thread out of its wait for window events.
//
// SDL's own way, an event pushed from another thread, makes SDL send an X event to the
// window from a second connection to the X server. At the end of the program that event
// can reach the server after the window is gone, and Xlib ends the process with
// "BadWindow ... X_SendEvent" (about one quit in a hundred). On X11 the main thread
// therefore waits in poll() on the X connection and a pipe of its own, and the program
// thread writes to the pipe: no X request is ever made from another thread. Other video
// drivers keep SDL's way.
#pragma once

#include <SDL.h>

#include <atomic>

namespace zarpel::host {

class main_wakeup {
  public:
    // Main thread, once the video subsystem runs. wake_event: an event type of the
    // program's, for the drivers that keep SDL's way.
    main_wakeup(bool x11, Uint32 wake_event);
    ~main_wakeup();
    main_wakeup(const main_wakeup&) = delete;
    main_wakeup& operator=(const main_wakeup&) = delete;

    // Main thread: the window is open; its connection is watched from now on.
    void attach(SDL_Window* window);
    // Main thread: the next event, waiting up to timeout_ms for one or for notify().
    // drained: SDL's queue was emptied by the caller's last SDL_PollEvent and no X call
    // has been made since, so nothing can wait unseen in Xlib's queue.
    bool wait(SDL_Event& out, int timeout_ms, bool drained = false);
    // Any thread but the main one.
    void notify();

  private:
    void drain();

    Uint32 wake_event_;
    int pipe_[2] = {-1, -1};  // read, write; both unused when SDL's way is kept
    int x_fd_ = -1;
};

}  // namespace zarpel::host
