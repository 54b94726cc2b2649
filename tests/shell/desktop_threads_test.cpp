// The desktop host's threads: the speaker's changes through their ring (a full ring makes
// the program wait, nothing is lost), an audio callback that never allocates, and the
// whole host on SDL's dummy drivers ending with the right status whatever fails, hearing
// the close from a program that never sleeps, and putting off no wait past what the player
// sees.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/sdl/options.h"
#include "platform/hosts/sdl/picture_scaler.h"
#include "platform/hosts/sdl/sdl_host.h"
#include "platform/hosts/sdl/speaker_device.h"
#include "platform/hosts/speaker/speaker_synth.h"

// Every allocation through operator new in this executable is counted on the thread that
// asked for counting.
namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* counted_allocation(std::size_t n) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
    return counted_allocation(n);
}
void* operator new[](std::size_t n) {
    return counted_allocation(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zarpel::host {
namespace {

constexpr int CHUNK = 480;  // 10 ms at 48 kHz, as the host asks of the audio device

// Allocations made by f on this thread.
template <class F>
long allocations_in(F f) {
    t_allocations = 0;
    t_counting = true;
    f();
    t_counting = false;
    return t_allocations;
}

// Sounding stretches as (first, last) sample, split by runs of silence.
std::vector<std::pair<std::size_t, std::size_t>> bursts(const std::vector<float>& s) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t quiet = 0;
    bool in = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) >= 0.25f / 4) {
            if (!in) found.push_back({i, i});
            found.back().second = i;
            in = true;
            quiet = 0;
        } else if (in && ++quiet >= 120) {
            in = false;
        }
    }
    return found;
}

TEST(AudioCallback, NeverAllocates) {
    ASSERT_GT(allocations_in([] { std::vector<int> v(16); }), 0) << "the counter counts nothing";

    speaker_synth::settings s;
    s.small_speaker = true;
    speaker_synth synth(s);
    host_clock clock;
    std::atomic<std::uint64_t> cpu_ns{0};
    speaker_feed feed{&synth, &clock, &cpu_ns};
    std::vector<float> out(std::size_t(CHUNK) * 300);
    long allocations = 0;
    // A tune's worth of changes arriving between callbacks, some of them too late for
    // their place, across a re-alignment of the clocks and the stop at the end.
    for (int k = 0; k < 300; ++k) {
        const std::uint64_t now = clock.now_us();
        if (k % 3 == 0) {
            synth.change(440 + std::uint32_t(k), now + 5'000);
            synth.change(0, now + 25'000);
        }
        if (k == 150) synth.change(880, now > 40'000 ? now - 40'000 : 0);
        if (k == 290) synth.stop();
        allocations += allocations_in([&] {
            speaker_callback(&feed, reinterpret_cast<Uint8*>(out.data() + std::size_t(k) * CHUNK),
                             CHUNK * int(sizeof(float)));
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(bursts(out).size(), 20u) << "the callback rendered no sound";
    EXPECT_GT(cpu_ns.load(), 0u);
}

// The audio thread leaves the normal scheduler where the system lets it (here as root or
// with an rtprio limit), and stays in it otherwise.
TEST(AudioCallback, MovesItsThreadToTheRealTimeSchedulerWhereAllowed) {
    rlimit rt{};
    getrlimit(RLIMIT_RTPRIO, &rt);
    const bool allowed = geteuid() == 0 || rt.rlim_cur >= 1;
    speaker_synth synth(speaker_synth::settings{});
    host_clock clock;
    std::vector<float> out(CHUNK);
    int before = -1;
    int after = -1;
    std::thread audio([&] {
        speaker_feed feed{&synth, &clock, nullptr, nullptr, true};
        before = sched_getscheduler(0);
        speaker_callback(&feed, reinterpret_cast<Uint8*>(out.data()), CHUNK * int(sizeof(float)));
        after = sched_getscheduler(0);
    });
    audio.join();
    EXPECT_EQ(before, SCHED_OTHER);
    // A real-time thread's children start in the normal scheduler (the flag is reported with
    // the policy).
    EXPECT_EQ(after, allowed ? (SCHED_RR | SCHED_RESET_ON_FORK) : SCHED_OTHER)
        << (allowed ? "allowed" : "not allowed");
}

TEST(SpeakerRing, AFullRingMakesTheProgramWaitAndLosesNothing) {
    speaker_synth::settings s;
    s.capacity = 8;
    speaker_synth synth(s);
    constexpr int NOTES = 40;  // 80 changes through a ring of 8
    auto stamp = [](int change) {
        return std::uint64_t(50'000) + std::uint64_t(change / 2) * 20'000 +
               std::uint64_t(change % 2) * 10'000;
    };
    std::atomic<int> pushed{0};
    std::thread program([&] {
        for (int c = 0; c < 2 * NOTES; ++c) {
            synth.change(c % 2 == 0 ? 440 : 0, stamp(c));
            pushed = c + 1;
        }
    });
    // Nothing is rendered until the program has found the ring full.
    while (synth.get_stats().full_waits == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(synth.pending(), 8u);
    EXPECT_LT(pushed.load(), 2 * NOTES);

    // Chunk k is rendered at host time k * 10 ms, once every change due by then is pushed,
    // so that none comes late for its place.
    const int chunks = 100;
    std::vector<float> out(std::size_t(chunks) * CHUNK);
    for (int k = 0; k < chunks; ++k) {
        while (pushed.load() < 2 * NOTES && stamp(pushed.load()) < std::uint64_t(k + 1) * 10'000)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        synth.render(out.data() + std::size_t(k) * CHUNK, CHUNK, std::uint64_t(k) * 10'000);
    }
    program.join();

    const auto found = bursts(out);
    ASSERT_EQ(found.size(), std::size_t(NOTES));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].second - found[i].first, 480u) << "note " << i;
        if (i > 0) {
            EXPECT_EQ(found[i].first - found[i - 1].second, 480u) << "rest before " << i;
        }
    }
    EXPECT_EQ(synth.get_stats().changes, 2u * NOTES);
    EXPECT_EQ(synth.get_stats().late_shifts, 0u);
}

TEST(SpeakerRing, StopReleasesAProgramWaitingForRoom) {
    speaker_synth::settings s;
    s.capacity = 4;
    speaker_synth synth(s);
    std::thread program([&] {
        for (int c = 0; c < 6; ++c) synth.change(440, std::uint64_t(c) * 1'000);
    });
    while (synth.get_stats().full_waits == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing renders: only the stop can end the wait (a hang here is the fault).
    synth.stop();
    program.join();
    std::vector<float> out(CHUNK * 4);
    for (int k = 0; k < 4; ++k)
        synth.render(out.data() + k * CHUNK, CHUNK, std::uint64_t(k) * 10'000);
    EXPECT_TRUE(bursts(out).empty()) << "a stopped speaker still sounds";
    EXPECT_EQ(synth.pending(), 0u);
}

// The whole desktop host on SDL's dummy drivers: a window in memory, an audio device
// that writes nothing.

struct desktop_run {
    int status = -1;
    std::string err;
};

// Runs program on the desktop host with standard error caught.
desktop_run run_on_desktop(int (*program)(int, char**), sdl_options options = {}) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::fflush(stderr);
    char path[] = "/tmp/zarpel_desktop_err_XXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(2);
    dup2(fd, 2);
    std::string name = "zarpel";
    char* argv[] = {name.data(), nullptr};
    desktop_run r;
    r.status = run_desktop(options, 1, argv, program);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::FILE* f = ::fdopen(fd, "r");
    std::rewind(f);
    char buf[512];
    while (std::fgets(buf, sizeof buf, f) != nullptr) r.err += buf;
    std::fclose(f);
    unlink(path);
    return r;
}

void show_a_picture() {
    static std::uint8_t pixels[320 * 200] = {};
    static const std::uint32_t palette[2] = {0x000000, 0xffffff};
    pixels[100] = 1;
    current().present(frame{pixels, 320, 200, palette, 2});
}

// A little of what the program does: a picture, a note, a wait.
void play_a_little() {
    show_a_picture();
    auto& h = current();
    h.speaker(440, h.now_us());
    h.wait_until(h.now_us() + 30'000);
    h.speaker(0, h.now_us());
}

struct failure_case {
    const char* name;
    int (*program)(int, char**);
    int status;
    std::string err;
};

void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopEnd : public ::testing::TestWithParam<failure_case> {};

TEST_P(DesktopEnd, GivesTheStatusAndAtMostOneLine) {
    const auto r = run_on_desktop(GetParam().program);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DesktopEnd,
    ::testing::Values(failure_case{"returns", [](int, char**) { return play_a_little(), 5; }, 5,
                                   ""},
                      failure_case{"throws_a_standard_exception",
                                   [](int, char**) -> int {
                                       play_a_little();
                                       throw std::runtime_error("the tile images are damaged");
                                   },
                                   1, "zarpel: the tile images are damaged\n"},
                      failure_case{"throws_something_else",
                                   [](int, char**) -> int {
                                       play_a_little();
                                       throw 42;
                                   },
                                   1, "zarpel: the program stopped on an unknown error\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The window is looked after inside the program's calls: a program that only polls the
// keyboard, or only waits for times already past, must still hear the window's close. A
// bounded loop, so that a host that does not look makes the test fail, not hang.
struct busy_case {
    const char* name;
    void (*spin)();
};

void PrintTo(const busy_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopQuit : public ::testing::TestWithParam<busy_case> {};

TEST_P(DesktopQuit, ReachesAProgramThatNeverSleeps) {
    static void (*spin)() = nullptr;
    static std::atomic<bool> quit_seen;
    spin = GetParam().spin;
    quit_seen = false;
    const auto r = run_on_desktop([](int, char**) -> int {
        play_a_little();
        SDL_Event close{};
        close.type = SDL_QUIT;
        if (SDL_PushEvent(&close) != 1) return 3;
        try {
            for (int i = 0; i < 2'000'000; ++i) spin();
        } catch (const quit_requested&) {
            quit_seen = true;
            throw;
        }
        return 7;  // the close never reached the program
    });
    EXPECT_TRUE(quit_seen.load());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopQuit,
                         ::testing::Values(busy_case{"polling_the_keyboard",
                                                     [] {
                                                         key_event k;
                                                         current().poll_key(k);
                                                     }},
                                           busy_case{"waiting_for_times_past",
                                                     [] {
                                                         auto& h = current();
                                                         h.wait_until(h.now_us());
                                                     }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A short wait may be put off and slept with a later one, but nothing the player sees or
// gives may come before its time: each of these, after a wait, happens no earlier than the
// wait's end on the real clock.
struct owed_case {
    const char* name;
    void (*after_wait)();
};

void PrintTo(const owed_case& c, std::ostream* os) {
    *os << c.name;
}

class DesktopWaits : public ::testing::TestWithParam<owed_case> {};

constexpr std::uint64_t WAIT_US = 90'000;  // short enough to be put off

TEST_P(DesktopWaits, NothingSeenOrGivenComesEarly) {
    static void (*after_wait)() = nullptr;
    static std::chrono::steady_clock::time_point waited_at;
    static std::uint64_t program_clock_after = 0;
    static std::uint64_t deadline = 0;
    after_wait = GetParam().after_wait;
    const auto r = run_on_desktop([](int, char**) -> int {
        show_a_picture();  // the window opens
        auto& h = current();
        for (int i = 0; i < 5; ++i) {
            deadline = h.now_us() + WAIT_US;
            waited_at = std::chrono::steady_clock::now();
            h.speaker(440 + 10 * i, h.now_us());
            h.wait_until(deadline);
            program_clock_after = h.now_us();
            if (program_clock_after < deadline) return 3;  // a wait's end is on the clock
            if (after_wait == nullptr) return 0;           // the program's end is the thing
            after_wait();
            const auto real = std::chrono::steady_clock::now() - waited_at;
            if (real < std::chrono::microseconds(WAIT_US)) return 4;
        }
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (after_wait == nullptr) {
        EXPECT_GE(std::chrono::steady_clock::now() - waited_at, std::chrono::microseconds(WAIT_US))
            << "the program's run ended before its last wait";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DesktopWaits,
    ::testing::Values(owed_case{"a_picture", [] { show_a_picture(); }},
                      owed_case{"a_look_at_the_keyboard",
                                [] {
                                    key_event k;
                                    current().poll_key(k);
                                }},
                      owed_case{"the_time_of_day", [] { (void)current().calendar_us(); }},
                      owed_case{"the_console", [] { current().console_write(""); }},
                      owed_case{"the_scores_kept",
                                [] {
                                    const std::uint16_t table[6] = {};
                                    current().scores_changed(table);
                                }},
                      owed_case{"the_end_of_the_program", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Pictures shown at once and pictures held for the next refresh, each telling only the
// rows it changed: after each show, the window has the program's picture, every row of it.
TEST(DesktopPictures, HeldAndImmediatePicturesLeaveNoRowBehind) {
    static std::uint8_t pixels[320 * 200];
    static const std::uint32_t palette[4] = {0x000000, 0xff0000, 0x00ff00, 0x0000ff};
    static std::vector<std::string> faults;
    std::fill(std::begin(pixels), std::end(pixels), std::uint8_t{0});
    faults.clear();
    const auto r = run_on_desktop([](int, char**) -> int {
        auto& h = current();
        // A row drawn in a colour, told to the host as the only one changed.
        auto draw_row = [&](int y, std::uint8_t c) {
            std::fill_n(pixels + y * 320, 320, c);
            frame f{pixels, 320, 200, palette, 4};
            f.changed_y0 = y;
            f.changed_y1 = y + 1;
            h.present(f);
        };
        auto pause = [&] { h.wait_until(h.now_us() + 150'000); };
        // The window against the picture drawn whole into a window of its size.
        auto check = [&](const char* when) {
            SDL_Window* w = nullptr;
            for (Uint32 id = 1; w == nullptr && id < 100; ++id) w = SDL_GetWindowFromID(id);
            SDL_Surface* surface = w != nullptr ? SDL_GetWindowSurface(w) : nullptr;
            if (surface == nullptr || surface->format->BytesPerPixel != 4) {
                faults.push_back(std::string(when) + ": no window surface");
                return;
            }
            picture_scaler whole;
            whole.set_window(surface->w, surface->h, sdl_options{}.display);
            whole.update(pixels, 320, 200, palette, 4);
            for (int y = 0; y < surface->h; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(
                    static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
                const std::uint32_t* want = whole.canvas() + std::size_t(y) * whole.pitch();
                for (int x = 0; x < surface->w; ++x) {
                    if ((row[x] & 0xFFFFFFu) != want[x]) {
                        faults.push_back(std::string(when) + ": window row " + std::to_string(y));
                        return;
                    }
                }
            }
        };
        h.present(frame{pixels, 320, 200, palette, 4});  // the window opens
        pause();
        draw_row(30, 3);  // shown at once
        draw_row(10, 1);  // held for the next refresh
        // The refresh passes with no wait of the host's: the next picture is shown at once,
        // and the held one's row with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        draw_row(20, 2);
        check("shown at once over a held picture");
        pause();
        draw_row(150, 1);  // at once
        draw_row(5, 2);    // held, as is the next; the rows between were shown, not held
        draw_row(199, 3);
        pause();
        key_event k;
        h.poll_key(k);
        check("held pictures shown at the refresh");
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST(DesktopEnd, AWindowThatCannotOpenIsAFailureNotAQuit) {
    // Larger than the dummy display's 1024 x 768: the host will not open it.
    sdl_options options;
    options.window_w = 2'000;
    options.window_h = 1'000;
    static std::atomic<bool> quit_seen;
    quit_seen = false;
    const auto r = run_on_desktop(
        [](int, char**) -> int {
            try {
                play_a_little();
                current().wait_until(UINT64_MAX);  // until the host ends it
            } catch (const quit_requested&) {
                quit_seen = true;  // the normal quit, which would print the closing notice
                throw;
            }
            return 0;
        },
        options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zarpel: cannot open a window: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(quit_seen.load());
}

}  // namespace
}  // namespace zarpel::host
