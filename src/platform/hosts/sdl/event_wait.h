// How the desktop host's one thread sleeps: until a time on the host clock, or until the
// window has something to say, whichever comes first.
//
// On X11 that is one poll() on the X connection with the time left, to the microsecond:
// the program's waits and the window's events are the same sleep, and nothing has to wake
// another thread. Before a window is open the sleep is the same call with nothing to watch,
// which a signal still ends. Elsewhere SDL's own wait for an event serves, to the
// millisecond, rounded up so that a wait never ends early.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/hosts/sdl/host_clock.h"

namespace zarpel::host {

class event_wait {
  public:
    // sdl_events: SDL's event loop runs (a window may open). Used by one thread only.
    event_wait(const host_clock& clock, bool sdl_events);
    event_wait(const event_wait&) = delete;
    event_wait& operator=(const event_wait&) = delete;

    // The window is open: its connection is watched from now on.
    void attach(SDL_Window* window);

    // Sleeps until deadline_us on the host clock at the latest; returns at once, having
    // looked, when the deadline has passed. True when events may be waiting (SDL's queue
    // must be pumped), false when the time simply ran out.
    bool sleep_until(std::uint64_t deadline_us);

  private:
    const host_clock& clock_;
    bool sdl_events_;
    bool attached_ = false;
    bool prepared_ = false;
    int x_fd_ = -1;
};

}  // namespace zarpel::host
