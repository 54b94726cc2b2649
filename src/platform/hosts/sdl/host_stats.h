// Figures printed at the end when ZARPEL_HOST_STATS is set: how late the waits woke, how
// long a picture took to reach the screen, what the process cost. Each figure has one
// writing thread, named beside it; the audio thread's CPU time is atomic because it is
// read on another thread at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/speaker/speaker_synth.h"

namespace zarpel::host {

struct host_stats {
    bool enabled = false;
    std::vector<std::uint32_t> wait_lateness_us;  // main thread (the program's and the window's)
    std::vector<std::uint32_t> frame_delay_us;    // main thread
    std::vector<std::uint32_t> draw_us;           // main thread: converting, scaling, presenting
    std::uint64_t first_frame_us = 0;   // main thread: monotonic clock, first picture shown
    std::uint64_t clock_origin_us = 0;  // the host clock's zero on the monotonic clock
    std::atomic<std::uint64_t> audio_cpu_ns{0};  // audio thread
    std::uint64_t main_cpu_ns = 0;               // main thread, once the program has ended
    std::uint64_t away_count = 0;                // main thread: stretches the window was away
    std::uint64_t away_held_us = 0;              // main thread: time held over them all

    static void record(std::vector<std::uint32_t>& v, std::uint64_t us);
    // Count, median, 90th and 99th percentile, maximum and the share over 1 ms. With
    // apart_over_us, the figures leave out what took longer (stalls of the machine, as
    // delay counts them) and say how many those were.
    static std::string summary(std::vector<std::uint32_t> v, std::uint32_t apart_over_us = 0);
    static std::uint64_t monotonic_us();

    // To standard error; after every thread that writes a figure has ended or stopped.
    void print(double run_s, const speaker_synth* synth, const std::string& renderer) const;
};

}  // namespace zarpel::host
