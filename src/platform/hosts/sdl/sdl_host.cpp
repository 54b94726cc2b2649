#include "platform/hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/sdl/display_layout.h"
#include "platform/hosts/sdl/keymap.h"
#include "platform/hosts/sdl/picture_scaler.h"
#include "platform/hosts/sdl/precise_wait.h"
#include "platform/hosts/sdl/speaker_synth.h"

namespace zarpel::host {

namespace {

constexpr int AUDIO_RATE = 48'000;
// 10 ms per callback, so that SDL's file writer keeps time exactly.
constexpr int AUDIO_BUFFER_SAMPLES = 480;
constexpr std::uint64_t AUDIO_LATENCY_US = 25'000;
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

// Figures printed at the end when ZARPEL_HOST_STATS is set: how late the waits woke, how
// long a picture took to reach the screen, what the process cost.
struct host_stats {
    bool enabled = std::getenv("ZARPEL_HOST_STATS") != nullptr;
    std::vector<std::uint32_t> wait_lateness_us;  // program thread
    std::vector<std::uint32_t> frame_delay_us;    // main thread
    std::vector<std::uint32_t> draw_us;           // main thread: converting, scaling, presenting
    std::uint64_t first_frame_us = 0;  // monotonic clock, when the first picture was shown
    std::atomic<std::uint64_t> audio_cpu_ns{0};  // the audio thread's CPU time so far
    std::uint64_t program_cpu_ns = 0;
    std::uint64_t main_cpu_ns = 0;

    static std::uint64_t thread_cpu_ns() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
    }
    static std::uint64_t monotonic_us() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::uint64_t(ts.tv_sec) * 1'000'000u + std::uint64_t(ts.tv_nsec) / 1000u;
    }

    static void record(std::vector<std::uint32_t>& v, std::uint64_t us) {
        if (v.size() < 10'000'000)
            v.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(us, UINT32_MAX)));
    }
    static std::string summary(std::vector<std::uint32_t> v) {
        if (v.empty()) return "none";
        std::sort(v.begin(), v.end());
        auto at = [&](double q) {
            return v[static_cast<std::size_t>(q * double(v.size() - 1))] / 1000.0;
        };
        const auto over_ms =
            std::count_if(v.begin(), v.end(), [](std::uint32_t us) { return us > 1'000; });
        char buf[200];
        std::snprintf(
            buf, sizeof buf,
            "%zu, median %.3f ms, 90th %.3f ms, 99th %.3f ms, max %.3f ms, %.1f %% over 1 ms",
            v.size(), at(0.5), at(0.9), at(0.99), at(1.0),
            100.0 * double(over_ms) / double(v.size()));
        return buf;
    }
};

class sdl_host final : public host {
  public:
    sdl_host(bool video, speaker_synth* synth, Uint32 wake_event)
        : video_(video), synth_(synth), wake_event_(wake_event) {}

    host_stats stats;

    // Program thread.
    std::uint64_t now_us() override { return waiter_.now_us(); }

    void wait_until(std::uint64_t deadline_us) override {
        if (deadline_us == std::numeric_limits<std::uint64_t>::max()) {
            std::unique_lock<std::mutex> lk(lock_);
            ready_.wait(lk, [this] { return quit_.load() || !keys_.empty(); });
            if (quit_) throw quit_requested{};
            return;
        }
        if (quit_) throw quit_requested{};
        const bool sleeps = now_us() < deadline_us;
        if (!waiter_.until(lock_, ready_, deadline_us, [this] { return quit_.load(); }))
            throw quit_requested{};
        // Only waits that had time to sleep tell how late a wake-up comes.
        if (stats.enabled && sleeps)
            host_stats::record(stats.wait_lateness_us, now_us() - deadline_us);
    }

    bool poll_key(key_event& out) override {
        // Also here, so that a program polling the keyboard in a loop still hears the close.
        if (quit_) throw quit_requested{};
        std::lock_guard<std::mutex> lk(lock_);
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
            frame_.width = f.width;
            frame_.height = f.height;
            frame_.pixels.assign(f.pixels, f.pixels + std::size_t(f.width) * std::size_t(f.height));
            frame_.palette.assign(f.palette, f.palette + f.colors);
            if (!frame_new_) frame_.changed_us = now_us();
            frame_new_ = true;
            if (!wake_pending_) {
                wake_pending_ = true;
                wake = true;
            }
        }
        if (wake) wake_main();
    }

    std::int64_t calendar_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    std::int32_t utc_offset_s() override {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) return 0;
        return static_cast<std::int32_t>(local.tm_gmtoff);
    }

    void console_write(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    bool has_display() override { return video_; }
    int adapter() override { return 9; }

    // Main thread.
    void push_keys(std::vector<key_event>& keys) {
        if (keys.empty()) return;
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

    void request_quit() {
        if (synth_ != nullptr) synth_->change(0, now_us());
        {
            std::lock_guard<std::mutex> lk(lock_);
            quit_ = true;
        }
        ready_.notify_all();
    }

    bool take_frame(frame_copy& into) {
        std::lock_guard<std::mutex> lk(frame_lock_);
        wake_pending_ = false;
        if (!frame_new_) return false;
        std::swap(into, frame_);
        frame_new_ = false;
        return true;
    }

    bool frame_waiting() {
        std::lock_guard<std::mutex> lk(frame_lock_);
        return frame_new_;
    }

    void wake_main() {
        if (!video_) return;
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);
    }

  private:
    using clock = std::chrono::steady_clock;
    const clock::time_point epoch_ = clock::now();
    precise_wait waiter_{epoch_};
    const bool video_;
    speaker_synth* const synth_;
    const Uint32 wake_event_;

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<key_event> keys_;
    std::atomic<bool> quit_{false};

    std::mutex frame_lock_;
    frame_copy frame_;
    bool frame_new_ = false;
    bool wake_pending_ = false;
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

    // False when no window can be had.
    bool show(const frame_copy& f) {
        if (f.width <= 0 || f.height <= 0) return true;
        if (window_ == nullptr && !open()) return false;
        SDL_Surface* surface = window_surface();
        if (surface == nullptr) return false;
        send(surface, scaler_.update(f.pixels.data(), f.width, f.height, f.palette.data(),
                                     static_cast<int>(f.palette.size())));
        return true;
    }

    // Draws the last picture again, whole: the window was resized (its surface is new) or
    // uncovered.
    void draw() {
        if (window_ == nullptr || !scaler_.has_picture()) return;
        SDL_Surface* surface = window_surface();
        if (surface != nullptr) send(surface, scaler_.redraw_all());
    }

    void toggle_fullscreen() {
        if (window_ == nullptr) return;
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        draw();
    }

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
    bool open() {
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
            comfortable_window(usable.w, usable.h, w, h);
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
        return true;
    }

    // The window's surface, the scaler told its size (a new size is drawn whole).
    SDL_Surface* window_surface() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) {
            std::fprintf(stderr, "zarpel: cannot draw into the window: %s\n", SDL_GetError());
            return nullptr;
        }
        scaler_.set_window(surface->w, surface->h, options_.display);
        return surface;
    }

    // Copies the drawn rectangles of the canvas into the surface and on to the screen.
    void send(SDL_Surface* surface, const std::vector<rect>& drawn) {
        if (drawn.empty()) return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        rects_.clear();
        const int canvas_pitch = scaler_.window_w() * 4;
        for (const rect& r : drawn) {
            const std::uint32_t* from = scaler_.canvas() +
                                        std::size_t(r.y) * std::size_t(scaler_.window_w()) +
                                        std::size_t(r.x);
            auto* to = static_cast<std::uint8_t*>(surface->pixels) +
                       std::size_t(r.y) * std::size_t(surface->pitch) +
                       std::size_t(r.x) * surface->format->BytesPerPixel;
            SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, from, canvas_pitch,
                              surface->format->format, to, surface->pitch);
            rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

    const sdl_options& options_;
    SDL_Window* window_ = nullptr;
    picture_scaler scaler_;
    std::vector<SDL_Rect> rects_;
};

struct audio_context {
    speaker_synth* synth;
    sdl_host* host;
};

void audio_callback(void* user, Uint8* stream, int len) {
    auto* ctx = static_cast<audio_context*>(user);
    auto* samples = reinterpret_cast<float*>(stream);
    const int n = len / static_cast<int>(sizeof(float));
    if (ctx->host == nullptr) {
        SDL_memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    ctx->synth->render(samples, n, ctx->host->now_us());
    if (ctx->host->stats.enabled) ctx->host->stats.audio_cpu_ns = host_stats::thread_cpu_ns();
}

void print_stats(sdl_host& machine, speaker_synth* synth, const char* renderer) {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                         double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    const double run_s = double(machine.now_us()) / 1e6;
    std::fprintf(stderr, "host: %.1f s, cpu %.1f s (%.1f %% of one core)\n", run_s, cpu_s,
                 run_s > 0 ? 100 * cpu_s / run_s : 0.0);
    std::fprintf(stderr, "host: cpu by thread: program %.3f s, window %.3f s, audio %.3f s\n",
                 double(machine.stats.program_cpu_ns) / 1e9,
                 double(machine.stats.main_cpu_ns) / 1e9,
                 double(machine.stats.audio_cpu_ns.load()) / 1e9);
    std::fprintf(stderr, "host: peak resident memory %ld KiB\n", use.ru_maxrss);
    std::fprintf(stderr, "host: first picture on screen at %llu us of the monotonic clock\n",
                 static_cast<unsigned long long>(machine.stats.first_frame_us));
    std::fprintf(stderr, "host: timed waits %s late\n",
                 host_stats::summary(machine.stats.wait_lateness_us).c_str());
    std::fprintf(stderr, "host: pictures %s from change to screen\n",
                 host_stats::summary(machine.stats.frame_delay_us).c_str());
    std::fprintf(stderr, "host: drawing (%s) %s\n", renderer,
                 host_stats::summary(machine.stats.draw_us).c_str());
    if (synth != nullptr) {
        const auto s = synth->get_stats();
        std::fprintf(stderr,
                     "host: speaker %llu changes, %llu phrases moved later (%llu samples), %llu "
                     "clock re-alignments\n",
                     static_cast<unsigned long long>(s.changes),
                     static_cast<unsigned long long>(s.late_shifts),
                     static_cast<unsigned long long>(s.late_shift_samples),
                     static_cast<unsigned long long>(s.reanchors));
    }
}

// With no display SDL falls back to drivers that show nothing at all; the game would play
// unseen. Unless the player asked for one of them, that is no display.
bool shows_pictures() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0) return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked != nullptr && SDL_strcasecmp(asked, driver) == 0;
}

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

int run_program(int (*program)(int, char**), int argc, char** argv) {
    try {
        return program(argc, argv);
    } catch (const quit_requested&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarpel: %s\n", e.what());
        return 3;
    }
}

}  // namespace

int run_desktop(const sdl_options& options, int argc, char** argv, int (*program)(int, char**)) {
    // How the sound server's mixer names us.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zarpel");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
    bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (video && !shows_pictures()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video = false;
    }
    // On X11 the window's surface goes straight to the server through shared memory; left
    // to itself, SDL would route it through an OpenGL renderer, which on a machine without
    // a graphics card is a software rasteriser. Elsewhere SDL's own choice stands.
    const char* video_driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
    if (video_driver != nullptr && std::strcmp(video_driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Uint32 wake_event = video ? SDL_RegisterEvents(1) : 0;

    std::unique_ptr<speaker_synth> synth;
    audio_context audio{nullptr, nullptr};
    SDL_AudioDeviceID device = 0;
    // A machine without a sound card makes the audio libraries print their failures to the
    // terminal; the game just runs silently, so those lines are kept off the player's screen.
    const int saved_stderr = ::dup(2);
    if (const int null_fd = ::open("/dev/null", O_WRONLY); null_fd >= 0) {
        ::dup2(null_fd, 2);
        ::close(null_fd);
    }
    if (!options.mute && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        speaker_synth::settings s;
        s.rate = AUDIO_RATE;
        s.level = options.volume / 100.0;
        s.small_speaker = options.small_speaker;
        s.latency_us = AUDIO_LATENCY_US;
        synth = std::make_unique<speaker_synth>(s);
        audio.synth = synth.get();
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = AUDIO_RATE;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = AUDIO_BUFFER_SAMPLES;
        want.callback = audio_callback;
        want.userdata = &audio;
        // No changes allowed: SDL converts to whatever the device takes.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) synth.reset();  // no audio device: the game runs silently
    }
    if (saved_stderr >= 0) {
        ::dup2(saved_stderr, 2);
        ::close(saved_stderr);
    }

    int status = 0;
    {
        sdl_host machine(video, synth.get(), wake_event);
        install(&machine);
        if (device != 0) {
            SDL_LockAudioDevice(device);
            audio.host = &machine;
            SDL_UnlockAudioDevice(device);
            SDL_PauseAudioDevice(device, 0);
        }

        std::atomic<bool> done{false};
        std::string renderer = "none";
        static const bool at_exit_registered = std::atexit(stop_program_at_exit) == 0;
        (void)at_exit_registered;
        g_program_done = false;
        g_running = &machine;
        std::thread program_thread([&] {
            status = run_program(program, argc, argv);
            g_program_done = true;
            if (machine.stats.enabled) machine.stats.program_cpu_ns = host_stats::thread_cpu_ns();
            done = true;
            machine.wake_main();
        });

        if (video) {
            desktop_view view(options);
            desktop_keyboard keyboard;
            std::vector<key_event> keys;
            frame_copy shown;
            // The first picture goes out at once; each later one a refresh after the last.
            std::uint64_t next_present = 0;
            bool window_failed = false;
            while (!done) {
                const std::uint64_t now = machine.now_us();
                std::uint64_t wake_at = now + 250'000;
                wake_at = std::min(wake_at, keyboard.next_repeat_us());
                if (machine.frame_waiting()) wake_at = std::min(wake_at, next_present);
                const int timeout_ms = wake_at <= now ? 0
                                                      : static_cast<int>(std::min<std::uint64_t>(
                                                            (wake_at - now + 999) / 1000, 250));

                SDL_Event e;
                if (SDL_WaitEventTimeout(&e, timeout_ms) != 0) {
                    do {
                        const std::uint64_t t = machine.now_us();
                        if (e.type == SDL_QUIT) {
                            machine.request_quit();
                        } else if (e.type == SDL_WINDOWEVENT) {
                            switch (e.window.event) {
                                case SDL_WINDOWEVENT_CLOSE:
                                    machine.request_quit();
                                    break;
                                case SDL_WINDOWEVENT_SIZE_CHANGED:
                                case SDL_WINDOWEVENT_EXPOSED:
                                    view.draw();
                                    break;
                                case SDL_WINDOWEVENT_FOCUS_LOST:
                                    keyboard.release_all();
                                    break;
                                default:
                                    break;
                            }
                        } else if (keyboard.handle(e, t, keys) ==
                                   desktop_keyboard::action::toggle_fullscreen) {
                            view.toggle_fullscreen();
                        }
                    } while (SDL_PollEvent(&e) != 0);
                }
                const std::uint64_t t = machine.now_us();
                keyboard.repeat(t, keys);
                machine.push_keys(keys);
                // At most one present per refresh; a frame that has to wait goes out at the
                // next one.
                if (t + 1'000 >= next_present && machine.take_frame(shown)) {
                    const std::uint64_t draw_start = machine.now_us();
                    if (!window_failed && !view.show(shown)) {
                        window_failed = true;
                        machine.request_quit();
                    }
                    next_present = t + view.refresh_us();
                    if (machine.stats.enabled) {
                        if (machine.stats.first_frame_us == 0)
                            machine.stats.first_frame_us = host_stats::monotonic_us();
                        host_stats::record(machine.stats.frame_delay_us,
                                           machine.now_us() - shown.changed_us);
                        host_stats::record(machine.stats.draw_us, machine.now_us() - draw_start);
                    }
                }
            }
            renderer = view.renderer_name();
            if (machine.stats.enabled) machine.stats.main_cpu_ns = host_stats::thread_cpu_ns();
        }
        program_thread.join();
        g_running = nullptr;
        if (device != 0) SDL_PauseAudioDevice(device, 1);
        if (machine.stats.enabled) print_stats(machine, synth.get(), renderer.c_str());
        install(nullptr);
        if (device != 0) SDL_CloseAudioDevice(device);
    }
    SDL_Quit();
    return status;
}

}  // namespace zarpel::host
