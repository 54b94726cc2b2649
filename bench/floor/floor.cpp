// The least a program like ours can cost on SDL2: the same window (960 x 720, a software
// surface scaled up, no OpenGL) and the same audio device (48 kHz, 10 ms callbacks), doing
// a game's smallest work: every 160 ms two cells of the picture change and the speaker
// sounds a 10 ms tone. run_desktop.sh measures it beside the game.
//
// It answers the keys the measuring script sends the game:
//   menu   (at start, and Escape from a game): two cells and a tone each 160 ms
//   game   (p), demo (d): the same work
//   pause  (space in a game): nothing changes, the device plays silence
// and prints, as the game's host does with ZARPEL_HOST_STATS, when its first picture
// reached the window ("host: first picture on screen at N us" on the monotonic clock),
// and at the end its audio thread's dry spells, counted as the host counts them, the first
// eight with their time.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr int WINDOW_W = 960;
constexpr int WINDOW_H = 720;
constexpr int PICTURE_W = 640;
constexpr int PICTURE_H = 480;
constexpr int CELL = 8;
constexpr int COLUMNS = PICTURE_W / CELL;
constexpr int RATE = 48'000;
constexpr int CALLBACK_SAMPLES = 480;
constexpr Uint32 TICK_MS = 160;
constexpr int TONE_SAMPLES = RATE / 100;
constexpr int TONE_HZ = 880;

std::uint64_t monotonic_us() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Tones asked for by the main thread; the callback plays each one whole.
struct tone_feed {
    std::atomic<unsigned> asked{0};
    unsigned played = 0;  // audio thread
    int left = 0;         // samples of the current tone still to play
    int phase = 0;
    // Dry spells as the game's host counts them: a callback more than two buffers after
    // the one before (the device would have run dry), those over 50 ms apart as stalls.
    std::uint64_t last_us = 0;
    unsigned dry = 0;
    unsigned stalls = 0;
    bool in_dry = false;
    // The first of them: the callback before the gap, and the gap.
    std::array<std::pair<std::uint64_t, std::uint64_t>, 8> spells{};
    unsigned kept = 0;
};

void tone_callback(void* user, Uint8* stream, int len) {
    auto* t = static_cast<tone_feed*>(user);
    const std::uint64_t now = monotonic_us();
    if (t->last_us != 0) {
        const std::uint64_t gap = now - t->last_us;
        const bool dry = gap > 2 * std::uint64_t{CALLBACK_SAMPLES} * 1'000'000 / RATE;
        if (dry && !t->in_dry) {
            ++(gap > 50'000 ? t->stalls : t->dry);
            if (t->kept < t->spells.size()) t->spells[t->kept++] = {t->last_us, gap};
        }
        t->in_dry = dry;
    }
    t->last_us = now;
    auto* out = reinterpret_cast<float*>(stream);
    const int n = len / static_cast<int>(sizeof(float));
    if (t->left == 0 && t->played != t->asked.load(std::memory_order_acquire)) {
        ++t->played;
        t->left = TONE_SAMPLES;
    }
    constexpr int HALF = RATE / TONE_HZ / 2;
    for (int i = 0; i < n; ++i) {
        if (t->left > 0) {
            out[i] = (t->phase / HALF) % 2 == 0 ? 0.25F : -0.25F;
            ++t->phase;
            --t->left;
        } else {
            out[i] = 0;
        }
    }
}

enum class state { menu, game, pause, demo };

}  // namespace

int main(int, char**) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          WINDOW_W, WINDOW_H, 0);
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormat(0, PICTURE_W, PICTURE_H, 32, SDL_PIXELFORMAT_XRGB8888);
    if (window == nullptr || picture == nullptr) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }

    tone_feed feed;
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = CALLBACK_SAMPLES;
    want.callback = tone_callback;
    want.userdata = &feed;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);

    SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, 0, 0, 170));
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    SDL_BlitScaled(picture, nullptr, screen, nullptr);
    SDL_UpdateWindowSurface(window);
    std::fprintf(stderr, "host: first picture on screen at %llu us of the monotonic clock\n",
                 static_cast<unsigned long long>(monotonic_us()));

    const Uint32 lit = SDL_MapRGB(picture->format, 255, 255, 85);
    const Uint32 dark = SDL_MapRGB(picture->format, 0, 0, 170);
    int head = 0;
    state now = state::menu;
    Uint32 next_tick = SDL_GetTicks() + TICK_MS;
    bool running = true;
    while (running) {
        const Uint32 t = SDL_GetTicks();
        const int timeout = next_tick > t ? static_cast<int>(next_tick - t) : 0;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout) != 0) {
            do {
                if (e.type == SDL_QUIT) running = false;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    screen = SDL_GetWindowSurface(window);
                    SDL_BlitScaled(picture, nullptr, screen, nullptr);
                    SDL_UpdateWindowSurface(window);
                }
                if (e.type != SDL_KEYDOWN) continue;
                switch (e.key.keysym.sym) {
                    case SDLK_p:
                        if (now == state::menu) now = state::game;
                        break;
                    case SDLK_d:
                        if (now == state::menu) now = state::demo;
                        break;
                    case SDLK_SPACE:
                        if (now == state::game)
                            now = state::pause;
                        else if (now == state::pause)
                            now = state::game;
                        break;
                    case SDLK_ESCAPE:
                        now = state::menu;
                        break;
                    default:
                        break;
                }
            } while (SDL_PollEvent(&e) != 0);
        }
        if (SDL_TICKS_PASSED(SDL_GetTicks(), next_tick)) {
            next_tick += TICK_MS;
            if (now == state::pause) continue;
            // The tail's cell goes dark, the next one lights: two cells, sent alone.
            std::array<SDL_Rect, 2> cells{};
            const int tail = head;
            head = (head + 1) % (COLUMNS * (PICTURE_H / CELL));
            std::array<std::pair<int, Uint32>, 2> change{{{tail, dark}, {head, lit}}};
            for (std::size_t k = 0; k < change.size(); ++k) {
                const SDL_Rect from{change[k].first % COLUMNS * CELL,
                                    change[k].first / COLUMNS * CELL, CELL, CELL};
                SDL_FillRect(picture, &from, change[k].second);
                SDL_Rect to{from.x * WINDOW_W / PICTURE_W, from.y * WINDOW_H / PICTURE_H,
                            CELL * WINDOW_W / PICTURE_W, CELL * WINDOW_H / PICTURE_H};
                SDL_BlitScaled(picture, &from, screen, &to);
                cells[k] = to;
            }
            SDL_UpdateWindowSurfaceRects(window, cells.data(), static_cast<int>(cells.size()));
            feed.asked.fetch_add(1, std::memory_order_release);
        }
    }
    if (device != 0) SDL_CloseAudioDevice(device);
    std::fprintf(stderr, "floor: speaker %u underruns, %u stalls over 50 ms apart\n", feed.dry,
                 feed.stalls);
    for (unsigned i = 0; i < feed.kept; ++i)
        std::fprintf(stderr,
                     "floor: speaker dry spell: a callback %.1f ms after the one at %llu us of the "
                     "monotonic clock\n",
                     double(feed.spells[i].second) / 1000.0,
                     static_cast<unsigned long long>(feed.spells[i].first));
    SDL_FreeSurface(picture);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
