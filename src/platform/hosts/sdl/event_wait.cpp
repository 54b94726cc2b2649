#include "platform/hosts/sdl/event_wait.h"

#include <algorithm>
#include <climits>

#include "platform/hosts/sdl/x11_window.h"

#if defined(__linux__)
#include <poll.h>
#include <sys/prctl.h>

#include <ctime>
#endif

namespace zarpel::host {

event_wait::event_wait(const host_clock& clock, bool sdl_events)
    : clock_(clock), sdl_events_(sdl_events) {}

void event_wait::attach(SDL_Window* window) {
    attached_ = true;
    x_fd_ = x11_connection_fd(window);
}

bool event_wait::sleep_until(std::uint64_t deadline_us) {
#if defined(__linux__)
    if (!prepared_) {
        // The kernel gathers a thread's wake-ups by 50 us unless told otherwise: most of a
        // sleep's lateness. Set at the first sleep, not before: threads started earlier
        // from this one (the audio device's) keep the default.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        prepared_ = true;
    }
#endif
    const std::uint64_t now = clock_.now_us();
    const std::uint64_t left = deadline_us > now ? deadline_us - now : 0;
#if defined(__linux__)
    if (!attached_ || x_fd_ >= 0) {
        // poll() lets the kernel end a sleep up to a thousandth of its length late, to
        // gather wake-ups; asked for that much less, it ends on time. Should it come early,
        // the caller sleeps the rest.
        const std::uint64_t asked = left - left / 1001;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(asked / 1'000'000);
        ts.tv_nsec = static_cast<long>(asked % 1'000'000) * 1000;
        pollfd fd{x_fd_, POLLIN, 0};
        // Readable, or a signal: SDL makes Ctrl-C and the like an event.
        return ::ppoll(x_fd_ >= 0 ? &fd : nullptr, x_fd_ >= 0 ? 1 : 0, &ts, nullptr) != 0;
    }
#endif
    const int ms = static_cast<int>(std::min<std::uint64_t>((left + 999) / 1000, INT_MAX));
    if (!sdl_events_) {
        if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
        return false;
    }
    return SDL_WaitEventTimeout(nullptr, ms) != 0;
}

}  // namespace zarpel::host
