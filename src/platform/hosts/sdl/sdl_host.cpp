#include "platform/hosts/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/away_clock.h"
#include "platform/host.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/sdl/display_layout.h"
#include "platform/hosts/sdl/gamepad.h"
#include "platform/hosts/sdl/host_os.h"
#include "platform/hosts/sdl/host_stats.h"
#include "platform/hosts/sdl/keymap.h"
#include "platform/hosts/sdl/main_wakeup.h"
#include "platform/hosts/sdl/picture_scaler.h"
#include "platform/hosts/sdl/precise_wait.h"
#include "platform/hosts/sdl/speaker_device.h"
#include "platform/hosts/sdl/x11_window.h"
#include "platform/hosts/speaker/speaker_synth.h"
#include "platform/kept/score_keeper.h"

namespace zarpel::host {

namespace {

// Keys that the program has not taken yet; beyond this the oldest are dropped.
constexpr std::size_t HOST_KEY_QUEUE = 256;

// The picture as the program last presented it.
struct frame_copy {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;
    std::uint64_t changed_us = 0;  // when the oldest change not yet on screen was presented
};

// Thrown by the waits when the host itself failed (the window could not be opened, the
// main thread met an error): the program unwinds without its closing notice, and the
// failure has been told on standard error already.
struct host_failed {};

// The machine as the program sees it. The program thread calls the host interface; the
// main thread hands it keys and takes its pictures; either may ask it to stop.
class sdl_host final : public host {
  public:
    // wakeup: null when there is no display.
    // scores: null when no table is kept.
    sdl_host(const host_clock& clock, main_wakeup* wakeup, speaker_synth* synth, host_stats& stats,
             kept::score_keeper* scores)
        : clock_(clock),
          // No spin: a wait's end needs no microsecond now that every speaker change
          // carries its due time, and the spin cost CPU at every wait.
          waiter_(clock.epoch(), false),
          wakeup_(wakeup),
          synth_(synth),
          stats_(stats),
          scores_(scores) {}

    // Program thread. The program's clock: the host's, less the time the window was away.
    std::uint64_t now_us() override {
        std::lock_guard<std::mutex> lk(lock_);
        return away_.program_us(clock_.now_us());
    }

    void wait_until(std::uint64_t deadline_us) override {
        if (deadline_us == std::numeric_limits<std::uint64_t>::max()) {
            std::unique_lock<std::mutex> lk(lock_);
            ready_.wait(lk, [this] { return stopping() || (!keys_.empty() && !away_flag_); });
            throw_if_stopping();
            return;
        }
        bool sleeps = false;
        for (;;) {
            throw_if_stopping();
            std::uint64_t raw_deadline = 0;
            {
                std::unique_lock<std::mutex> lk(lock_);
                ready_.wait(lk, [this] { return stopping() || !away_flag_; });
                if (stopping()) continue;
                raw_deadline = away_.raw_us(deadline_us);
            }
            sleeps = sleeps || clock_.now_us() < raw_deadline;
            // A wait ends early when the window goes away, and goes on when it is back.
            if (waiter_.until(lock_, ready_, raw_deadline,
                              [this] { return stopping() || away_flag_.load(); }))
                break;
        }
        // Only waits that had time to sleep tell how late a wake-up comes.
        if (stats_.enabled && sleeps) {
            const std::uint64_t now = now_us();
            host_stats::record(stats_.wait_lateness_us, now > deadline_us ? now - deadline_us : 0);
        }
    }

    bool poll_key(key_event& out) override {
        // Also here, so that a program polling the keyboard in a loop still hears the close.
        throw_if_stopping();
        std::unique_lock<std::mutex> lk(lock_);
        // Nothing moves while the window is away, a program that only polls included.
        ready_.wait(lk, [this] { return stopping() || !away_flag_; });
        lk.unlock();
        throw_if_stopping();
        lk.lock();
        if (keys_.empty()) return false;
        out = keys_.front();
        keys_.pop_front();
        return true;
    }

    void speaker(std::uint32_t hz, std::uint64_t at_us) override {
        if (synth_ != nullptr) synth_->change(hz, at_us);
    }

    void present(const frame& f) override {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lk(frame_lock_);
            const std::size_t w = std::size_t(f.width);
            const std::size_t size = w * std::size_t(f.height);
            if (frame_.pixels.size() == size && frame_.width == f.width) {
                // Row by row, only what differs: the buffer is read far more cheaply than it
                // is written, and a game tick changes a few rows. What it held (this picture
                // or an older one) does not matter; every row that differs is copied.
                for (std::size_t at = 0; at < size; at += w)
                    if (std::memcmp(frame_.pixels.data() + at, f.pixels + at, w) != 0)
                        std::memcpy(frame_.pixels.data() + at, f.pixels + at, w);
            } else {
                frame_.pixels.assign(f.pixels, f.pixels + size);
            }
            frame_.width = f.width;
            frame_.height = f.height;
            frame_.palette.assign(f.palette, f.palette + f.colors);
            const std::uint64_t now = now_us();
            if (!frame_new_) frame_.changed_us = now;
            frame_new_ = true;
            // The main thread is woken only when it would not wake by itself in time to show
            // the picture at its refresh: a second picture in the same refresh costs it no
            // wake-up. Awake, it looks for a picture before it sleeps again.
            if (main_sleeps_until_ != AWAKE && main_sleeps_until_ > std::max(now, next_present_)) {
                main_sleeps_until_ = AWAKE;
                wake = true;
            }
        }
        if (wake) wake_main();
    }

    // The calendar is behind the real one by all the time the window was away, so that a
    // countdown that reads it loses nothing.
    std::int64_t calendar_us() override {
        const std::int64_t real = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
        std::lock_guard<std::mutex> lk(lock_);
        return real - static_cast<std::int64_t>(away_.held_us(clock_.now_us()));
    }

    std::int32_t utc_offset_s() override { return os::utc_offset_s(std::time(nullptr)); }

    void console_write(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    bool has_display() override { return wakeup_ != nullptr; }
    int adapter() override { return 9; }

    bool kept_scores(std::uint16_t (&table)[6]) override {
        return scores_ != nullptr && scores_->load(table);
    }
    void scores_changed(const std::uint16_t (&table)[6]) override {
        if (scores_ != nullptr) scores_->changed(table);
    }

    // Main thread.
    void push_keys(std::vector<key_event>& keys) {
        if (keys.empty()) return;
        if (away_flag_) {
            keys.clear();  // typed elsewhere, or never meant for the game
            return;
        }
        {
            std::lock_guard<std::mutex> lk(lock_);
            for (const key_event& k : keys) {
                if (keys_.size() == HOST_KEY_QUEUE) keys_.pop_front();
                keys_.push_back(k);
            }
        }
        keys.clear();
        ready_.notify_all();
    }

    bool take_frame(frame_copy& into) {
        std::lock_guard<std::mutex> lk(frame_lock_);
        if (!frame_new_) return false;
        std::swap(into, frame_);
        frame_new_ = false;
        return true;
    }

    // Main thread, before its wait for events: when it means to wake (wake_at), and when it
    // may show the next picture. Returns wake_at, brought forward to that refresh when a
    // picture is waiting. Until awake() the program wakes it for a picture only if it would
    // otherwise sleep past that refresh.
    std::uint64_t going_to_sleep(std::uint64_t wake_at, std::uint64_t next_present) {
        std::lock_guard<std::mutex> lk(frame_lock_);
        next_present_ = next_present;
        if (frame_new_) wake_at = std::min(wake_at, next_present);
        main_sleeps_until_ = std::max<std::uint64_t>(wake_at, 1);
        return wake_at;
    }
    void awake() {
        std::lock_guard<std::mutex> lk(frame_lock_);
        main_sleeps_until_ = AWAKE;
    }

    // Main thread. The window went away: the program's clock and calendar stand still and
    // the program with them, wherever it is.
    void leave() {
        {
            std::lock_guard<std::mutex> lk(lock_);
            if (away_.away()) return;
            away_.leave(clock_.now_us());
            away_flag_ = true;
        }
        ready_.notify_all();
    }
    // The window is back: the program goes on from where it stood. Returns the time held so
    // far, all stretches together.
    std::uint64_t come_back() {
        std::uint64_t held = 0;
        {
            std::lock_guard<std::mutex> lk(lock_);
            const std::uint64_t now = clock_.now_us();
            away_.come_back(now);
            held = away_.held_us(now);
            away_flag_ = false;
        }
        ready_.notify_all();
        return held;
    }
    bool away() const { return away_flag_.load(); }

    // Any thread. The player closed the window: the program ends the normal way.
    void request_quit() { stop(quit_); }
    // The host failed: the program ends without its notice.
    void fail() { stop(failed_); }

    // Program thread: wakes the main thread out of its wait for events.
    void wake_main() {
        if (wakeup_ != nullptr) wakeup_->notify();
    }

  private:
    bool stopping() const { return quit_.load() || failed_.load(); }
    void throw_if_stopping() const {
        if (failed_) throw host_failed{};
        if (quit_) throw quit_requested{};
    }
    void stop(std::atomic<bool>& flag) {
        if (synth_ != nullptr) synth_->stop();
        {
            std::lock_guard<std::mutex> lk(lock_);
            flag = true;
        }
        ready_.notify_all();
    }

    const host_clock& clock_;
    precise_wait waiter_;
    main_wakeup* const wakeup_;
    speaker_synth* const synth_;
    host_stats& stats_;
    kept::score_keeper* const scores_;  // program thread only

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<key_event> keys_;
    away_clock away_;
    // away_.away(), for the waits' spin, which reads it without the lock.
    std::atomic<bool> away_flag_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> failed_{false};

    std::mutex frame_lock_;
    frame_copy frame_;
    bool frame_new_ = false;
    // When the main thread will wake by itself, AWAKE while it runs; and the earliest it
    // shows the next picture.
    static constexpr std::uint64_t AWAKE = 0;
    std::uint64_t main_sleeps_until_ = AWAKE;
    std::uint64_t next_present_ = 0;
};

// SDL itself: SDL_Quit on every way out, after everything made with it is gone.
class sdl_library {
  public:
    sdl_library() = default;
    ~sdl_library() { SDL_Quit(); }
    sdl_library(const sdl_library&) = delete;
    sdl_library& operator=(const sdl_library&) = delete;
};

// With no display SDL falls back to drivers that show nothing at all; the game would play
// unseen. Unless the player asked for one of them, that is no display.
bool shows_pictures() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0) return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked != nullptr && SDL_strcasecmp(asked, driver) == 0;
}

// SDL's game controllers, for the pads; none when the subsystem cannot start.
class gamepad_subsystem {
  public:
    gamepad_subsystem() = default;
    void start() {
        if (!on_) on_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    ~gamepad_subsystem() {
        if (on_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    gamepad_subsystem(const gamepad_subsystem&) = delete;
    gamepad_subsystem& operator=(const gamepad_subsystem&) = delete;

  private:
    bool on_ = false;
};

// The video subsystem, when there is a display that shows pictures.
class video_subsystem {
  public:
    video_subsystem() {
        // A busy X server now and then refuses a connection (under load, Xvfb here refused
        // about one in a hundred); a named display is tried a few times over 0.75 s.
        const bool named = named_display() != nullptr;
        for (int attempt = 0;; ++attempt) {
            if (start()) break;
            if (!named || attempt == 4) break;
            SDL_Delay(50u << attempt);
        }
        if (on_) return;
        if (const char* name = named_display())
            std::fprintf(stderr,
                         "zarpel: no display to open a window on: %s cannot be reached; check "
                         "DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)\n",
                         name);
        else
            std::fprintf(stderr,
                         "zarpel: no display to open a window on: check that DISPLAY (X11) or "
                         "WAYLAND_DISPLAY (Wayland) is set\n");
    }
    ~video_subsystem() {
        if (on_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    video_subsystem(const video_subsystem&) = delete;
    video_subsystem& operator=(const video_subsystem&) = delete;
    explicit operator bool() const { return on_; }

  private:
    bool start() {
        // Drivers tried and given up (Wayland without its runtime folder, X11 without a
        // display) print their complaints; one line of ours says what to check.
        const os::quiet_stderr quiet;
        on_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (on_ && !shows_pictures()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            on_ = false;
        }
        return on_;
    }

    // "DISPLAY=:0" or the like, when one is set.
    static const char* named_display() {
        static std::string named;
        for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != 0) {
                named = std::string(variable) + "=" + value;
                return named.c_str();
            }
        }
        return nullptr;
    }

    bool on_ = false;
};

// The window and the way the picture reaches it. Main thread only. The picture is scaled in
// software into the window's own surface and only the changed parts are sent on: a handful
// of cells per game tick. Through a renderer, every change meant the whole window through
// OpenGL, which on a machine without a graphics card is a software rasteriser at several
// per cent of a core, and a tenth of a second of start-up to load it.
class desktop_view {
  public:
    explicit desktop_view(const sdl_options& options) : options_(options) {}
    ~desktop_view() {
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    desktop_view(const desktop_view&) = delete;
    desktop_view& operator=(const desktop_view&) = delete;

    // False when no window can be had; the reason is on standard error.
    bool show(const frame_copy& f) {
        if (f.width <= 0 || f.height <= 0) return true;
        if (window_ == nullptr && !open(f.width)) return false;
        SDL_Surface* surface = window_surface();
        if (surface == nullptr) return false;
        send(surface, scaler_.update(f.pixels.data(), f.width, f.height, f.palette.data(),
                                     static_cast<int>(f.palette.size())));
        return true;
    }

    // The window was resized, toggled or uncovered: its size is asked anew and the last
    // picture drawn again, whole.
    void window_changed() {
        if (window_ == nullptr) return;
        learn_size();
        if (!scaler_.has_picture()) return;
        SDL_Surface* surface = window_surface();
        if (surface != nullptr) send(surface, scaler_.redraw_all());
    }

    void toggle_fullscreen() {
        if (window_ == nullptr) return;
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        window_changed();
    }

    SDL_Window* window() const { return window_; }

    std::string renderer_name() const {
        const char* driver = SDL_GetCurrentVideoDriver();
        return std::string("software scaling, ") + (driver != nullptr ? driver : "no") +
               " window surface";
    }

    // Time between two presents: one refresh of the display the window is on.
    std::uint64_t refresh_us() const {
        SDL_DisplayMode mode{};
        const int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 &&
            mode.refresh_rate > 0)
            return 1'000'000u / static_cast<std::uint64_t>(mode.refresh_rate);
        return 16'667;
    }

  private:
    // fb_w: the width of the first picture, the mode's.
    bool open(int fb_w) {
        // The display under the mouse is the one the player looks at.
        int display = 0;
        int mx = 0;
        int my = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_Rect b{};
            if (SDL_GetDisplayBounds(i, &b) == 0 && mx >= b.x && mx < b.x + b.w && my >= b.y &&
                my < b.y + b.h) {
                display = i;
                break;
            }
        }
        int w = options_.window_w;
        int h = options_.window_h;
        if (w == 0 || h == 0) {
            SDL_Rect usable{0, 0, 1024, 768};
            SDL_GetDisplayUsableBounds(display, &usable);
            default_window(usable.w, usable.h, fb_w, w, h);
        }
        // A window larger than the screen shows only part of the picture, and costs its
        // size in memory.
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(display, &screen) == 0 && screen.w > 0 && screen.h > 0 &&
            (w > screen.w || h > screen.h)) {
            std::fprintf(stderr,
                         "zarpel: cannot open a window: %dx%d is larger than the screen "
                         "(%dx%d); choose a smaller --window\n",
                         w, h, screen.w, screen.h);
            return false;
        }
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("Zarpel", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                   SDL_WINDOWPOS_CENTERED_DISPLAY(display), w, h, flags);
        if (window_ == nullptr) {
            std::fprintf(stderr, "zarpel: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
        learn_size();
        return true;
    }

    // SDL's idea of the window's size can be wrong: a fullscreen toggle with no window
    // manager leaves the window on the server as it was, while SDL takes it for the size it
    // asked for. Where the server can be asked, the picture keeps to what it says.
    void learn_size() { server_size_known_ = x11_window_size(window_, server_w_, server_h_); }

    // The window's surface, the scaler told its size (a new size is drawn whole).
    SDL_Surface* window_surface() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) {
            std::fprintf(stderr, "zarpel: cannot draw into the window: %s\n", SDL_GetError());
            return nullptr;
        }
        int w = surface->w;
        int h = surface->h;
        if (server_size_known_) {
            w = std::min(w, server_w_);
            h = std::min(h, server_h_);
        }
        scaler_.set_window(w, h, options_.display);
        // The surface's own pixels, where they have the canvas's layout: no copy, and no
        // second window-sized buffer.
        direct_ = !SDL_MUSTLOCK(surface) && surface->format->format == SDL_PIXELFORMAT_RGB888 &&
                  surface->pitch % 4 == 0;
        scaler_.set_target(direct_ ? static_cast<std::uint32_t*>(surface->pixels) : nullptr,
                           surface->pitch / 4);
        return surface;
    }

    // Copies the drawn rectangles of the canvas into the surface and on to the screen.
    void send(SDL_Surface* surface, const std::vector<rect>& drawn) {
        if (drawn.empty()) return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        rects_.clear();
        const int canvas_pitch = scaler_.pitch() * 4;
        for (const rect& r : drawn) {
            rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
            if (direct_) continue;
            const std::uint32_t* from = scaler_.canvas() +
                                        std::size_t(r.y) * std::size_t(scaler_.pitch()) +
                                        std::size_t(r.x);
            auto* to = static_cast<std::uint8_t*>(surface->pixels) +
                       std::size_t(r.y) * std::size_t(surface->pitch) +
                       std::size_t(r.x) * surface->format->BytesPerPixel;
            SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, from, canvas_pitch,
                              surface->format->format, to, surface->pitch);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

    const sdl_options& options_;
    SDL_Window* window_ = nullptr;
    bool server_size_known_ = false;
    bool direct_ = false;  // the scaler draws into the window's surface itself
    int server_w_ = 0;
    int server_h_ = 0;
    picture_scaler scaler_;
    std::vector<SDL_Rect> rects_;
};

// When the display goes away, Xlib ends the process with exit() on the main thread while
// the program thread still runs; the program must be stopped before static data is torn
// down under it.
std::atomic<sdl_host*> g_running{nullptr};
std::atomic<bool> g_program_done{true};

void stop_program_at_exit() {
    sdl_host* machine = g_running.load();
    if (machine == nullptr) return;
    machine->request_quit();
    for (int i = 0; i < 300 && !g_program_done.load(); ++i) SDL_Delay(10);
    // Static data stays as it is: the threads that may still use it are not stopped.
    std::fflush(nullptr);
    std::_Exit(1);
}

// The program on a thread of its own. Its status is 1, with one line on standard error,
// for any exception the program does not handle itself; the thread is stopped and joined
// on every way out, before anything it uses is taken down.
class program_thread {
  public:
    program_thread(sdl_host& machine, host_stats& stats, int (*program)(int, char**), int argc,
                   char** argv)
        : machine_(machine), stats_(stats) {
        static const bool at_exit_registered = std::atexit(stop_program_at_exit) == 0;
        (void)at_exit_registered;
        g_program_done = false;
        g_running = &machine;
        thread_ = std::jthread([this, program, argc, argv] { run(program, argc, argv); });
    }
    ~program_thread() {
        // Only on a way out past finish(): the main thread failed, so the program ends
        // without its notice.
        if (thread_.joinable()) {
            machine_.fail();
            thread_.join();
        }
        g_running = nullptr;
    }
    program_thread(const program_thread&) = delete;
    program_thread& operator=(const program_thread&) = delete;

    // Main thread: set when the program has returned.
    bool done() const { return done_.load(); }

    // Waits for the program to end; its status.
    int finish() {
        if (thread_.joinable()) thread_.join();
        g_running = nullptr;
        return status_;
    }

  private:
    void run(int (*program)(int, char**), int argc, char** argv) {
        // Told apart from the window's thread in top, perf and the bench.
        os::name_this_thread("program");
        status_ = guarded(program, argc, argv);
        g_program_done = true;
        if (stats_.enabled) stats_.program_cpu_ns = os::thread_cpu_ns();
        done_ = true;
        machine_.wake_main();
    }

    static int guarded(int (*program)(int, char**), int argc, char** argv) {
        try {
            return program(argc, argv);
        } catch (const quit_requested&) {
            return 0;
        } catch (const host_failed&) {
            return 1;  // told already
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zarpel: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zarpel: the program stopped on an unknown error\n");
        }
        return 1;
    }

    sdl_host& machine_;
    host_stats& stats_;
    int status_ = 0;
    std::atomic<bool> done_{false};
    std::jthread thread_;  // last: started when everything it reads is in place
};

// The main thread's work while the program runs: events in, keys to the program, pictures
// out, at most one per refresh. Returns false when the window failed.
// F12: the picture on screen as the program drew it, in its mode's size and palette, as a
// PNG in the pictures folder ($XDG_PICTURES_DIR, else the current folder) under the first
// free number. The line saying where goes to standard error, off the program's console.
void save_screenshot(const frame_copy& shown) {
    if (shown.width == 0) return;
    const char* env = std::getenv("XDG_PICTURES_DIR");
    std::string folder = env != nullptr && *env != '\0' ? env : ".";
    for (int n = 1; n < 100'000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/zarpel-%04d.png", n);
        const std::string path = folder + name;
        // Made here first, so that no picture already there is written over.
        if (const int error = os::create_new_file(path); error != 0) {
            if (error == EEXIST) continue;
            std::fprintf(stderr, "zarpel: no screenshot: %s: %s\n", path.c_str(),
                         std::strerror(error));
            return;
        }
        if (write_png(path, shown.width, shown.height, shown.pixels.data(), shown.palette.data(),
                      static_cast<int>(shown.palette.size())))
            std::fprintf(stderr, "zarpel: screenshot %s\n", path.c_str());
        else
            std::fprintf(stderr, "zarpel: no screenshot: cannot write %s\n", path.c_str());
        return;
    }
}

// Whether the window is away: minimised, hidden, or another window has the keyboard. Only a
// loss of focus that SDL reports counts: a window that was never given the focus (no window
// manager) is not away.
struct window_presence {
    bool minimised = false;
    bool unfocused = false;
    bool away() const { return minimised || unfocused; }
    // False for events that do not concern it.
    bool handle(Uint8 event) {
        switch (event) {
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
                minimised = true;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                minimised = false;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                unfocused = true;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                unfocused = false;
                return true;
            default:
                return false;
        }
    }
};

bool run_window(sdl_host& machine, desktop_view& view, main_wakeup& wakeup,
                const program_thread& program, host_stats& stats, speaker_device& speaker,
                bool pause_away) {
    desktop_keyboard keyboard;
    // Started once the first picture is out: finding the pads (udev, the controller
    // database) is not worth keeping the window waiting. Pads already plugged in are
    // announced as they are found, then.
    gamepad_subsystem pad_subsystem;
    desktop_gamepads pads;
    window_presence presence;
    // The speaker stops before the clock holds and starts after it goes on, so that the
    // synthesis never sees the program's clock stand still.
    auto follow_presence = [&] {
        const bool away = pause_away && presence.away();
        if (away == machine.away()) return;
        if (away) {
            keyboard.release_all();
            speaker.hold();
            machine.leave();
            ++stats.away_count;
        } else {
            stats.away_held_us = machine.come_back();
            speaker.resume(stats.away_held_us);
        }
    };
    std::vector<key_event> keys;
    frame_copy shown;
    // The first picture goes out at once; each later one a refresh after the last.
    std::uint64_t next_present = 0;
    bool drained = false;  // SDL's queue emptied, and no X call made since
    while (!program.done()) {
        const std::uint64_t now = machine.now_us();
        std::uint64_t wake_at = now + 250'000;
        wake_at = std::min(wake_at, keyboard.next_repeat_us());
        // SDL reads a pad's state only when asked: with one plugged in, it is asked about as
        // often as a pad reports (125 times a second).
        if (pads.open() > 0) wake_at = std::min<std::uint64_t>(wake_at, now + 8'000);
        wake_at = machine.going_to_sleep(wake_at, next_present);
        const int timeout_ms = wake_at <= now ? 0 : static_cast<int>((wake_at - now + 999) / 1000);

        SDL_Event e;
        const bool woken = wakeup.wait(e, timeout_ms, drained);
        machine.awake();
        if (woken) {
            do {
                const std::uint64_t t = machine.now_us();
                if (e.type == SDL_QUIT) {
                    machine.request_quit();
                } else if (e.type == SDL_WINDOWEVENT) {
                    if (presence.handle(e.window.event)) follow_presence();
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_CLOSE:
                            machine.request_quit();
                            break;
                        case SDL_WINDOWEVENT_SIZE_CHANGED:
                        case SDL_WINDOWEVENT_EXPOSED:
                            view.window_changed();
                            break;
                        case SDL_WINDOWEVENT_FOCUS_LOST:
                            keyboard.release_all();
                            break;
                        default:
                            break;
                    }
                } else if (!pads.handle(e, t, keyboard, keys)) {
                    switch (keyboard.handle(e, t, keys)) {
                        case desktop_keyboard::action::toggle_fullscreen:
                            view.toggle_fullscreen();
                            break;
                        case desktop_keyboard::action::screenshot:
                            save_screenshot(shown);
                            break;
                        case desktop_keyboard::action::none:
                            break;
                    }
                }
            } while (SDL_PollEvent(&e) != 0);
        }
        drained = true;  // the wait or the last poll above found SDL's queue empty
        const std::uint64_t t = machine.now_us();
        pads.settle(t, keyboard, keys);
        keyboard.repeat(t, keys);
        machine.push_keys(keys);
        // At most one present per refresh; a frame that has to wait goes out at the next one.
        if (t + 1'000 >= next_present && machine.take_frame(shown)) {
            const std::uint64_t draw_start = machine.now_us();
            const bool opening = view.window() == nullptr;
            drained = false;
            if (!view.show(shown)) return false;
            if (opening) {
                wakeup.attach(view.window());
                pad_subsystem.start();
            }
            next_present = t + view.refresh_us();
            if (stats.enabled) {
                if (stats.first_frame_us == 0) stats.first_frame_us = host_stats::monotonic_us();
                host_stats::record(stats.frame_delay_us, machine.now_us() - shown.changed_us);
                host_stats::record(stats.draw_us, machine.now_us() - draw_start);
            }
        }
    }
    return true;
}

// The host installed for the program while alive.
class installed_host {
  public:
    explicit installed_host(host& h) { install(&h); }
    ~installed_host() { install(nullptr); }
    installed_host(const installed_host&) = delete;
    installed_host& operator=(const installed_host&) = delete;
};

}  // namespace

int run_desktop(const sdl_options& options, int argc, char** argv, int (*program)(int, char**),
                kept::score_keeper* scores) {
    // How the sound server's mixer names us.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zarpel");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
    const sdl_library sdl;
    const video_subsystem video;
    os::end_on_hangup_as_on_terminate();
    // On X11 the window's surface goes straight to the server through shared memory; left
    // to itself, SDL would route it through an OpenGL renderer, which on a machine without
    // a graphics card is a software rasteriser. Elsewhere SDL's own choice stands.
    const char* video_driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
    const bool x11 = video_driver != nullptr && std::strcmp(video_driver, "x11") == 0;
    if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 wake_event = 0;
    if (video) {
        wake_event = SDL_RegisterEvents(1);
        if (wake_event == std::numeric_limits<Uint32>::max()) {
            std::fprintf(stderr, "zarpel: SDL has no room for the host's own event\n");
            return 1;
        }
    }

    main_wakeup wakeup(x11, wake_event);
    host_stats stats;
    stats.enabled = std::getenv("ZARPEL_HOST_STATS") != nullptr;
    const host_clock clock;
    // Destroyed in the reverse order: the program thread stops before the window goes, the
    // window before the host, the audio device last but SDL.
    speaker_device speaker(options, clock, stats.enabled ? &stats.audio_cpu_ns : nullptr);
    sdl_host machine(clock, video ? &wakeup : nullptr, speaker.synth(), stats, scores);
    const installed_host installed(machine);
    desktop_view view(options);
    speaker.start();

    bool failed = false;
    std::string renderer = "none";
    int status = 0;
    {
        program_thread runner(machine, stats, program, argc, argv);
        if (video) {
            try {
                failed =
                    !run_window(machine, view, wakeup, runner, stats, speaker, options.pause_away);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "zarpel: %s\n", e.what());
                failed = true;
            }
            if (failed) machine.fail();
            renderer = view.renderer_name();
            if (stats.enabled) stats.main_cpu_ns = os::thread_cpu_ns();
        }
        status = runner.finish();
    }
    speaker.pause();
    if (stats.enabled) stats.print(double(clock.now_us()) / 1e6, speaker.synth(), renderer);
    return failed ? 1 : status;
}

}  // namespace zarpel::host
