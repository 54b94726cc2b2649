// Waits that end on their microsecond: a sleep to shortly before the deadline, then a
// spin for the rest. Used by the desktop host's program thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zarpel::host {

class precise_wait {
public:
    using clock = std::chrono::steady_clock;

    explicit precise_wait(clock::time_point epoch) : epoch_(epoch) {}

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
        std::uint64_t now = now_us();
        if (now + margin_us_ < deadline_us) {
            std::unique_lock<std::mutex> lk(m);
            cv.wait_until(lk, epoch_ + std::chrono::microseconds(deadline_us - margin_us_), stop);
            if (stop()) return false;
        }
        while (now_us() < deadline_us) {
            if (stop()) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::uint32_t margin_us() const { return margin_us_; }

private:
    clock::time_point epoch_;
    std::uint32_t margin_us_ = 200;
};

}  // namespace zarpel::host
