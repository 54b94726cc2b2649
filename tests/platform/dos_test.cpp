/*
 * Tests the DOS-style run-time services (sound, delay, keyboard, clock, random numbers, text
 * conversion and console output) against a headless host whose clock is virtual and whose keys are
 * scripted. Each test opens a headless_session, which installs its machine as the current host, so
 * the free functions act on that machine. ResetDos checks that reset_dos returns every service to
 * its program-start state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/headless_session.h"

namespace zarpel {
namespace {

using testing::headless_session;

TEST(Delay, AdvancesTheVirtualClockAndStampsTheSpeaker) {
    headless_session s;
    sound(440);
    // Delays count milliseconds of virtual time: the two log entries are 27'000 us apart, and
    // adding the later 4 ms brings the clock to 31'000 us.
    delay(27);
    nosound();
    delay(4);
    sound(18);  // ignored, as on the PC
    // The log holds only two entries, so neither the ignored 18 Hz nor this second switch-off adds
    // one.
    sound(0);
    const auto& log = s.machine.speaker_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hz, 440u);
    EXPECT_EQ(log[1].at_us - log[0].at_us, 27'000u);
    EXPECT_EQ(log[1].hz, 0u);
    EXPECT_EQ(s.machine.now_us(), 31'000u);
    delay(0);
    EXPECT_EQ(s.machine.now_us(), 31'000u);
}

TEST(Keyboard, ExtendedKeysArriveAsZeroThenScanCode) {
    headless_session s;
    // The first argument is the arrival time in milliseconds; press_char(500, ...) below moves the
    // clock to 500'000 us.
    s.machine.press_scan(0, 72);
    s.machine.press_char(0, 'q');
    EXPECT_TRUE(kbhit());
    // An extended key reads as two getch results, 0 and then its scan code.
    EXPECT_EQ(getch(), 0);
    EXPECT_TRUE(kbhit());  // the scan code is still waiting
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(getch(), 'q');
    EXPECT_FALSE(kbhit());
}

TEST(Keyboard, KeysArriveAtTheirTimeAndGetchWaitsForThem) {
    headless_session s;
    s.machine.press_char(500, 'P');
    EXPECT_FALSE(kbhit());
    // getch advances the virtual clock to the key's arrival time.
    EXPECT_EQ(getch(), 'P');
    EXPECT_EQ(s.machine.now_us(), 500'000u);
    // With the script used up and the buffer empty, getch throws rather than waiting forever.
    EXPECT_THROW(getch(), host::script_exhausted);
}

TEST(Keyboard, AFullBufferDropsNewKeys) {
    headless_session s;
    // Twenty keys arrive at once; only the first KEY_BUFFER_SIZE come out, in order.
    for (int i = 0; i < 20; ++i) s.machine.press_char(0, static_cast<char>('a' + i));
    ASSERT_TRUE(kbhit());
    for (int i = 0; i < KEY_BUFFER_SIZE; ++i) EXPECT_EQ(getch(), 'a' + i);
    EXPECT_FALSE(kbhit());
}

TEST(Clock, TimeOfDayFollowsTheVirtualClock) {
    headless_session s;  // the calendar starts at 12:00:00.00 UTC
    time_of_day t;
    gettime(&t);
    EXPECT_EQ(t.ti_hour, 12);
    EXPECT_EQ(t.ti_min, 0);
    EXPECT_EQ(t.ti_sec, 0);
    std::int64_t start = time(nullptr);
    // 61'230 ms gives 1 min, 1 s and 23 hundredths, while time() moves by whole seconds only, so
    // by 61.
    delay(61'230);
    gettime(&t);
    EXPECT_EQ(t.ti_min, 1);
    EXPECT_EQ(t.ti_sec, 1);
    EXPECT_EQ(t.ti_hund, 23);
    EXPECT_EQ(time(nullptr) - start, 61);
}

TEST(Random, SameSeedSameSequenceWithinRange) {
    headless_session s;
    srand(1234);
    int first[5];
    for (int& v : first) v = rand();
    srand(1234);
    for (int v : first) EXPECT_EQ(rand(), v);
    // The bounds start at opposite ends, so the checks pass only if the draws reach both 0 and
    // 32767.
    int lo = 32767, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        int v = rand();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
}

int idle_calls = 0;
void count_idle() {
    ++idle_calls;
}

TEST(ResetDos, PutsEveryRunTimeServiceBackToProgramStart) {
    // One host is left with some state by before; after checks a second, fresh host once reset_dos
    // has run.
    struct reset_case {
        const char* what;
        void (*before)(host::headless&);  // leaves something behind
        void (*after)(host::headless&);   // checks that it is gone
    };
    const reset_case cases[] = {
        {"the idle hook", [](host::headless&) { set_idle_hook(count_idle); },
         [](host::headless&) {
             idle_calls = 0;
             delay(5);
             EXPECT_EQ(idle_calls, 0);
         }},
        {"the generator's seed",
         [](host::headless&) {
             srand(999);
             rand();
         },
         [](host::headless&) {
             // Seed 1, as at program start.
             EXPECT_EQ(rand(), 346);
             EXPECT_EQ(rand(), 130);
         }},
        {"keys in the buffer",
         [](host::headless& m) {
             m.press_char(0, 'a');
             m.press_char(0, 'b');
             ASSERT_TRUE(kbhit());
             // No keys are left in the script, so both now sit in the run-time buffer that
             // reset_dos must empty.
             ASSERT_EQ(m.keys_left(), 0u);
         },
         [](host::headless&) { EXPECT_FALSE(kbhit()); }},
        {"the second byte of a cursor key",
         [](host::headless& m) {
             m.press_scan(0, 72);
             ASSERT_EQ(getch(), 0);
         },
         [](host::headless&) { EXPECT_FALSE(kbhit()); }},
        {"the time the program is due at", [](host::headless&) { delay(900); },
         [](host::headless& m) {
             // On a machine whose clock starts again, the first wait counts from 0.
             delay(10);
             EXPECT_EQ(m.now_us(), 10'000u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        headless_session first;
        c.before(first.machine);
        host::headless second;
        host::install(&second);
        reset_dos();
        c.after(second);
        // The first machine is reinstalled before second is destroyed at the end of the iteration.
        host::install(&first.machine);
    }
}

TEST(HeadlessSession, PutsBackTheHostItFound) {
    host::headless outside;
    host::host* const before = host::install(&outside);
    {
        headless_session outer;
        {
            headless_session inner;
            // Sessions nest: each restores whichever host was current when it began.
            EXPECT_EQ(&host::current(), &inner.machine);
        }
        EXPECT_EQ(&host::current(), &outer.machine);
    }
    EXPECT_EQ(&host::current(), &outside);
    EXPECT_EQ(host::install(before), &outside);
}

TEST(Console, TextConversionsAndOutput) {
    headless_session s;
    char buf[12];
    EXPECT_STREQ(itoa(-5, buf, 10), "-5");
    // 40000 wraps to 40000 - 65536 = -25536; utoa reads the same bits as unsigned.
    EXPECT_STREQ(itoa(40000, buf, 10), "-25536");  // a 16-bit value
    EXPECT_STREQ(utoa(40000, buf, 10), "40000");
    EXPECT_STREQ(itoa(0, buf, 10), "0");
    EXPECT_EQ(toupper('q'), 'Q');
    EXPECT_EQ(toupper('{'), '{');
    puts("Zarpel");
    printf(" BGI Error: %s\n", "x");
    EXPECT_EQ(s.machine.console(), "Zarpel\n BGI Error: x\n");
    // exit throws program_exit instead of ending the test process.
    EXPECT_THROW(exit(1), program_exit);
}

}  // namespace
}  // namespace zarpel
