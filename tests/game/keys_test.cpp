// The keys during a game: steering, quitting, pause, speed and sound.
#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

class Keys : public rules_test {
  protected:
    worm_state w{};
    void SetUp() override {
        rules_test::SetUp();
        w.dir = DIR_RIGHT;
        w.lives = 3;
        w.time_left = 100;
    }
};

TEST_F(Keys, EachKeyDoesItsOneThing) {
    struct key_case {
        const char* what;
        std::uint8_t ascii, scan;
        int dir, lives, life_over, step_delay, sound_on;
    };
    // Starting from dir right, 3 lives, step 150, sound on.
    const key_case cases[] = {
        {"up", 0, 72, DIR_UP, 3, 0, 150, 1},
        {"right", 0, 77, DIR_RIGHT, 3, 0, 150, 1},
        {"down", 0, 80, DIR_DOWN, 3, 0, 150, 1},
        {"left: straight back", 0, 75, DIR_LEFT, 3, 0, 150, 1},
        {"Esc", 27, 0, DIR_RIGHT, 0, 1, 150, 1},
        {"Q", 'Q', 0, DIR_RIGHT, 0, 1, 150, 1},
        {"q", 'q', 0, DIR_RIGHT, 0, 1, 150, 1},
        {"1", '1', 0, DIR_RIGHT, 3, 0, 200, 1},
        {"3", '3', 0, DIR_RIGHT, 3, 0, 100, 1},
        {"M", 'M', 0, DIR_RIGHT, 3, 0, 150, 0},
        {"m", 'm', 0, DIR_RIGHT, 3, 0, 150, 0},
        {"F1", 0, 59, DIR_RIGHT, 3, 0, 150, 1},
        {"Home", 0, 71, DIR_RIGHT, 3, 0, 150, 1},
        {"a letter", 'x', 0, DIR_RIGHT, 3, 0, 150, 1},
        {"H: the up key's scan code as a character", 'H', 0, DIR_RIGHT, 3, 0, 150, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.dir = DIR_RIGHT;
        w.lives = 3;
        life_over = 0;
        step_delay = 150;
        sound_on = 1;
        // Queues the key at the machine's current millisecond, so the poll finds it at once.
        machine().press(machine().now_us() / 1000, c.ascii, c.scan);

        poll_keyboard(w);

        EXPECT_EQ(w.dir, c.dir);
        EXPECT_EQ(w.lives, c.lives);
        EXPECT_EQ(life_over, c.life_over);
        EXPECT_EQ(step_delay, c.step_delay);
        EXPECT_EQ(sound_on, c.sound_on);
        EXPECT_EQ(kbhit(), 0) << "the whole key is read";
    }
}

TEST_F(Keys, SpeedAndSoundKeysChangeSettingsForGood) {
    // Ends on '3' again, so the value 100 is reached both from the starting 150 and after '2' has
    // set 150 again.
    const std::pair<char, std::int16_t> speeds[] = {{'3', 100}, {'1', 200}, {'2', 150}, {'3', 100}};
    for (auto [key, step] : speeds) {
        machine().press_char(0, key);
        poll_keyboard(w);
        EXPECT_EQ(step_delay, step) << key;
    }
    for (int presses = 1; presses <= 3; ++presses) {
        machine().press_char(0, 'M');
        poll_keyboard(w);
        // Each M flips the sound. It is off after the first and third presses and on after the
        // second.
        EXPECT_EQ(sound_on, presses % 2 == 0 ? 1 : 0);
    }
}

TEST_F(Keys, NoKeyReturnsAtOnceAndKeysWaitTheirTurnOnePerCall) {
    const worm_state before = w;
    // With no key queued, the poll neither moves the clock nor changes any field of the worm.
    poll_keyboard(w);
    EXPECT_EQ(machine().now_us(), 0u);
    EXPECT_TRUE(testing::same_worm(w, before));

    // Three keys are queued at once, and each poll takes only the oldest.
    machine().press_scan(0, 72);
    machine().press_char(0, '3');
    machine().press_scan(0, 75);
    poll_keyboard(w);
    // Only the up arrow has been read. The '3' still waits, so step_delay keeps its start value of
    // 150.
    EXPECT_EQ(w.dir, DIR_UP);
    EXPECT_EQ(step_delay, 150);
    poll_keyboard(w);
    EXPECT_EQ(w.dir, DIR_UP);
    EXPECT_EQ(step_delay, 100);
    poll_keyboard(w);
    EXPECT_EQ(w.dir, DIR_LEFT);
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(Keys, APollWaitsAMillisecondOnlyPastTheBoundOfTicksWithoutAWait) {
    // Twice: from the start, and again after the program has waited.
    for (std::uint64_t start_us : {std::uint64_t{0}, std::uint64_t{12'000}}) {
        SCOPED_TRACE(start_us);
        if (start_us != 0) {
            // The first pass left the clock at 2 ms, so this 10 ms delay brings it to 12 ms, the
            // start_us of the second pass.
            delay(10);
            poll_keyboard(w);  // sees the wait and starts counting afresh
            ASSERT_EQ(machine().now_us(), start_us);
        }
        // These are TIMELESS_TICKS_BOUND - 1 polls, all under the bound, so none of them waits.
        for (std::uint32_t i = 1; i < TIMELESS_TICKS_BOUND; ++i) poll_keyboard(w);
        EXPECT_EQ(machine().now_us(), start_us) << "no poll below the bound waits";
        machine().press_scan(start_us / 1000, 72);
        // This poll reaches the bound, so it waits 1 ms before it reads the key.
        poll_keyboard(w);
        EXPECT_EQ(machine().now_us(), start_us + 1000);
        EXPECT_EQ(w.dir, DIR_UP) << "and the key is still read";
        poll_keyboard(w);
        EXPECT_EQ(machine().now_us(), start_us + 2000) << "every poll past the bound waits";
        // Turns the worm right again so that the second pass can see the up key change it.
        w.dir = DIR_RIGHT;
    }
}

TEST_F(Keys, PauseWaitsForAKeyThatDoesNothingElseAndKeepsTheCountdownStill) {
    struct pause_case {
        const char* what;
        std::uint8_t ascii, scan;
    };
    for (const pause_case c : {pause_case{"cursor key", 0, 75}, pause_case{"Esc", 27, 0},
                               pause_case{"letter", 'p', 0}}) {
        SCOPED_TRACE(c.what);
        // Each case runs on a fresh headless session, so its clock starts from zero and its key
        // queue is empty.
        testing::headless_session fresh;
        fake::reset();
        w.dir = DIR_RIGHT;
        w.lives = 3;
        w.time_left = 100;
        life_over = 0;
        step_delay = 150;
        // Paused at 12:00:00.700, resumed 5 min 17.5 s later; a '3' typed meanwhile waits.
        delay(700);
        gettime(&clock_ref);
        // The space pauses the game at 700 ms. The resuming key comes at 318200 ms, 5 min 17.5 s
        // later, and the pause consumes it, so even a cursor key or Esc does nothing else.
        fresh.machine.press_char(700, ' ');
        fresh.machine.press(318'200, c.ascii, c.scan);
        fresh.machine.press_char(318'200, '3');

        poll_keyboard(w);

        // The poll blocks until the resuming key's time, so the clock lands exactly on it.
        EXPECT_EQ(fresh.machine.now_us(), 318'200'000u);
        EXPECT_EQ(w.dir, DIR_RIGHT);
        EXPECT_EQ(w.lives, 3);
        EXPECT_EQ(life_over, 0);
        EXPECT_EQ(step_delay, 150);
        time_of_day now;
        gettime(&now);
        // clock_ref was taken at 0.7 s. Matching the time after the resume, 5 min 18.2 s in, shows
        // it was moved forward by the whole pause.
        EXPECT_EQ(clock_ref.ti_sec, now.ti_sec);
        EXPECT_EQ(clock_ref.ti_min, now.ti_min);
        EXPECT_TRUE(fake::calls.empty()) << "nothing shows the pause";

        // The countdown takes none of the pause, not even the 0.3 s left of the second
        // in which it began: the next second comes 0.8 s after the resume.
        delay(799);
        tick_timer(w);
        EXPECT_EQ(w.time_left, 100);
        delay(1);
        tick_timer(w);
        EXPECT_EQ(w.time_left, 99);

        poll_keyboard(w);
        EXPECT_EQ(step_delay, 100) << "a key typed during the pause waits for its turn";
    }
}

}  // namespace
}  // namespace zarpel
