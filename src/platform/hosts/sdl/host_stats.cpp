/*
 * Collects timing samples in microseconds and prints them to standard error at the end, with the
 * process's cost. record appends samples on the thread that writes them. print, called once those
 * threads are done, reads usage from host_os, turns each sample list into one line through
 * summary, and adds the speaker's own figures when given a synth. summary works on a sorted copy,
 * so the stored lists keep their order.
 */
#include "platform/hosts/sdl/host_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/hosts/sdl/host_os.h"

namespace zarpel::host {

void host_stats::record(std::vector<std::uint32_t>& v, std::uint64_t us) {
    // At most ten million samples (40 MB) are kept. Each is clamped to the largest 32-bit value,
    // about 4295 s.
    if (v.size() < 10'000'000)
        v.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(us, std::numeric_limits<std::uint32_t>::max())));
}

// v is taken by value, so sorting and cutting it leaves the caller's list as it was.
std::string host_stats::summary(std::vector<std::uint32_t> v, std::uint32_t apart_over_us) {
    std::sort(v.begin(), v.end());
    std::size_t apart = 0;
    if (apart_over_us > 0) {
        // upper_bound finds the first sample above the threshold, and everything from there on is
        // counted as apart and removed: {500, 800, 40000} with 30000 leaves {500, 800} and one
        // apart.
        const auto first_over = std::upper_bound(v.begin(), v.end(), apart_over_us);
        apart = static_cast<std::size_t>(v.end() - first_over);
        v.erase(first_over, v.end());
    }
    char stalls[80] = "";
    if (apart_over_us > 0)
        std::snprintf(stalls, sizeof stalls, "; %zu over %.0f ms (stalls) apart", apart,
                      apart_over_us / 1000.0);
    // With no samples left, only "none" and the stall count are given, so at() never indexes an
    // empty list.
    if (v.empty()) return std::string("none") + stalls;
    auto at = [&](double q) {
        // Index is q times (size - 1), rounded down: with {500, 800}, at(0.5) is index 0, 0.5 ms,
        // and at(1.0) is index 1, 0.8 ms.
        return v[static_cast<std::size_t>(q * double(v.size() - 1))] / 1000.0;
    };
    const auto over_ms =
        std::count_if(v.begin(), v.end(), [](std::uint32_t us) { return us > 1'000; });
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  "%zu, median %.3f ms, 90th %.3f ms, 99th %.3f ms, max %.3f ms, %.1f %% over 1 "
                  "ms%s",
                  v.size(), at(0.5), at(0.9), at(0.99), at(1.0),
                  100.0 * double(over_ms) / double(v.size()), stalls);
    return buf;
}

std::uint64_t host_stats::monotonic_us() {
    // The same steady clock that host_clock uses, so a host clock time plus clock_origin_us lands
    // on this scale.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void host_stats::print(double run_s, const speaker_synth* synth,
                       const std::string& renderer) const {
    const os::process_usage use = os::usage();
    // Share of one core: 3 s of CPU over a 10 s run is 30 %. A run of 0 s shows 0.
    std::fprintf(stderr, "host: %.1f s, cpu %.1f s (%.1f %% of one core)\n", run_s, use.cpu_s,
                 run_s > 0 ? 100 * use.cpu_s / run_s : 0.0);
    std::fprintf(stderr, "host: cpu by thread: program and window %.3f s, audio %.3f s\n",
                 double(main_cpu_ns) / 1e9, double(audio_cpu_ns.load()) / 1e9);
    std::fprintf(stderr, "host: peak resident memory %ld KiB\n", use.peak_rss_kib);
    std::fprintf(stderr, "host: first picture on screen at %llu us of the monotonic clock\n",
                 static_cast<unsigned long long>(first_frame_us));
    std::fprintf(stderr, "host: away %llu times, %.3f s held\n",
                 static_cast<unsigned long long>(away_count), double(away_held_us) / 1e6);
    std::fprintf(stderr, "host: timed waits %s late\n", summary(wait_lateness_us).c_str());
    std::fprintf(
        stderr, "host: pictures %s from change to screen\n",
        summary(frame_delay_us, static_cast<std::uint32_t>(speaker_synth::STALL_US)).c_str());
    std::fprintf(stderr, "host: drawing (%s) %s\n", renderer.c_str(), summary(draw_us).c_str());
    // Without a synth, only the host's own lines are printed.
    if (synth != nullptr) {
        const auto s = synth->get_stats();
        std::fprintf(stderr,
                     "host: speaker %llu changes, %llu phrases moved later (%llu samples), %llu "
                     "clock re-alignments, %llu waits for room\n",
                     static_cast<unsigned long long>(s.changes),
                     static_cast<unsigned long long>(s.late_shifts),
                     static_cast<unsigned long long>(s.late_shift_samples),
                     static_cast<unsigned long long>(s.reanchors),
                     static_cast<unsigned long long>(s.full_waits));
        std::fprintf(stderr, "host: speaker %llu underruns, %llu stalls over %llu ms apart\n",
                     static_cast<unsigned long long>(s.underruns),
                     static_cast<unsigned long long>(s.stalls),
                     static_cast<unsigned long long>(speaker_synth::STALL_US / 1000));
        auto latency = [](const char* what, const speaker_synth::stats::latency_figures& f) {
            std::fprintf(stderr,
                         "host: speaker latency %s: median %.1f ms, 99th %.1f ms, max %.1f ms "
                         "over %llu changes\n",
                         what, f.median_us / 1000.0, f.p99_us / 1000.0, f.max_us / 1000.0,
                         static_cast<unsigned long long>(f.count));
        };
        latency("on the device's clock", s.latency);
        latency("stamp to the callback, host clock", s.host_latency);
        std::fprintf(stderr, "host: speaker device's clock %.0f ppm slower than the host's\n",
                     s.device_slower_ppm);
        // On the monotonic clock, to be set beside another program's; time held while the
        // window was away is not counted in them.
        for (std::size_t i = 0; i < s.dry_spells_kept; ++i)
            std::fprintf(stderr,
                         "host: speaker dry spell: a callback %.1f ms after the one at %llu us of "
                         "the monotonic clock\n",
                         double(s.dry_spells[i].gap_us) / 1000.0,
                         static_cast<unsigned long long>(clock_origin_us) +
                             static_cast<unsigned long long>(s.dry_spells[i].from_us));
    }
}

}  // namespace zarpel::host
