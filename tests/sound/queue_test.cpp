// Playing the note queue against the keyboard, its capacity, and the beep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound_fixture.h"

namespace zarpel {
namespace {

using testing::tone;
using Queue = testing::sound_test;

// Each note is two queue pairs, its sounding time and then its rest, and the key is looked at
// before the first pair and after each one: at 1 ms C8 still sounds to 187, at exactly 187 it
// stops there, 600 falls in F4's rest ending at 642, and 0 plays nothing.
TEST_F(Queue, AKeyStopsTheMusicAfterThePairItArrivesIn) {
    // The title opens C8 F4 G#8 F4 at tempo 140: pairs end at 187, 214, 588, 642, 829,
    // 856 and 1230 ms.
    const struct {
        std::uint64_t key_ms;
        std::uint64_t stop_ms;
    } cases[] = {{0, 0}, {1, 187}, {187, 187}, {200, 214}, {600, 642}, {1000, 1230}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_ms);
        // A session per case restarts the clock at 0 with no key waiting; it stands in for the
        // fixture's host until the case ends.
        testing::headless_session fresh;
        // The session resets only the run-time services, not the music.
        reset_sound();
        play_tune(tune_table[TUNE_TITLE]);
        fresh.machine.press_char(c.key_ms, 'p');
        flush_note_queue();
        EXPECT_EQ(fresh.machine.now_us(), c.stop_ms * 1000);
        EXPECT_EQ(note_queue_len, 0);
        const auto& log = fresh.machine.speaker_log();
        if (!log.empty()) {
            EXPECT_EQ(log.back().hz, 0u) << "the speaker is left sounding";
        }
        // The key is the caller's to read.
        ASSERT_TRUE(kbhit());
        EXPECT_EQ(getch(), 'p');
    }
}

// A key already waiting stops the flush before its first pair, yet the queue is emptied and the
// key is left unread.
TEST_F(Queue, AKeyAlreadyWaitingPlaysNothingAndStaysWaiting) {
    session.machine.press_char(0, 'q');
    play_tune(tune_table[TUNE_TITLE_FINAL]);
    EXPECT_TRUE(listen(flush_note_queue).empty());
    EXPECT_EQ(session.machine.now_us(), 0u);
    EXPECT_EQ(note_queue_len, 0);
    EXPECT_EQ(getch(), 'q');
}

TEST_F(Queue, WithTheMusicOffFlushingEmptiesTheQueueInSilence) {
    play_tune(tune_table[TUNE_TITLE]);
    ASSERT_EQ(note_queue_len, 256);
    sound_on = 0;
    EXPECT_TRUE(listen(flush_note_queue).empty());
    EXPECT_EQ(session.machine.now_us(), 0u);
    EXPECT_EQ(note_queue_len, 0);
    // Nothing of the old tune is left to play once the music is back on.
    sound_on = 1;
    EXPECT_TRUE(listen(flush_note_queue).empty());
}

TEST_F(Queue, WordsBeyondTheEndAreDropped) {
    // 130 notes of four words each: the last two do not fit.
    std::string tune = "MBL64" + std::string(128, 'C') + "DD$";
    play_tune(tune.c_str());
    ASSERT_EQ(note_queue_len, NOTE_QUEUE_WORDS);
    // Word 0 of each four is the pitch: 261 all through means neither D got in.
    for (int i = 0; i < NOTE_QUEUE_WORDS; i += 4) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue_words()[i], 261);
    }
    auto runs = listen(flush_note_queue);
    EXPECT_EQ(testing::total_ms(runs), 128u * 31);
    // The last run is the final C's 4 ms rest.
    EXPECT_EQ(runs.back(), (tone{0, 4}));
}

TEST_F(Queue, ASecondTuneFillsOnlyWhatIsLeft) {
    play_tune(tune_table[TUNE_TITLE]);
    const auto title = queue_words();
    flush_note_queue();
    play_tune(tune_table[TUNE_TITLE_FINAL]);
    const auto final_tune = queue_words();
    ASSERT_EQ(final_tune.size(), 280u);
    play_tune(tune_table[TUNE_TITLE]);
    auto expected = final_tune;
    // Only the first NOTE_QUEUE_WORDS - 280 words of the title fit after the final tune's 280.
    expected.insert(expected.end(), title.begin(), title.begin() + (NOTE_QUEUE_WORDS - 280));
    EXPECT_EQ(queue_words(), expected);
}

TEST_F(Queue, BeepsSoundWhateverTheMusicSwitchSays) {
    const struct {
        int hz;
        int ms;
    } beeps[] = {{100, 10}, {30, 60}, {60, 60}};
    for (std::int16_t on : {1, 0}) {
        for (const auto& b : beeps) {
            SCOPED_TRACE(std::to_string(b.hz) + " Hz, music " + std::to_string(on));
            sound_on = on;
            // Each beep is one run of its pitch for its full length, with sound_on at 1 or at 0.
            auto runs = listen([&] { beep(b.hz, b.ms); });
            EXPECT_EQ(runs, (std::vector<tone>{{static_cast<std::uint32_t>(b.hz),
                                                static_cast<std::uint64_t>(b.ms)}}));
        }
    }
}

}  // namespace
}  // namespace zarpel
