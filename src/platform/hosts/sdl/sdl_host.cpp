#include "platform/hosts/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "platform/away_clock.h"
#include "platform/host.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/sdl/display_layout.h"
#include "platform/hosts/sdl/event_wait.h"
#include "platform/hosts/sdl/gamepad.h"
#include "platform/hosts/sdl/host_clock.h"
#include "platform/hosts/sdl/host_os.h"
#include "platform/hosts/sdl/host_stats.h"
#include "platform/hosts/sdl/keymap.h"
#include "platform/hosts/sdl/picture_scaler.h"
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

// Rows of a picture that may have changed, from y0 up to y1; none when y0 >= y1.
struct row_span {
    int y0 = INT_MAX;
    int y1 = 0;
    void add(const frame& f) {
        y0 = std::min(y0, f.changed_y0);
        y1 = std::max(y1, f.changed_y1);
    }
};

// Thrown by the waits when the host itself failed (the window could not be opened or kept):
// the program unwinds without its closing notice, and the failure has been told on
// standard error already.
struct host_failed {};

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
        small_sends_.release();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    desktop_view(const desktop_view&) = delete;
    desktop_view& operator=(const desktop_view&) = delete;

    // False when no window can be had; the reason is on standard error.
    bool show(const frame& f) {
        if (f.width <= 0 || f.height <= 0) return true;
        if (window_ == nullptr && !open(f.width)) return false;
        SDL_Surface* surface = window_surface();
        if (surface == nullptr) return false;
        send(surface, scaler_.update(f.pixels, f.width, f.height, f.palette, f.colors, f.changed_y0,
                                     f.changed_y1));
        return true;
    }

    // The picture on screen, as the program drew it.
    const picture_scaler& shown() const { return scaler_; }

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
        if (!small_sends_.send(window_, surface, rects_.data(), static_cast<int>(rects_.size())))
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
    x11_small_sends small_sends_;
};

// F12: the picture on screen as the program drew it, in its mode's size and palette, as a
// PNG in the pictures folder ($XDG_PICTURES_DIR, else the current folder) under the first
// free number. The line saying where goes to standard error, off the program's console.
void save_screenshot(const picture_scaler& shown) {
    if (!shown.has_picture()) return;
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
        if (write_png(path, shown.picture_w(), shown.picture_h(), shown.picture().data(),
                      shown.picture_palette().data(),
                      static_cast<int>(shown.picture_palette().size())))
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

// The machine as the program sees it, on the process's main thread, which the window's
// events, keys and pictures share: the program's waits are where the window is looked
// after, so a game tick costs one wake-up, not one for the program and another for a
// window thread it hands the picture to. Only the speaker's changes cross to another
// thread (the audio device's).
class sdl_host final : public host {
  public:
    // view, events: null when there is no display. speaker: null for none.
    // scores: null when no table is kept.
    sdl_host(const host_clock& clock, const sdl_options& options, desktop_view* view,
             event_wait& events, speaker_device& speaker, host_stats& stats,
             kept::score_keeper* scores)
        : clock_(clock),
          options_(options),
          view_(view),
          events_(events),
          speaker_(speaker),
          synth_(speaker.synth()),
          stats_(stats),
          scores_(scores) {}

    // The program's clock: the host's, less the time the window was away, or the end of a
    // wait put off (see wait_until) if that is later.
    std::uint64_t now_us() override { return std::max(program_now(), put_off_us_); }

    // A short wait that nothing can be seen or heard to depend on is only noted, and slept
    // with the next one that is: the program goes on as if it had slept (its clock says so),
    // and the speaker's changes it makes meanwhile carry their own times. The notes of a
    // tune and the gaps between them then cost one wake-up, not one each. What the player
    // sees or gives (a picture, a key, the time of day, the console) first waits out what is
    // owed, so nothing reaches the screen or the program earlier than before.
    void wait_until(std::uint64_t deadline_us) override {
        if (deadline_us == std::numeric_limits<std::uint64_t>::max()) {
            settle();
            for (;;) {
                throw_if_stopping();
                if (!keys_.empty() && !away_.away()) return;
                step(clock_.now_us() + IDLE_US);
            }
        }
        if (can_put_off(deadline_us)) {
            put_off_us_ = std::max(put_off_us_, deadline_us);
            return;
        }
        sleep_until(deadline_us);
    }

    bool poll_key(key_event& out) override {
        settle();
        // The window is looked at here too, so that a program polling the keyboard in a loop
        // still gets its keys and hears the close. Nothing moves while the window is away, a
        // program that only polls included.
        do {
            throw_if_stopping();
            step(away_.away() ? clock_.now_us() + IDLE_US : 0);
        } while (away_.away());
        throw_if_stopping();
        if (keys_.empty()) return false;
        out = keys_.front();
        keys_.pop_front();
        return true;
    }

    void speaker(std::uint32_t hz, std::uint64_t at_us) override {
        if (synth_ != nullptr) synth_->change(hz, at_us);
    }

    void present(const frame& f) override {
        settle();
        unshown_.add(f);
        uncopied_.add(f);
        if (view_ == nullptr || stopping()) return;
        const std::uint64_t now = clock_.now_us();
        if (!frame_new_) frame_.changed_us = now;
        // At once when a refresh has passed since the last picture, straight from the
        // program's buffer; otherwise a copy goes out at the first wait after that refresh.
        if (now + 1'000 >= next_present_) {
            guarded([&] { show(f, now); });
            return;
        }
        const std::size_t w = std::size_t(f.width);
        const std::size_t size = w * std::size_t(f.height);
        if (frame_.pixels.size() == size && frame_.width == f.width) {
            // Row by row, only what differs in the rows that may have: the buffer is read far
            // more cheaply than it is written, and a game tick changes a few rows.
            const int y0 = std::clamp(uncopied_.y0, 0, f.height);
            const int y1 = std::clamp(uncopied_.y1, y0, f.height);
            for (std::size_t at = std::size_t(y0) * w; at < std::size_t(y1) * w; at += w)
                if (std::memcmp(frame_.pixels.data() + at, f.pixels + at, w) != 0)
                    std::memcpy(frame_.pixels.data() + at, f.pixels + at, w);
        } else {
            frame_.pixels.assign(f.pixels, f.pixels + size);
        }
        uncopied_ = {};
        frame_.width = f.width;
        frame_.height = f.height;
        frame_.palette.assign(f.palette, f.palette + f.colors);
        frame_new_ = true;
    }

    // The calendar is behind the real one by all the time the window was away, so that a
    // countdown that reads it loses nothing.
    std::int64_t calendar_us() override {
        settle();
        const std::int64_t real = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
        return real - static_cast<std::int64_t>(away_.held_us(clock_.now_us()));
    }

    std::int32_t utc_offset_s() override {
        // Asked at every tick of a game; the time zone's rules are read once a second.
        const std::time_t t = std::time(nullptr);
        if (t != offset_at_) {
            offset_at_ = t;
            offset_s_ = os::utc_offset_s(t);
        }
        return offset_s_;
    }

    void console_write(std::string_view text) override {
        settle();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    bool has_display() override { return view_ != nullptr; }
    int adapter() override { return 9; }

    bool kept_scores(std::uint16_t (&table)[6]) override {
        return scores_ != nullptr && scores_->load(table);
    }
    void scores_changed(const std::uint16_t (&table)[6]) override {
        settle();
        if (scores_ != nullptr) scores_->changed(table);
    }

    // The program has returned: the waits it was owed are slept, so that it ends when it
    // would have, its last notes sounded.
    void finish() {
        try {
            settle();
        } catch (const quit_requested&) {
        } catch (const host_failed&) {
        }
    }

    // The window could not be kept (its reason is on standard error), or the display went.
    bool failed() const { return failed_ || display_lost_; }
    bool display_lost() const { return display_lost_; }
    const std::string& renderer() const { return renderer_; }

  private:
    // The waits' reach ahead: how long the window can go unlooked-after for a wait put off
    // (its close, a redraw it needs).
    static constexpr std::uint64_t PUT_OFF_US = 100'000;

    std::uint64_t program_now() const { return away_.program_us(clock_.now_us()); }

    // The waits put off, slept now; none once the program is ending (its closing notice is
    // written after the wait that ended it).
    void settle() {
        if (!stopping() && put_off_us_ > program_now()) sleep_until(put_off_us_);
    }

    // Nothing to show, nothing the window needs soon, and not too far ahead. A wait for a
    // time already past is where a program behind its time looks after the window.
    bool can_put_off(std::uint64_t deadline_us) const {
        if (view_ == nullptr || view_->window() == nullptr || frame_new_ || stopping() ||
            away_.away() || pads_.open() > 0)
            return false;
        const std::uint64_t now = program_now();
        return deadline_us > now && deadline_us <= now + PUT_OFF_US;
    }

    void sleep_until(std::uint64_t deadline_us) {
        // The window is looked after at least once, however late the program runs: a
        // program behind its time still hears the close and shows its pictures.
        bool sleeps = false;
        for (bool first = true;; first = false) {
            throw_if_stopping();
            if (away_.away()) {
                // The program's clock stands still; the wait goes on when the window is back.
                step(clock_.now_us() + IDLE_US);
                continue;
            }
            const std::uint64_t raw_deadline = away_.raw_us(deadline_us);
            const bool due = clock_.now_us() >= raw_deadline;
            if (due && !first) break;
            sleeps = sleeps || !due;
            step(raw_deadline);
            if (due) break;
        }
        throw_if_stopping();
        // Only waits that had time to sleep tell how late a wake-up comes.
        if (stats_.enabled && sleeps) {
            const std::uint64_t now = program_now();
            host_stats::record(stats_.wait_lateness_us, now > deadline_us ? now - deadline_us : 0);
        }
    }

    // How long a wait with nothing to do sleeps before it looks again: the pads' arrival
    // is found when SDL's events are pumped.
    static constexpr std::uint64_t IDLE_US = 250'000;

    bool stopping() const { return quit_ || failed_; }
    void throw_if_stopping() const {
        if (failed_) throw host_failed{};
        if (quit_) throw quit_requested{};
    }
    // The player closed the window: the program ends the normal way.
    void request_quit() {
        if (synth_ != nullptr) synth_->stop();
        quit_ = true;
    }
    // The host failed: the program ends without its notice.
    void fail() {
        if (synth_ != nullptr) synth_->stop();
        failed_ = true;
    }

    // The window's work, as an error in it ends the program without its notice, the error
    // told in one line.
    template <class F>
    void guarded(F f) {
        try {
            f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zarpel: %s\n", e.what());
            fail();
        }
    }

    // The window looked after, then a sleep until `until` at the latest (none when it has
    // passed), and the window again if it spoke.
    void step(std::uint64_t until) {
        if (view_ == nullptr) {
            events_.sleep_until(until);
            return;
        }
        guarded([&] {
            service();
            if (stopping()) return;
            std::uint64_t wake_at = std::min(until, next_pump_);
            wake_at = std::min(wake_at, keyboard_.next_repeat_us());
            if (frame_new_) wake_at = std::min(wake_at, next_present_);
            // SDL reads a pad's state only when asked: with one plugged in, it is asked about
            // as often as a pad reports (125 times a second).
            if (pads_.open() > 0) wake_at = std::min(wake_at, clock_.now_us() + 8'000);
            if (events_.sleep_until(wake_at)) drained_ = false;
            service();
        });
    }

    // Events in, keys to the program, the waiting picture out when its refresh has come.
    void service() {
        const std::uint64_t now = clock_.now_us();
        show_if_due(now);
        if (stopping()) return;
        if (!drained_ || now >= next_pump_) pump(now);
        if (x11_connection_lost()) {
            // Xlib's calls fail from here on; the game still ends the normal way.
            display_lost_ = true;
            request_quit();
            return;
        }
        const std::uint64_t t = clock_.now_us();
        pads_.settle(t, keyboard_, pending_);
        keyboard_.repeat(t, pending_);
        take_keys();
    }

    void pump(std::uint64_t now) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) handle(e, clock_.now_us());
        // The last poll pumped SDL's events and found its queue empty; until another X call,
        // nothing can wait unseen in Xlib's own queue.
        drained_ = true;
        next_pump_ = now + IDLE_US;
    }

    void handle(const SDL_Event& e, std::uint64_t t) {
        if (e.type == SDL_QUIT) {
            request_quit();
        } else if (e.type == SDL_WINDOWEVENT) {
            if (presence_.handle(e.window.event)) follow_presence();
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    request_quit();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                    view_->window_changed();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    keyboard_.release_all();
                    break;
                default:
                    break;
            }
        } else if (!pads_.handle(e, t, keyboard_, pending_)) {
            switch (keyboard_.handle(e, t, pending_)) {
                case desktop_keyboard::action::toggle_fullscreen:
                    view_->toggle_fullscreen();
                    break;
                case desktop_keyboard::action::screenshot:
                    save_screenshot(view_->shown());
                    break;
                case desktop_keyboard::action::none:
                    break;
            }
        }
    }

    void take_keys() {
        if (pending_.empty()) return;
        // Keys typed while the window is away were typed elsewhere, or never meant for the
        // game.
        if (!away_.away()) {
            for (const key_event& k : pending_) {
                if (keys_.size() == HOST_KEY_QUEUE) keys_.pop_front();
                keys_.push_back(k);
            }
        }
        pending_.clear();
    }

    // The speaker stops before the clock holds and starts after it goes on, so that the
    // synthesis never sees the program's clock stand still.
    void follow_presence() {
        const bool away = options_.pause_away && presence_.away();
        if (away == away_.away()) return;
        if (away) {
            keyboard_.release_all();
            speaker_.hold();
            away_.leave(clock_.now_us());
            ++stats_.away_count;
        } else {
            const std::uint64_t now = clock_.now_us();
            away_.come_back(now);
            stats_.away_held_us = away_.held_us(now);
            speaker_.resume(stats_.away_held_us);
        }
    }

    // At most one picture per refresh; one that has to wait goes out at the next.
    void show_if_due(std::uint64_t now) {
        if (frame_new_ && now + 1'000 >= next_present_)
            show(frame{frame_.pixels.data(), frame_.width, frame_.height, frame_.palette.data(),
                       static_cast<int>(frame_.palette.size())},
                 now);
    }

    // f: the program's picture, changed since frame_.changed_us at the latest (present()
    // sets it when no picture was waiting).
    void show(const frame& f, std::uint64_t now) {
        frame_new_ = false;
        const bool opening = view_->window() == nullptr;
        drained_ = false;
        frame changed = f;
        changed.changed_y0 = unshown_.y0;
        changed.changed_y1 = unshown_.y1;
        unshown_ = {};
        if (!view_->show(changed)) {
            fail();
            return;
        }
        // Stamped before the window's opening work below, which comes after the picture.
        if (stats_.enabled && stats_.first_frame_us == 0)
            stats_.first_frame_us = host_stats::monotonic_us();
        if (opening) {
            events_.attach(view_->window());
            x11_survive_connection_loss(view_->window());
            // Started once the first picture is out: finding the pads (udev, the controller
            // database) is not worth keeping the window waiting. Pads already plugged in are
            // announced as they are found, then.
            pad_subsystem_.start();
            renderer_ = view_->renderer_name();
        }
        next_present_ = now + view_->refresh_us();
        if (stats_.enabled) {
            const std::uint64_t done = clock_.now_us();
            host_stats::record(stats_.frame_delay_us, done - frame_.changed_us);
            host_stats::record(stats_.draw_us, done - now);
        }
    }

    const host_clock& clock_;
    const sdl_options& options_;
    desktop_view* const view_;
    event_wait& events_;
    speaker_device& speaker_;
    speaker_synth* const synth_;
    host_stats& stats_;
    kept::score_keeper* const scores_;

    std::deque<key_event> keys_;
    std::vector<key_event> pending_;  // from the keyboard and pads, for keys_
    away_clock away_;
    bool quit_ = false;
    bool failed_ = false;
    bool display_lost_ = false;

    desktop_keyboard keyboard_;
    gamepad_subsystem pad_subsystem_;
    desktop_gamepads pads_;  // after the subsystem: closed before it stops
    window_presence presence_;
    std::string renderer_ = "none";

    frame_copy frame_;   // a picture waiting for its refresh, when frame_new_
    row_span unshown_;   // changed since the picture on screen
    row_span uncopied_;  // changed since frame_ was copied
    bool frame_new_ = false;
    bool drained_ = false;            // SDL's queue emptied, and no X call made since
    std::uint64_t next_present_ = 0;  // the first picture goes out at once
    std::uint64_t next_pump_ = 0;
    std::uint64_t put_off_us_ = 0;  // the latest end of a wait put off, on the program's clock
    std::time_t offset_at_ = -1;
    std::int32_t offset_s_ = 0;
};

// When the display goes away with an Xlib that cannot be told to survive it, Xlib ends the
// process with exit() from inside a wait of the program. What the program wrote is kept;
// static data is not torn down under the audio thread, which still runs.
std::atomic<bool> g_running{false};

void end_at_exit() {
    if (!g_running.load()) return;
    std::fflush(nullptr);
    std::_Exit(1);
}

// The host installed for the program while alive.
class installed_host {
  public:
    explicit installed_host(host& h) {
        static const bool at_exit_registered = std::atexit(end_at_exit) == 0;
        (void)at_exit_registered;
        install(&h);
        g_running = true;
    }
    ~installed_host() {
        g_running = false;
        install(nullptr);
    }
    installed_host(const installed_host&) = delete;
    installed_host& operator=(const installed_host&) = delete;
};

// The program's status: 1, with one line on standard error, for any exception it does not
// handle itself.
int run_guarded(int (*program)(int, char**), int argc, char** argv) {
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
    if (video_driver != nullptr && std::strcmp(video_driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    host_stats stats;
    stats.enabled = std::getenv("ZARPEL_HOST_STATS") != nullptr;
    const host_clock clock;
    stats.clock_origin_us = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(clock.epoch().time_since_epoch())
            .count());
    event_wait events(clock, bool(video));
    // Destroyed in the reverse order: the window before the host, the audio device last but
    // SDL.
    speaker_device speaker(options, clock, stats.enabled ? &stats.audio_cpu_ns : nullptr);
    desktop_view view(options);
    speaker.start();
    int status = 0;
    bool failed = false;
    bool display_lost = false;
    std::string renderer;
    {
        sdl_host machine(clock, options, video ? &view : nullptr, events, speaker, stats, scores);
        const installed_host installed(machine);
        status = run_guarded(program, argc, argv);
        machine.finish();
        failed = machine.failed();
        // The display can go as the game ends (a session logged out sends its programs a
        // hang-up and ends the server): asked once more before SDL waits for the window's
        // last events, which would never come.
        display_lost = machine.display_lost() ||
                       (view.window() != nullptr && !x11_connection_answers(view.window()));
        renderer = machine.renderer();
    }
    if (stats.enabled) stats.main_cpu_ns = os::thread_cpu_ns();
    speaker.pause();
    if (stats.enabled) stats.print(double(clock.now_us()) / 1e6, speaker.synth(), renderer);
    if (display_lost) {
        // SDL would wait forever for the window's last events from a server that is gone:
        // the window and SDL are left to the end of the process. The program's files are
        // closed already.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return failed ? 1 : status;
}

}  // namespace zarpel::host
