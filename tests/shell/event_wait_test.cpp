// The desktop host's sleeps: never over before their deadline, told apart from a sleep that
// something ended early, and ended by a signal (Ctrl-C before the window is open).
#include "platform/hosts/sdl/event_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace zarpel::host {
namespace {

TEST(EventWait, NeverEndsBeforeItsDeadline) {
    host_clock clock;
    event_wait waits(clock, false);
    // Past, now, and lengths from a microsecond to a few milliseconds.
    const std::int64_t lengths_us[] = {-500, 0, 1, 20, 45, 150, 400, 1'000, 2'500};
    int early = 0;
    for (int round = 0; round < 5; ++round)
        for (const std::int64_t len : lengths_us) {
            const std::uint64_t now = clock.now_us() + 1'000;
            const std::uint64_t deadline = std::uint64_t(std::int64_t(now) + len);
            while (clock.now_us() < now) {
            }
            EXPECT_FALSE(waits.sleep_until(deadline)) << "nothing but the time ended it";
            early += clock.now_us() < deadline ? 1 : 0;
        }
    EXPECT_EQ(early, 0);
}

#if defined(__linux__)
TEST(EventWait, ASignalEndsTheSleepAndSaysSo) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    host_clock clock;
    event_wait waits(clock, false);
    const pthread_t sleeper = pthread_self();
    std::atomic<bool> sent{false};
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(sleeper, SIGUSR1);
        sent = true;
    });
    // Should the signal be missed, the deadline ends the sleep ten seconds on and the test
    // fails instead of hanging.
    const std::uint64_t start = clock.now_us();
    const bool events = waits.sleep_until(start + 10'000'000);
    const std::uint64_t slept = clock.now_us() - start;
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(sent.load());
    EXPECT_TRUE(events);
    EXPECT_LT(slept, 5'000'000u);
}
#endif

}  // namespace
}  // namespace zarpel::host
