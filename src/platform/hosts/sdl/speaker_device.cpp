#include "platform/hosts/sdl/speaker_device.h"

#include "platform/hosts/sdl/host_os.h"

namespace zarpel::host {

void speaker_callback(void* feed, Uint8* stream, int len) {
    auto* f = static_cast<speaker_feed*>(feed);
    if (f->realtime) {
        // Under load a thread at the best nice value woke 10 ms late now and then, and the
        // device ran dry; under the real-time scheduler it did so less often.
        f->realtime = false;
        os::make_this_thread_realtime();
    }
    const std::uint64_t held =
        f->held_us != nullptr ? f->held_us->load(std::memory_order_relaxed) : 0;
    f->synth->render(reinterpret_cast<float*>(stream), len / static_cast<int>(sizeof(float)),
                     f->clock->now_us() - held);
    if (f->cpu_ns != nullptr && f->callbacks++ % 100 == 0)
        f->cpu_ns->store(os::thread_cpu_ns(), std::memory_order_relaxed);
}

speaker_device::speaker_device(const sdl_options& options, const host_clock& clock,
                               std::atomic<std::uint64_t>* cpu_ns) {
    if (options.mute) return;
    // A machine without a sound card makes the audio libraries print their failures to the
    // terminal; the game just runs silently, so those lines are kept off the player's screen.
    const os::quiet_stderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    subsystem_ = true;
    speaker_synth::settings s;
    s.rate = RATE;
    s.level = options.volume / 100.0;
    s.small_speaker = options.small_speaker;
    s.latency_us = LATENCY_US;
    synth_ = std::make_unique<speaker_synth>(s);
    feed_ = speaker_feed{synth_.get(), &clock, cpu_ns, &held_us_, true};
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = BUFFER_SAMPLES;
    want.callback = speaker_callback;
    want.userdata = &feed_;
    // No changes allowed: SDL converts to whatever the device takes. The device opens
    // paused: the callback runs only after start().
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) synth_.reset();  // no audio device: the game runs silently
}

speaker_device::~speaker_device() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void speaker_device::start() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void speaker_device::pause() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void speaker_device::hold() {
    // Once this returns, no callback runs until resume().
    pause();
}

void speaker_device::resume(std::uint64_t held_us) {
    held_us_.store(held_us, std::memory_order_relaxed);
    start();
}

}  // namespace zarpel::host
