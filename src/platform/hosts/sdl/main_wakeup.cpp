/*
 * Wakes the main thread out of its wait for window events from another thread. With X11 and a
 * working pipe, wait() polls the pipe's read end together with the X connection's descriptor that
 * attach() looked up, and notify() writes one byte to the pipe. Otherwise notify() pushes a
 * wake_event_ event and wait() falls back to SDL_WaitEventTimeout.
 */
#include "platform/hosts/sdl/main_wakeup.h"

#include "platform/hosts/sdl/x11_window.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zarpel::host {

main_wakeup::main_wakeup(bool x11, Uint32 wake_event) : wake_event_(wake_event) {
#if !defined(_WIN32)
    // Non-blocking ends let notify() give up on a full pipe and let drain() stop on an empty one
    // instead of waiting.
    if (x11 && ::pipe(pipe_) == 0) {
        for (const int fd : pipe_) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        pipe_[0] = pipe_[1] = -1;
    }
#else
    (void)x11;
#endif
}

main_wakeup::~main_wakeup() {
#if !defined(_WIN32)
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
#endif
}

void main_wakeup::attach(SDL_Window* window) {
    if (pipe_[0] >= 0) x_fd_ = x11_connection_fd(window);
}

void main_wakeup::notify() {
#if !defined(_WIN32)
    if (pipe_[1] >= 0) {
        // A full pipe has a wake-up in it already.
        const char one = 1;
        [[maybe_unused]] const auto written = ::write(pipe_[1], &one, 1);
        return;
    }
#endif
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
}

void main_wakeup::drain() {
#if !defined(_WIN32)
    char buf[64];
    while (::read(pipe_[0], buf, sizeof buf) > 0) {
    }
#endif
}

bool main_wakeup::wait(SDL_Event& out, int timeout_ms, bool drained) {
#if !defined(_WIN32)
    if (pipe_[0] >= 0) {
        // Pumping first empties Xlib's own queue: events it read along with a reply
        // would not make the connection readable again.
        if (!drained && SDL_PollEvent(&out) != 0) return true;
        pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {x_fd_, POLLIN, 0}};
        const int r = ::poll(fds, x_fd_ >= 0 ? 2 : 1, timeout_ms);
        if (r > 0 && (fds[0].revents & POLLIN) != 0) drain();
        // Whether poll saw input, a wake-up or the timeout, SDL is pumped once more; false means
        // nothing is queued.
        return SDL_PollEvent(&out) != 0;
    }
#endif
    (void)drained;
    return SDL_WaitEventTimeout(&out, timeout_ms) != 0;
}

}  // namespace zarpel::host
