// The countdown: whole seconds from the clock's seconds field, shown in the status line.
#include "rules_fixture.h"

namespace zarpel {
namespace {

using testing::rules_test;

class Countdown : public rules_test {};

TEST_F(Countdown, TakesTheSecondsThatPassedAndShowsTheNewTime) {
    struct count_case {
        const char* what;
        int ref_sec;        // the reference second
        std::uint16_t ms;   // time that passes before the call, from 12:00:00.000
        int before, after;  // time_left
        bool life_was_over;
    };
    const count_case cases[] = {
        {"across the minute", 58, 2000, 100, 96, false},
        {"within the same second", 0, 999, 100, 100, false},
        {"a whole minute is lost", 0, 60000, 100, 100, false},
        {"a minute and a second", 0, 61000, 100, 99, false},
        {"runs out, never below zero", 0, 5000, 3, 0, false},
        {"runs out after the life ended", 0, 5000, 3, 0, true},
    };
    const auto time_up = testing::sound_of_tune(machine(), TUNE_TIME_UP);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::headless_session fresh;  // the clock back at 12:00:00.000
        reset_game();
        fake::reset();
        worm_state w{};
        w.lives = 3;
        w.time_left = static_cast<std::int16_t>(c.before);
        life_over = c.life_was_over ? 1 : 0;
        clock_ref.ti_sec = static_cast<std::uint8_t>(c.ref_sec);
        clock_ref.ti_min = 59;  // only the seconds count
        delay(c.ms);

        tick_timer(w);

        EXPECT_EQ(w.time_left, c.after);
        const bool changed = (c.ms / 1000) % 60 != c.ref_sec;
        EXPECT_EQ(clock_ref.ti_sec, changed ? (c.ms / 1000) % 60 : c.ref_sec);
        if (changed) {
            ASSERT_EQ(fake::calls.size(), 2u);
            EXPECT_EQ(fake::calls[0].what, fake::op::bar);
            EXPECT_EQ(fake::calls[0].col, 150);
            EXPECT_EQ(fake::calls[0].row, 1);
            EXPECT_EQ(fake::calls[0].text, "180,10");
            EXPECT_EQ(fake::calls[1].what, fake::op::text);
            EXPECT_EQ(fake::calls[1].col, 150);
            EXPECT_EQ(fake::calls[1].row, 0);
            EXPECT_EQ(fake::calls[1].text, std::to_string(c.after));
        } else {
            EXPECT_TRUE(fake::calls.empty());
        }
        const bool ran_out = c.after == 0;
        EXPECT_EQ(w.lives, ran_out ? 0 : 3);
        EXPECT_EQ(life_over, ran_out || c.life_was_over ? 1 : 0);
        const auto heard =
            testing::relative(fresh.machine.speaker_log(), 0, fresh.machine.speaker_log().size());
        EXPECT_EQ(heard, ran_out && !c.life_was_over ? time_up : std::vector<testing::tone>{});

        // A second call in the same second changes nothing. (The time-up tune takes long
        // enough to reach the next second.)
        if (ran_out) continue;
        const auto calls_before = fake::calls.size();
        const int time_before = w.time_left;
        tick_timer(w);
        EXPECT_EQ(w.time_left, time_before);
        EXPECT_EQ(fake::calls.size(), calls_before);
    }
}

}  // namespace
}  // namespace zarpel
