// The program thread's waits on the desktop: never over before their deadline, however the
// margin has settled, and over at once when the window is closed.
#include "platform/hosts/sdl/precise_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarpel::host {
namespace {

TEST(PreciseWait, NeverEndsBeforeItsDeadline) {
    for (const bool spin : {true, false}) {
        precise_wait waiter(precise_wait::clock::now(), spin);
        std::mutex m;
        std::condition_variable cv;
        // Lengths below, around and above the margin, many times so that the margin moves.
        const std::uint64_t lengths_us[] = {0, 1, 20, 45, 150, 400, 1'000, 2'500};
        int early = 0;
        for (int round = 0; round < 12; ++round)
            for (std::uint64_t len : lengths_us) {
                const std::uint64_t deadline = waiter.now_us() + len;
                EXPECT_TRUE(waiter.until(m, cv, deadline, [] { return false; }));
                early += waiter.now_us() < deadline ? 1 : 0;
            }
        EXPECT_EQ(early, 0) << (spin ? "spinning" : "sleeping only");
    }
}

TEST(PreciseWait, EndsWhenToldToStop) {
    for (const bool spin : {true, false}) {
        precise_wait waiter(precise_wait::clock::now(), spin);
        std::mutex m;
        std::condition_variable cv;
        bool closed = false;  // guarded by m, as the host's quit flag is
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            {
                std::lock_guard<std::mutex> lk(m);
                closed = true;
            }
            cv.notify_all();
        });
        // The stop comes 20 ms in; should it be missed, the deadline ends the wait ten
        // seconds later and the test fails instead of hanging.
        const bool reached =
            waiter.until(m, cv, waiter.now_us() + 10'000'000ull, [&] { return closed; });
        closer.join();
        EXPECT_FALSE(reached) << (spin ? "spinning" : "sleeping only");
    }
}

}  // namespace
}  // namespace zarpel::host
