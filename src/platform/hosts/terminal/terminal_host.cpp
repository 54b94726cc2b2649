#include "platform/hosts/terminal/terminal_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/speaker/speaker_synth.h"
#include "platform/hosts/terminal/half_blocks.h"
#include "platform/hosts/terminal/pixel_pictures.h"
#include "platform/hosts/terminal/terminal_keys.h"
#include "platform/kept/score_keeper.h"

namespace zarpel::host {

namespace {

constexpr std::uint64_t DRAW_PERIOD_US = 16'667;  // at most 60 pictures a second
constexpr std::size_t HOST_KEY_QUEUE = 256;

// Entering: the alternate screen, no cursor, no autowrap (a picture that reaches the last
// column must not scroll). Leaving undoes each, colours included.
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Kitty keeps its images apart from the text: they are deleted first.
constexpr char KITTY_DELETE[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

// What a signal handler needs to put the terminal back; set before the handlers.
termios g_saved_modes{};
std::atomic<bool> g_modes_changed{false};
std::atomic<bool> g_screen_entered{false};
std::atomic<bool> g_kitty_images{false};
int g_wake_pipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: write and tcsetattr only.
void restore_terminal() {
    if (g_kitty_images.exchange(false))
        write_all(STDOUT_FILENO, KITTY_DELETE, sizeof KITTY_DELETE - 1);
    if (g_screen_entered.exchange(false))
        write_all(STDOUT_FILENO, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    if (g_modes_changed.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_modes);
}

void on_fatal_signal(int sig) {
    restore_terminal();
    // The handler was reset on entry: the signal now does what it would have done.
    ::raise(sig);
}

void wake_host() {
    if (g_wake_pipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t w = ::write(g_wake_pipe[1], &c, 1);
    }
}

volatile sig_atomic_t g_quit = 0;

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP: the program ends as the desktop's does when its window is
// closed, through its normal end and closing notice. A second one, should the program not
// have reached a wait by then, ends the process at once.
void on_quit_signal(int sig) {
    const int saved = errno;
    if (g_quit != 0) {
        // Blocked while here, the signal is delivered with its default action on return.
        ::signal(sig, SIG_DFL);
        restore_terminal();
        ::raise(sig);
        return;
    }
    g_quit = 1;
    wake_host();
    errno = saved;
}

void on_resize(int) {
    g_resized = 1;
    const int saved = errno;
    wake_host();
    errno = saved;
}

constexpr int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void install_handlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : FATAL_SIGNALS) ::sigaction(sig, &sa, nullptr);
    struct sigaction q {};
    sigemptyset(&q.sa_mask);
    q.sa_handler = on_quit_signal;
    q.sa_flags = SA_RESTART;
    for (int sig : QUIT_SIGNALS) {
        // A signal the caller ignores (nohup, a background job's SIGINT) stays ignored.
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &q, nullptr);
    }
    struct sigaction wr {};
    sigemptyset(&wr.sa_mask);
    wr.sa_handler = on_resize;
    wr.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &wr, nullptr);
}

void reset_handlers() {
    for (int sig : FATAL_SIGNALS) ::signal(sig, SIG_DFL);
    for (int sig : QUIT_SIGNALS) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == on_quit_signal)
            ::signal(sig, SIG_DFL);
    }
    ::signal(SIGWINCH, SIG_DFL);
}

bool terminal_size(int& cols, int& rows, int* cell_w = nullptr, int* cell_h = nullptr) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    if (cell_w != nullptr && cell_h != nullptr && ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        *cell_w = ws.ws_xpixel / ws.ws_col;
        *cell_h = ws.ws_ypixel / ws.ws_row;
    }
    return true;
}

// Keys typed, no echo, no line editing; output as it was.
void set_raw_modes() {
    if (g_modes_changed) return;
    termios raw = g_saved_modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    // Ctrl-C and Ctrl-\ still signal (and the program ends); Ctrl-Z would stop the game
    // with the terminal in its modes, so it is a key like the others.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_modes_changed = true;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// What the terminal says it can show. Every terminal answers the last question; one that
// does not answer within the time is taken to have nothing beyond text. Asked on the
// alternate screen, so that a terminal that prints or scrolls on a question it does not
// know does so where the picture will cover it.
term::terminal_answers ask_terminal() {
    set_raw_modes();
    g_screen_entered = true;
    write_all(STDOUT_FILENO, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    write_all(STDOUT_FILENO, term::TERMINAL_QUESTIONS, std::strlen(term::TERMINAL_QUESTIONS));
    std::string received;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    term::terminal_answers a;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
        a = term::read_answers(received);
        if (a.complete) break;
    }
    if (!a.complete) a = term::read_answers(received);
    return a;
}

// Figures printed at the end when ZARPEL_HOST_STATS is set.
struct terminal_stats {
    bool enabled = std::getenv("ZARPEL_HOST_STATS") != nullptr;
    std::vector<std::uint32_t> draw_bytes;
    std::uint64_t bytes = 0;
    std::uint64_t first_key_us = 0;  // the first key read, by the host's clock

    static std::string summary(std::vector<std::uint32_t> v) {
        if (v.empty()) return "none";
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[static_cast<std::size_t>(q * double(v.size() - 1))]; };
        char buf[160];
        std::snprintf(buf, sizeof buf, "%zu, median %u, 90th %u, 99th %u, max %u bytes", v.size(),
                      at(0.5), at(0.9), at(0.99), at(1.0));
        return buf;
    }
};

class terminal_host final : public host {
  public:
    terminal_host(speaker_synth* synth, term::picture_kind kind,
                  const term::terminal_answers& answers, kept::score_keeper* scores)
        : synth_(synth), scores_(scores), cell_w_(answers.cell_w), cell_h_(answers.cell_h) {
        if (kind != term::picture_kind::blocks) {
            pixels_ = std::make_unique<term::pixel_screen>(kind, answers.color_registers);
            g_kitty_images = kind == term::picture_kind::kitty;
        }
        resize();
        // Keys typed while the terminal was asked.
        decoder_.feed(answers.other.data(), answers.other.size(), now_us(), fresh_);
    }

    terminal_stats stats;

    std::uint64_t now_us() override {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - epoch_).count());
    }

    void wait_until(std::uint64_t deadline_us) override {
        const std::size_t keys_before = keys_.size();
        for (;;) {
            service();
            // A key that came during this wait ends it early; keys already waiting do not,
            // or a delay with unread keys would spin.
            if (keys_.size() > keys_before || (deadline_us == UINT64_MAX && !keys_.empty())) return;
            const std::uint64_t now = now_us();
            if (now >= deadline_us) return;
            std::uint64_t wake = std::min(deadline_us, decoder_.deadline_us());
            if (frame_pending_) wake = std::min(wake, next_draw_us_);
            sleep_for_input(wake, now);
        }
    }

    bool poll_key(key_event& out) override {
        service();
        if (keys_.empty()) return false;
        out = keys_.front();
        keys_.pop_front();
        return true;
    }

    void speaker(std::uint32_t hz, std::uint64_t at_us) override {
        if (synth_ != nullptr) synth_->change(hz, at_us);
    }

    void present(const frame& f) override {
        if (pixels_)
            latest_.assign(frame{f.pixels, f.width, f.height, f.palette, f.colors});
        else
            latest_.assign(f);
        frame_pending_ = true;
        if (now_us() >= next_draw_us_) draw();
    }

    std::int64_t calendar_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    bool kept_scores(std::uint16_t (&table)[6]) override {
        return scores_ != nullptr && scores_->load(table);
    }
    void scores_changed(const std::uint16_t (&table)[6]) override {
        if (scores_ != nullptr) scores_->changed(table);
    }

    std::int32_t utc_offset_s() override {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) return 0;
        return static_cast<std::int32_t>(local.tm_gmtoff);
    }

    // While the picture is up, text would land on it and vanish with the alternate screen:
    // it is kept and printed when the terminal is back.
    void console_write(std::string_view text) override {
        if (g_screen_entered)
            console_.append(text);
        else
            write_all(STDOUT_FILENO, text.data(), text.size());
    }

    int adapter() override { return 9; }

    // The terminal back as it was, then the text kept meanwhile.
    void leave() {
        restore_terminal();
        write_all(STDOUT_FILENO, console_.data(), console_.size());
        console_.clear();
    }

  private:
    using clock = std::chrono::steady_clock;

    void enter() {
        if (g_screen_entered) return;
        set_raw_modes();
        g_screen_entered = true;
        write_all(STDOUT_FILENO, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    }

    void draw() {
        if (!frame_pending_) return;
        enter();
        frame_pending_ = false;
        out_.clear();
        if (pixels_)
            pixels_->draw(latest_.as_frame(), out_);
        else
            screen_.draw(latest_, out_);
        send();
        next_draw_us_ = now_us() + DRAW_PERIOD_US;
    }

    void send() {
        if (out_.empty()) return;
        write_all(STDOUT_FILENO, out_.data(), out_.size());
        stats.bytes += out_.size();
        if (stats.enabled && stats.draw_bytes.size() < 10'000'000)
            stats.draw_bytes.push_back(static_cast<std::uint32_t>(out_.size()));
        out_.clear();
    }

    // Reads what the terminal sent, follows a resize, draws a picture that is due.
    void service() {
        if (g_quit != 0) throw quit_requested{};
        if (g_resized) {
            g_resized = 0;
            if (resize() && g_screen_entered) {
                out_.clear();
                if (pixels_)
                    pixels_->redraw(out_);
                else
                    screen_.redraw(out_);
                send();
            }
        }
        char buf[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) break;
            const std::uint64_t t = now_us();
            if (stats.first_key_us == 0) stats.first_key_us = t;
            decoder_.feed(buf, static_cast<std::size_t>(n), t, fresh_);
        }
        decoder_.expire(now_us(), fresh_);
        for (const key_event& k : fresh_) {
            if (keys_.size() == HOST_KEY_QUEUE) keys_.pop_front();
            keys_.push_back(k);
        }
        fresh_.clear();
        if (frame_pending_ && now_us() >= next_draw_us_) draw();
        char drain[64];
        while (g_wake_pipe[0] >= 0 && ::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }

    bool resize() {
        int cols = 80;
        int rows = 24;
        const bool known = terminal_size(cols, rows, &cell_w_, &cell_h_);
        screen_.resize(cols, rows);
        if (pixels_) pixels_->resize(cols, rows, cell_w_, cell_h_);
        return known;
    }

    // Sleeps until wake_us or until the terminal sends something or is resized.
    void sleep_for_input(std::uint64_t wake_us, std::uint64_t now) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (wake_us != UINT64_MAX) {
            const std::uint64_t us = wake_us - now;
            ts.tv_sec = static_cast<time_t>(us / 1'000'000);
            ts.tv_nsec = static_cast<long>(us % 1'000'000) * 1000;
            timeout = &ts;
        }
        const int r = ::ppoll(fds, 2, timeout, nullptr);
        // A terminal that went away reads as end of file forever: the program is ended the
        // normal way rather than spun.
        if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (fds[0].revents & POLLIN) == 0)
            throw quit_requested{};
    }

    const clock::time_point epoch_ = clock::now();
    speaker_synth* const synth_;
    kept::score_keeper* const scores_;
    term::half_block_screen screen_;
    std::unique_ptr<term::pixel_screen> pixels_;  // sixel or kitty, when the picture is
    int cell_w_;                                  // a character cell in pixels, 0 unknown
    int cell_h_;
    term::key_decoder decoder_;
    std::vector<key_event> fresh_;
    std::deque<key_event> keys_;
    term::kept_picture latest_;
    bool frame_pending_ = false;
    std::uint64_t next_draw_us_ = 0;
    std::string out_;
    std::string console_;
};

terminal_host* g_host = nullptr;

// The speaker on SDL's audio device alone (no window): silent when there is none.
class terminal_speaker {
  public:
    terminal_speaker(const terminal_settings& settings, host* const* clock) : clock_(clock) {
        if (settings.mute) return;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zarpel");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
        // The audio libraries print their failures on a machine without sound; the player's
        // terminal is kept clear of them.
        const int saved_stderr = ::dup(2);
        if (const int null_fd = ::open("/dev/null", O_WRONLY); null_fd >= 0) {
            ::dup2(null_fd, 2);
            ::close(null_fd);
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            subsystem_ = true;
            speaker_synth::settings s;
            s.rate = 48'000;
            s.level = settings.level;
            s.small_speaker = settings.small_speaker;
            s.latency_us = 25'000;
            synth_ = std::make_unique<speaker_synth>(s);
            SDL_AudioSpec want{};
            SDL_AudioSpec have{};
            want.freq = 48'000;
            want.format = AUDIO_F32SYS;
            want.channels = 1;
            want.samples = 480;
            want.callback = callback;
            want.userdata = this;
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0) synth_.reset();
        }
        if (saved_stderr >= 0) {
            ::dup2(saved_stderr, 2);
            ::close(saved_stderr);
        }
    }
    ~terminal_speaker() { close(); }
    terminal_speaker(const terminal_speaker&) = delete;
    terminal_speaker& operator=(const terminal_speaker&) = delete;

    speaker_synth* synth() { return synth_.get(); }
    void start() {
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    }
    void close() {
        // The last notes no longer matter; a change waiting for room must not wait on.
        if (synth_) synth_->stop();
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }

  private:
    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<terminal_speaker*>(user);
        host* h = *self->clock_;
        if (h == nullptr || !self->synth_) {
            std::memset(stream, 0, static_cast<std::size_t>(len));
            return;
        }
        self->synth_->render(reinterpret_cast<float*>(stream),
                             len / static_cast<int>(sizeof(float)), h->now_us());
    }

    host* const* clock_;
    bool subsystem_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<speaker_synth> synth_;
};

// The clock the audio thread reads; steady_clock, so safe from any thread.
host* g_clock = nullptr;
terminal_speaker* g_speaker = nullptr;

// The program may end with exit() from deep inside: the terminal, the kept text and the
// sound follow.
void leave_at_exit() {
    if (g_host != nullptr) g_host->leave();
    restore_terminal();
    if (g_speaker != nullptr) g_speaker->close();
}

void print_stats(terminal_host& machine) {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                         double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    const double run_s = double(machine.now_us()) / 1e6;
    std::fprintf(stderr, "host: %.1f s, cpu %.2f s (%.1f %% of one core)\n", run_s, cpu_s,
                 run_s > 0 ? 100 * cpu_s / run_s : 0.0);
    std::fprintf(stderr, "host: %llu bytes to the terminal; pictures %s\n",
                 static_cast<unsigned long long>(machine.stats.bytes),
                 terminal_stats::summary(machine.stats.draw_bytes).c_str());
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

bool terminal_offered() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool terminal_preferred() {
    auto named = [](const char* var) {
        const char* v = std::getenv(var);
        return v != nullptr && *v != '\0';
    };
    return !named("DISPLAY") && !named("WAYLAND_DISPLAY") && terminal_offered();
}

int run_terminal(const terminal_settings& settings, int argc, char** argv,
                 int (*program)(int, char**)) {
    if (!terminal_offered() || ::tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) {
        std::fprintf(stderr, "zarpel: --terminal needs a terminal on standard input and output\n");
        return 1;
    }
    g_quit = 0;
    if (::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
    static const bool at_exit_registered = std::atexit(leave_at_exit) == 0;
    (void)at_exit_registered;
    install_handlers();
    term::terminal_answers answers;
    if (settings.picture != terminal_drawing::blocks) answers = ask_terminal();
    term::picture_kind kind = term::picture_kind::blocks;
    if (settings.picture == terminal_drawing::sixel ||
        (settings.picture == terminal_drawing::ask && answers.sixel && !answers.kitty))
        kind = term::picture_kind::sixel;
    if (settings.picture == terminal_drawing::kitty ||
        (settings.picture == terminal_drawing::ask && answers.kitty))
        kind = term::picture_kind::kitty;
    terminal_speaker sound(settings, &g_clock);
    g_speaker = &sound;
    int status = 0;
    {
        terminal_host machine(sound.synth(), kind, answers, settings.scores);
        g_host = &machine;
        g_clock = &machine;
        install(&machine);
        sound.start();
        status = run_program(program, argc, argv);
        if (machine.stats.enabled) {
            machine.leave();
            print_stats(machine);
        }
        machine.leave();
        sound.close();
        install(nullptr);
        g_clock = nullptr;
        g_host = nullptr;
    }
    g_speaker = nullptr;
    reset_handlers();
    return status;
}

}  // namespace zarpel::host
