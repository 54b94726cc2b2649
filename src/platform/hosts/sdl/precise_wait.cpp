#include "platform/hosts/sdl/precise_wait.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zarpel::host {

namespace {

// The margin covers this share of recent sleeps; the rest wake a little late.
constexpr double COVERED = 0.75;
// Added to the percentile, for the spin's own start.
constexpr std::uint32_t GUARD_US = 20;
constexpr std::uint32_t MIN_MARGIN_US = 30;
// Beyond this, lateness is the machine being busy, which spinning longer does not mend.
constexpr std::uint32_t MAX_MARGIN_US = 300;
// The margin is worked out again after this many sleeps.
constexpr std::size_t RECOMPUTE_EVERY = 8;

}  // namespace

void precise_wait::prepare_thread() {
#if defined(__linux__)
    thread_local bool prepared = false;
    if (!prepared) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        prepared = true;
    }
#endif
}

void precise_wait::learn(std::uint64_t late_us) {
    late_[seen_ % HISTORY] =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(late_us, MAX_MARGIN_US));
    ++seen_;
    if (seen_ < RECOMPUTE_EVERY || seen_ % RECOMPUTE_EVERY != 0) return;
    const std::size_t n = std::min(seen_, HISTORY);
    std::array<std::uint32_t, HISTORY> sorted = late_;
    auto k = sorted.begin() + static_cast<std::ptrdiff_t>(COVERED * double(n - 1));
    std::nth_element(sorted.begin(), k, sorted.begin() + static_cast<std::ptrdiff_t>(n));
    margin_us_ = std::clamp<std::uint32_t>(*k + GUARD_US, MIN_MARGIN_US, MAX_MARGIN_US);
}

void precise_wait::relax() {
    // Tells the core that this is a spin: the other hardware thread gets the pipeline, and
    // the core draws less power while it waits.
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ volatile("yield");
#endif
}

}  // namespace zarpel::host
