// Waits that end on their microsecond: a sleep to shortly before the deadline, then a
// spin for the rest. How long before depends on how late this machine's sleeps wake: the
// waiter learns it from its own sleeps, so that it spins no longer than it must. Used by
// one thread at a time (the desktop host's program thread).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zarpel::host {

// The desktop host's time: microseconds since its start on the steady clock, read alike by
// the program, window and audio threads.
class host_clock {
  public:
    using clock = std::chrono::steady_clock;
    clock::time_point epoch() const { return epoch_; }
    std::uint64_t now_us() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - epoch_).count());
    }

  private:
    const clock::time_point epoch_ = clock::now();
};

class precise_wait {
  public:
    using clock = std::chrono::steady_clock;

    // spin false: the sleep goes on to the deadline itself, and the wait ends as late as
    // the kernel wakes the thread (tens of microseconds) without spending the CPU of a spin.
    explicit precise_wait(clock::time_point epoch, bool spin = true) : epoch_(epoch), spin_(spin) {}

    // Microseconds since the epoch.
    std::uint64_t now_us() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - epoch_).count());
    }

    // Sleeps on cv until shortly before deadline_us, then spins to it. stop() is asked
    // under the mutex while sleeping and without it while spinning; when it holds, the wait
    // ends at once and returns false.
    template <class Stop>
    bool until(std::mutex& m, std::condition_variable& cv, std::uint64_t deadline_us, Stop stop) {
        prepare_thread();
        const std::uint64_t margin = spin_ ? margin_us_ : 0;
        if (now_us() + margin < deadline_us) {
            const std::uint64_t wake_at = deadline_us - margin;
            {
                std::unique_lock<std::mutex> lk(m);
                cv.wait_until(lk, epoch_ + std::chrono::microseconds(wake_at), stop);
                if (stop()) return false;
            }
            const std::uint64_t woke = now_us();
            if (spin_) learn(woke > wake_at ? woke - wake_at : 0);
        }
        while (now_us() < deadline_us) {
            if (stop()) return false;
            relax();
        }
        return true;
    }

    // How much earlier than its deadline a wait stops sleeping, now.
    std::uint32_t margin_us() const { return margin_us_; }

  private:
    // Asks the kernel to end this thread's sleeps on time rather than gather their wake-ups
    // (the default slack of 50 us is most of a sleep's lateness).
    static void prepare_thread();
    // One sleep woke this late: every so often the margin becomes a high percentile of the
    // recent lateness.
    void learn(std::uint64_t late_us);
    static void relax();

    static constexpr std::size_t HISTORY = 64;

    clock::time_point epoch_;
    bool spin_;
    std::uint32_t margin_us_ = 200;
    std::array<std::uint32_t, HISTORY> late_{};
    std::size_t seen_ = 0;
};

}  // namespace zarpel::host
