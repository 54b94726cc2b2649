// The eleven tunes as the speaker plays them, and the title tunes as they stand in the queue.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sound_fixture.h"

namespace zarpel {
namespace {

using testing::expected_runs;
using testing::expected_words;
using testing::note;
using testing::total_ms;

// Indexed by the TUNE_ numbers, so its order must follow theirs; the names label the parameterised
// cases.
const char* const tune_names[TUNE_COUNT] = {"TitleFinal", "Title",      "TimeUp",      "LifeLost",
                                            "Upstairs",   "Downstairs", "Transporter", "Wall",
                                            "Food",       "MegaFood",   "ExtraTime"};

// A 64th at tempo 120 with normal articulation: 31 ms, 27 sounding.
note n64(std::uint32_t hz) {
    return {hz, 27, 4};
}

struct event_tune {
    int index;
    std::vector<note> notes;
    // The whole run in ms, rests included; octave_after is the octave play_tune leaves set.
    std::uint64_t total;
    int octave_after;
};

// A failure shows the tune's own text rather than the struct's bytes.
void PrintTo(const event_tune& t, std::ostream* os) {
    *os << tune_table[t.index];
}

class EventTunes : public testing::sound_test, public ::testing::WithParamInterface<event_tune> {};

// Event tunes play in the foreground: all their sound is heard before play_tune returns, nothing
// stays queued, and the tempo ends at 120.
TEST_P(EventTunes, PlayInTheForegroundToTheMillisecond) {
    const event_tune& t = GetParam();
    auto runs = listen(tune_table[t.index]);
    EXPECT_EQ(runs, expected_runs(t.notes));
    EXPECT_EQ(total_ms(runs), t.total);
    EXPECT_EQ(note_queue_len, 0);
    EXPECT_EQ(tempo, 120);
    EXPECT_EQ(octave, t.octave_after);
}

const event_tune event_tunes[] = {
    {TUNE_TIME_UP,
     [] {
         std::vector<note> v;
         // Time up: 31 notes of 62 ms alternating between 3136 and 3520 Hz make 1922 ms, and the
         // four closing notes add 375 + 125 + 250 + 250, giving 2922.
         for (int i = 0; i < 31; ++i) v.push_back({i % 2 == 0 ? 3136u : 3520u, 54, 8});
         v.insert(v.end(), {{130, 328, 47}, {146, 109, 16}, {155, 218, 32}, {130, 218, 32}});
         return v;
     }(),
     2922, 2},
    {TUNE_LIFE_LOST,
     {{220, 218, 32}, {207, 218, 32}, {196, 109, 16}, {185, 109, 16}, {174, 437, 63}},
     1250,
     2},
    {TUNE_UPSTAIRS,
     {n64(523), n64(587), n64(659), n64(698), n64(784), n64(880), n64(987), n64(1046)},
     248,
     5},
    {TUNE_DOWNSTAIRS,
     {n64(1046), n64(3951), n64(3520), n64(3136), n64(2794), n64(2637), n64(2349), n64(2093)},
     248,
     6},
    // Octave 8 is silent, so the tune opens with 31 ms of nothing.
    {TUNE_TRANSPORTER, {n64(0), n64(4186), n64(2093), n64(1046)}, 124, 5},
    {TUNE_WALL, {n64(65), n64(73), n64(65), n64(73), n64(65)}, 155, 1},
    {TUNE_FOOD, {n64(261), n64(392), n64(523)}, 93, 3},
    {TUNE_MEGA_FOOD, {n64(523), n64(784), n64(1046)}, 93, 4},
    {TUNE_EXTRA_TIME, {n64(6272), n64(4186)}, 62, 7},
};

// Cases take their names from tune_names, so a failure names the tune.
INSTANTIATE_TEST_SUITE_P(Table, EventTunes, ::testing::ValuesIn(event_tunes),
                         [](const auto& p) { return std::string(tune_names[p.param.index]); });

// Title tunes: the notes, as read off the score by hand.
std::vector<note> title_final_notes() {
    // Tempo 170, staccato.
    const note Q{0, 264, 88}, E{0, 132, 44}, DQ{0, 396, 132};
    // at gives a pitch to one of the lengths above; a quarter at tempo 170 is 352 ms, with three
    // quarters of it sounding: 264 + 88.
    auto at = [](std::uint32_t hz, note n) { return note{hz, n.on, n.rest}; };
    const std::vector<note> bar1 = {at(392, Q), at(349, E), at(349, E), at(329, Q), at(349, Q),
                                    at(370, Q), at(392, Q), at(370, Q), at(392, Q)};
    const std::vector<note> bar2 = {at(440, Q), at(392, E), at(392, E), at(370, Q), at(392, Q),
                                    at(440, Q), at(466, Q), at(440, Q), at(466, Q)};
    const std::vector<note> bar3 = {at(523, Q), at(466, E), at(466, E), at(440, Q), at(466, Q),
                                    at(440, Q), at(392, Q), at(370, Q), at(392, Q)};
    const std::vector<note> bar4 = {at(466, Q), at(440, E), at(440, E), at(392, Q), at(440, Q),
                                    at(392, Q), at(349, Q), at(329, Q), at(349, Q)};
    const std::vector<note> bar7 = {at(523, Q), at(466, E), at(466, E),  at(440, Q), at(466, Q),
                                    at(440, Q), at(392, Q), at(523, DQ), at(392, E)};
    const std::vector<note> bar8 = {at(349, Q), at(349, Q), at(523, DQ), at(466, E),
                                    at(466, Q), at(261, Q), at(932, Q)};
    std::vector<note> all;
    // Bars 1 and 2 come back before 7 and 8, giving 70 notes and so 280 words; bars 1 to 4 and 7
    // each last 2816 ms and bar 8 lasts 2464, 22176 in all.
    for (const auto* bar : {&bar1, &bar2, &bar3, &bar4, &bar1, &bar2, &bar7, &bar8})
        all.insert(all.end(), bar->begin(), bar->end());
    return all;
}

std::vector<note> title_notes() {
    // Tempo 140, normal articulation; the second half an octave up.
    const note Q{0, 374, 54}, E{0, 187, 27}, DQ{0, 561, 81}, DH{0, 1124, 161};
    struct pitch {
        std::uint32_t C, E, F, G, Gs, As, C2;
    };
    // One half is 32 notes: twice the motif, a nine-note bar, the motif, four notes ending on a
    // dotted quarter, and seven ending on a dotted half; at 214, 428, 642 and 1285 ms per eighth,
    // quarter, dotted quarter and dotted half, it lasts 10487 ms.
    auto half = [&](pitch p) {
        auto at = [](std::uint32_t hz, note n) { return note{hz, n.on, n.rest}; };
        const std::vector<note> motif = {at(p.C, E), at(p.F, Q), at(p.Gs, E), at(p.F, Q)};
        std::vector<note> v;
        v.insert(v.end(), motif.begin(), motif.end());
        v.insert(v.end(), motif.begin(), motif.end());
        v.insert(v.end(), {at(p.C, E), at(p.F, Q), at(p.G, E), at(p.Gs, E), at(p.G, E), at(p.F, E),
                           at(p.E, Q), at(p.F, E), at(p.G, Q)});
        v.insert(v.end(), motif.begin(), motif.end());
        v.insert(v.end(), {at(p.C, E), at(p.F, Q), at(p.Gs, E), at(p.F, DQ)});
        v.insert(v.end(), {at(p.C2, E), at(p.C2, E), at(p.C, E), at(p.As, E), at(p.Gs, E),
                           at(p.G, E), at(p.F, DH)});
        return v;
    };
    // Both halves make 64 notes, 256 words and 20974 ms.
    std::vector<note> all = half({261, 329, 349, 392, 415, 466, 523});
    std::vector<note> high = half({523, 659, 698, 784, 830, 932, 1046});
    all.insert(all.end(), high.begin(), high.end());
    return all;
}

struct title_tune {
    int index;
    // A function, so each test builds its own list.
    std::vector<note> (*notes)();
    int words;
    std::uint64_t total;
    int tempo;
};

void PrintTo(const title_tune& t, std::ostream* os) {
    *os << "title tune " << t.index;
}

class TitleTunes : public testing::sound_test, public ::testing::WithParamInterface<title_tune> {};

// A title tune only queues: listen hears no run at all, not even silence, so under a millisecond
// passed; the tempo stays at the tune's own and the octave at 4.
TEST_P(TitleTunes, QueueEveryNoteAndTakeNoTime) {
    const title_tune& t = GetParam();
    auto runs = listen(tune_table[t.index]);
    EXPECT_TRUE(runs.empty()) << "a background tune sounded at once";
    EXPECT_EQ(note_queue_len, t.words);
    // Four words per note, as expected_words lays them out.
    EXPECT_EQ(queue_words(), expected_words(t.notes()));
    EXPECT_EQ(tempo, t.tempo);
    EXPECT_EQ(octave, 4);
}

TEST_P(TitleTunes, PlayWholeWhenFlushed) {
    const title_tune& t = GetParam();
    play_tune(tune_table[t.index]);
    // The flush sounds every queued note and leaves the queue empty.
    auto runs = listen(flush_note_queue);
    EXPECT_EQ(runs, expected_runs(t.notes()));
    EXPECT_EQ(total_ms(runs), t.total);
    EXPECT_EQ(note_queue_len, 0);
}

// words is four per note: 70 notes for the final tune and 64 for the title.
const title_tune title_tunes[] = {
    {TUNE_TITLE_FINAL, title_final_notes, 280, 22176, 170},
    {TUNE_TITLE, title_notes, 256, 20974, 140},
};

INSTANTIATE_TEST_SUITE_P(Table, TitleTunes, ::testing::ValuesIn(title_tunes),
                         [](const auto& p) { return std::string(tune_names[p.param.index]); });

}  // namespace
}  // namespace zarpel
