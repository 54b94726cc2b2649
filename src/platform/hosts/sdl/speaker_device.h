// The speaker on SDL's audio device: the synthesis, the device that pulls its samples, and
// the callback between them. Owns the audio subsystem and the device: both are closed on
// every way out. No device (no driver, no sound card, --mute) leaves the game silent.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/hosts/sdl/host_clock.h"
#include "platform/hosts/sdl/options.h"
#include "platform/hosts/speaker/speaker_synth.h"

namespace zarpel::host {

// What the audio callback reads; set up before the device starts and left alone while it
// runs.
struct speaker_feed {
    speaker_synth* synth = nullptr;
    const host_clock* clock = nullptr;
    // The audio thread's CPU time, if wanted: taken once a second, not to add a system call
    // to every callback.
    std::atomic<std::uint64_t>* cpu_ns = nullptr;
    // Time the window has been away, which the program's clock never saw: the synthesis
    // runs on the program's clock. Changed only while the device is paused.
    const std::atomic<std::uint64_t>* held_us = nullptr;
    // Set: the next callback moves its thread to the real-time scheduler (where allowed)
    // and clears it.
    bool realtime = false;
    int callbacks = 0;  // audio thread
};

// The audio thread's callback: len bytes of float samples from the synthesis. Neither
// allocates nor takes a lock.
void speaker_callback(void* feed, Uint8* stream, int len);

class speaker_device {
  public:
    static constexpr int RATE = 48'000;
    // 10 ms per callback, so that SDL's file writer keeps time exactly.
    static constexpr int BUFFER_SAMPLES = 480;
    // One callback's worth, and 5 ms for the program to be late with a change
    // before it misses its sample.
    static constexpr std::uint64_t LATENCY_US = 15'000;

    speaker_device(const sdl_options& options, const host_clock& clock,
                   std::atomic<std::uint64_t>* cpu_ns);
    ~speaker_device();
    speaker_device(const speaker_device&) = delete;
    speaker_device& operator=(const speaker_device&) = delete;

    // Null when the game is silent.
    speaker_synth* synth() { return synth_.get(); }
    void start();
    void pause();
    // The window went away: silence, the synthesis kept as it stands, to go on with the
    // tone it was playing (or none) when the window is back.
    void hold();
    // The window is back, the program's clock held_us behind the host's.
    void resume(std::uint64_t held_us);

  private:
    bool subsystem_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<speaker_synth> synth_;
    std::atomic<std::uint64_t> held_us_{0};
    speaker_feed feed_;
};

}  // namespace zarpel::host
