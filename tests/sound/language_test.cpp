// The music-string language: durations, pitches, commands, modes and malformed strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound_fixture.h"

namespace zarpel {
namespace {

using testing::tone;
using Language = testing::sound_test;

// One background note: its pitch, sounding time and rest as queue words.
struct queued_note {
    const char* tune;
    std::uint16_t hz;
    std::uint16_t on;
    std::uint16_t rest;
};

TEST_F(Language, DurationsOfLengthsTempiDotsAndArticulation) {
    const queued_note cases[] = {
        {"MBL1C$", 261, 1750, 250},
        {"MBL2C$", 261, 875, 125},
        {"MBC$", 261, 437, 63},
        {"MBL8C$", 261, 218, 32},
        {"MBL16C$", 261, 109, 16},
        {"MBL32C$", 261, 54, 8},
        {"MBL64C$", 261, 27, 4},
        {"MBT140L2C$", 261, 749, 108},
        {"MBT140C$", 261, 374, 54},
        {"MBT140L8C$", 261, 187, 27},
        {"MBT170C$", 261, 308, 44},
        {"MBT170L8C$", 261, 154, 22},
        {"MBC8.$", 261, 328, 47},
        {"MBT140C2.$", 261, 1124, 161},
        {"MBT170MSC$", 261, 264, 88},
        {"MBMLC$", 261, 500, 0},
        {"MBMSMNC$", 261, 437, 63},
        // Beyond the tunes' range: worked in 32 bits, held to what delay can wait.
        {"MBT10L1C.$", 261, 31500, 4500},
        {"MBT1L1C$", 261, 57343, 8192},
        {"MBT5L1C.$", 261, 57343, 8192},
        {"MBT1L1MLC$", 261, 65535, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tune);
        reset_sound();
        play_tune(c.tune);
        EXPECT_EQ(queue_words(), (std::vector<std::uint16_t>{c.hz, c.on, 0, c.rest}));
    }
}

TEST_F(Language, PitchesOfLettersSharpsFlatsAndOctaves) {
    // Every case is a quarter at tempo 120: a silent note keeps its full duration.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"O3C", 261},  {"O3A", 440},  {"O0C", 32},   {"O7B", 7902},      {"O8C", 0},
        {"O3C#", 277}, {"O3C+", 277}, {"O3Db", 277}, {"O3D-", 277},      {"O3Bb", 466},
        {"O3Gb", 370}, {"O3Cb", 493}, {"O3E#", 0},   {"O3B#", 0},        {"O3Fb", 0},
        {"O3C#b", 0},  {"O3D#b", 0},  {"O3B#b", 0},  {"O3G#-", 0},       {"O2D#", 155},
        {"O5B", 1975}, {"O6A", 3520}, {"O1D", 73},   {"O3>>>>>C", 4186}, {"O255C", 0},
    };
    for (const auto& [spelling, hz] : cases) {
        SCOPED_TRACE(spelling);
        reset_sound();
        play_tune(("MB" + std::string(spelling) + "$").c_str());
        EXPECT_EQ(queue_words(), (std::vector<std::uint16_t>{hz, 437, 0, 63}));
    }
}

TEST_F(Language, OctaveStepsStopAtTheEnds) {
    const struct {
        int start;
        const char* tune;
        int end;
    } cases[] = {
        {0, "<$", 0}, {1, "<<$", 0}, {7, ">$", 7},   {6, ">>$", 7},
        {8, ">$", 8}, {8, "<$", 7},  {3, "><<$", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tune);
        octave = static_cast<std::int16_t>(c.start);
        play_tune(c.tune);
        EXPECT_EQ(octave, c.end);
    }
}

struct foreground_case {
    const char* tune;
    std::vector<tone> runs;
};

TEST_F(Language, ForegroundStrings) {
    const foreground_case cases[] = {
        // A length number sticks for later notes and pauses; a dot does not.
        {"C8D$", {{261, 218}, {0, 32}, {293, 218}, {0, 32}}},
        {"P8C$", {{0, 250}, {261, 218}, {0, 32}}},
        {"C8.D$", {{261, 328}, {0, 47}, {293, 218}, {0, 32}}},
        {"C8..D$", {{261, 328}, {0, 47}, {293, 218}, {0, 32}}},
        {"P8.C$", {{0, 375}, {261, 218}, {0, 32}}},
        // A digit that follows no note is skipped.
        {"C 8D$", {{261, 437}, {0, 63}, {293, 437}, {0, 63}}},
        {"L8L260C$", {{261, 437}, {0, 63}}},
        // The character after "M" is consumed, whatever it is.
        {"MSMXC$", {{261, 437}, {0, 63}}},
        {"MSMCC$", {{261, 437}, {0, 63}}},
        {"MLC$", {{261, 500}}},
        {"MLCD$", {{261, 500}, {293, 500}}},
        {"O8C64<C$", {{0, 31}, {4186, 27}, {0, 4}}},
        {"E#$", {{0, 500}}},
        {"c$", {}},
        {"cC$", {{261, 437}, {0, 63}}},
        {"|x.#9 $", {}},
        // Zero tempo and zero lengths keep what was there.
        {"T0C$", {{261, 437}, {0, 63}}},
        {"TC$", {{261, 437}, {0, 63}}},
        {"L8L0C$", {{261, 218}, {0, 32}}},
        {"L8LC$", {{261, 218}, {0, 32}}},
        {"C8D0$", {{261, 218}, {0, 32}, {293, 218}, {0, 32}}},
        {"L8P0C$", {{0, 250}, {261, 218}, {0, 32}}},
        {"P8PC$", {{0, 500}, {261, 218}, {0, 32}}},
        {"L8P256C$", {{0, 250}, {261, 218}, {0, 32}}},
        // The string ends at "$", or at its end when it has none.
        {"C", {{261, 437}, {0, 63}}},
        {"CM", {{261, 437}, {0, 63}}},
        {"CM$D$", {{261, 437}, {0, 63}}},
        {"C$D", {{261, 437}, {0, 63}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tune);
        reset_sound();
        EXPECT_EQ(listen(c.tune), c.runs);
        EXPECT_EQ(tempo, 120);
        EXPECT_EQ(note_queue_len, 0);
    }
}

TEST_F(Language, ModeSwitchAtTheVeryEndReadsNothingBeyond) {
    const char tune[] = {'C', 'M', '\0', 'D', '$'};
    EXPECT_EQ(listen(tune), (std::vector<tone>{{261, 437}, {0, 63}}));
}

TEST_F(Language, StringsLongerThan256CharactersPlayToTheirEnd) {
    session.machine.set_time_limit_ms(60'000);  // a wrapping position would loop until here
    std::string tune;
    for (int i = 0; i < 100; ++i) tune += "C64|";
    tune += "D$";
    auto runs = listen(tune.c_str());
    ASSERT_EQ(runs.size(), 202u);
    EXPECT_EQ(testing::total_ms(runs), 101u * 31);
    EXPECT_EQ(runs[198], (tone{261, 27}));
    EXPECT_EQ(runs[200], (tone{293, 27})) << "the last note, past position 400";
    EXPECT_EQ(runs[201], (tone{0, 4}));
}

TEST_F(Language, BackgroundAndForegroundInOneString) {
    // Queued notes stay queued when the string switches back to the foreground; the
    // pause's length carries over the switch.
    auto runs = listen("MBCP8MFD$");
    EXPECT_EQ(runs, (std::vector<tone>{{293, 218}, {0, 32}}));
    EXPECT_EQ(queue_words(), (std::vector<std::uint16_t>{261, 437, 0, 63, 0, 250}));
}

TEST_F(Language, ParseNumber) {
    const struct {
        const char* text;
        int from;
        std::uint8_t value;
        int to;
    } cases[] = {
        {"123", 0, 123, 3}, {"260", 0, 4, 3}, {"999", 0, 231, 3}, {"007C", 0, 7, 3},
        {"L32G", 1, 32, 3}, {"x12", 0, 0, 0}, {"", 0, 0, 0},      {"C$", 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int pos = c.from;
        EXPECT_EQ(parse_number(c.text, pos), c.value);
        EXPECT_EQ(pos, c.to);
    }
}

// What one string leaves behind for the next: tempo and octave carry over; length,
// articulation and mode start afresh.
TEST_F(Language, StateCarriedFromOneStringToTheNext) {
    const struct {
        const char* first;
        const char* second;
        std::vector<tone> runs;
    } cases[] = {
        {"T140O5$", "C$", {{1046, 374}, {0, 54}}},
        {"O4C64G>C<$", "C$", {{523, 437}, {0, 63}}},
        {"L8MSMB$", "C$", {{261, 437}, {0, 63}}},
        {"ML>$", "C$", {{523, 437}, {0, 63}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        reset_sound();
        play_tune(c.first);
        EXPECT_EQ(listen(c.second), c.runs);
    }
}

TEST_F(Language, WithTheMusicOffStringsAreReadButSilentAndInstant) {
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"T140O5C$", {140, 5}},
        {"MBT170O2C8.P4<D$", {170, 1}},
        {tune_table[TUNE_TITLE_FINAL], {170, 4}},
        {tune_table[TUNE_TIME_UP], {120, 2}},
    };
    for (const auto& [tune, state] : cases) {
        SCOPED_TRACE(tune);
        reset_sound();
        sound_on = 0;
        EXPECT_TRUE(listen(tune).empty());
        EXPECT_EQ(session.machine.now_us(), 0u);
        EXPECT_EQ(note_queue_len, 0);
        EXPECT_EQ(tempo, state.first);
        EXPECT_EQ(octave, state.second);
    }
}

}  // namespace
}  // namespace zarpel
