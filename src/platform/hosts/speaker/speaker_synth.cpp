#include "platform/hosts/speaker/speaker_synth.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace zarpel::host {

namespace {

// A silence at least this long lets the clocks be re-aligned without moving any note.
constexpr std::uint64_t REALIGN_GAP_US = 100'000;
// Drift between the audio clock and the host clock tolerated before re-aligning.
constexpr double REALIGN_DRIFT_US = 3'000;
// Callbacks come late now and then, never early: the relation of the two clocks is the
// earliest one seen over CLOCK_WINDOW callbacks (about a third of a second), which still
// follows drift.
constexpr double DC_CUTOFF_HZ = 5;
constexpr double SMALL_SPEAKER_HZ = 4'500;

}  // namespace

speaker_synth::speaker_synth(const settings& s)
    : settings_(s), incoming_(s.capacity), timeline_(s.capacity) {
    const double rate = settings_.rate;
    dc_r_ = 1.0 - 2.0 * std::numbers::pi * DC_CUTOFF_HZ / rate;
    // Butterworth low-pass, bilinear transform.
    const double w0 = 2.0 * std::numbers::pi * SMALL_SPEAKER_HZ / rate;
    const double alpha = std::sin(w0) / std::numbers::sqrt2;  // Q = 1/sqrt(2)
    const double cosw = std::cos(w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosw) / 2.0 / a0;
    lp_b0_ = b0;
    lp_b1_ = (1.0 - cosw) / a0;
    lp_b2_ = b0;
    lp_a1_ = -2.0 * cosw / a0;
    lp_a2_ = (1.0 - alpha) / a0;
}

void speaker_synth::change(std::uint32_t hz, std::uint64_t at_us) {
    changes_.fetch_add(1, std::memory_order_relaxed);
    if (incoming_.try_push({hz, at_us})) return;
    // The audio thread has fallen far behind (or the machine stalled it): the program waits
    // for room, which its own clock then makes up like any other stall.
    full_waits_.fetch_add(1, std::memory_order_relaxed);
    while (!incoming_.try_push({hz, at_us})) {
        if (stopped_.load(std::memory_order_acquire)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void speaker_synth::stop() {
    stopped_.store(true, std::memory_order_release);
}

speaker_synth::stats speaker_synth::get_stats() const {
    stats s;
    s.changes = changes_.load(std::memory_order_relaxed);
    s.late_shifts = late_shifts_.load(std::memory_order_relaxed);
    s.late_shift_samples = late_shift_samples_.load(std::memory_order_relaxed);
    s.reanchors = reanchors_.load(std::memory_order_relaxed);
    s.full_waits = full_waits_.load(std::memory_order_relaxed);
    s.underruns = underruns_.load(std::memory_order_relaxed);
    s.stalls = stalls_.load(std::memory_order_relaxed);
    s.latency = latency_.figures();
    s.host_latency = host_latency_.figures();
    s.device_slower_ppm = device_slower_ppm_.load(std::memory_order_relaxed);
    s.dry_spells_kept = dry_kept_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < s.dry_spells_kept; ++i)
        s.dry_spells[i] = {dry_from_us_[i].load(std::memory_order_relaxed),
                           dry_gap_us_[i].load(std::memory_order_relaxed)};
    return s;
}

void speaker_synth::latency_histogram::record(std::uint64_t us) {
    const std::size_t bin = std::min<std::uint64_t>(us / STEP_US, BINS - 1);
    // One writer: a load and a store, no locked add on the audio thread.
    bins_[bin].store(bins_[bin].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const auto clipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(us, UINT32_MAX));
    if (clipped > max_us_.load(std::memory_order_relaxed))
        max_us_.store(clipped, std::memory_order_relaxed);
}

speaker_synth::stats::latency_figures speaker_synth::latency_histogram::figures() const {
    std::array<std::uint32_t, BINS> bins{};
    stats::latency_figures f;
    for (std::size_t i = 0; i < BINS; ++i) {
        bins[i] = bins_[i].load(std::memory_order_relaxed);
        f.count += bins[i];
    }
    if (f.count == 0) return f;
    auto percentile = [&](double q) {
        const auto rank = static_cast<std::uint64_t>(q * double(f.count - 1));
        std::uint64_t seen = 0;
        std::size_t i = 0;
        for (; i < BINS - 1; ++i) {
            seen += bins[i];
            if (seen > rank) break;
        }
        return static_cast<std::uint32_t>(i) * STEP_US;
    };
    f.median_us = percentile(0.5);
    f.p99_us = percentile(0.99);
    f.max_us = max_us_.load(std::memory_order_relaxed);
    return f;
}

std::int64_t speaker_synth::stamp_to_sample(std::uint64_t at_us) const {
    // Integer arithmetic from the anchor, so that whole milliseconds are whole samples.
    std::int64_t since = at_us >= anchor_us_ ? static_cast<std::int64_t>(at_us - anchor_us_) : 0;
    return anchor_sample_ + (since * settings_.rate + 500'000) / 1'000'000;
}

void speaker_synth::place(std::uint32_t hz, std::uint64_t at_us) {
    const bool starts_after_gap =
        last_placed_hz_ == 0 && hz != 0 && at_us >= last_stamp_us_ + REALIGN_GAP_US;
    const bool drifted = std::abs(clock_offset_us_ - anchor_offset_us_) > REALIGN_DRIFT_US;
    if (!anchored_ || (starts_after_gap && drifted)) {
        if (anchored_) reanchors_.fetch_add(1, std::memory_order_relaxed);
        anchored_ = true;
        anchor_us_ = at_us;
        anchor_offset_us_ = clock_offset_us_;
        const double at_audio_us = static_cast<double>(at_us) - clock_offset_us_ +
                                   static_cast<double>(settings_.latency_us);
        anchor_sample_ = std::llround(at_audio_us * settings_.rate / 1e6);
        if (anchor_sample_ < last_placed_sample_) anchor_sample_ = last_placed_sample_;
    }
    std::int64_t sample = stamp_to_sample(at_us);
    if (sample < position_) {
        // Too late for its place: move the whole phrase later rather than cut a note short.
        const std::int64_t shift = position_ - sample;
        anchor_sample_ += shift;
        sample = position_;
        late_shifts_.fetch_add(1, std::memory_order_relaxed);
        late_shift_samples_.fetch_add(static_cast<std::uint64_t>(shift), std::memory_order_relaxed);
        const bool stalled = static_cast<std::uint64_t>(shift) * 1'000'000 >
                             STALL_US * std::uint64_t(settings_.rate);
        (stalled ? stalls_ : underruns_).fetch_add(1, std::memory_order_relaxed);
    }
    if (sample < last_placed_sample_) sample = last_placed_sample_;
    const double device_us = static_cast<double>(sample) * 1e6 / settings_.rate + anchor_offset_us_;
    if (device_us >= static_cast<double>(at_us))
        latency_.record(static_cast<std::uint64_t>(std::llround(device_us)) - at_us);
    timeline_[(timeline_head_ + timeline_count_) % timeline_.size()] =
        timed_change{sample, hz, at_us};
    ++timeline_count_;
    last_placed_sample_ = sample;
    last_placed_hz_ = hz;
    last_stamp_us_ = at_us;
}

float speaker_synth::filter(float in) {
    double x = in;
    if (settings_.small_speaker) {
        double y =
            lp_b0_ * x + lp_b1_ * lp_x1_ + lp_b2_ * lp_x2_ - lp_a1_ * lp_y1_ - lp_a2_ * lp_y2_;
        lp_x2_ = lp_x1_;
        lp_x1_ = x;
        lp_y2_ = lp_y1_;
        lp_y1_ = y;
        x = y;
    }
    double y = x - dc_x1_ + dc_r_ * dc_y1_;
    dc_x1_ = x;
    dc_y1_ = y;
    return static_cast<float>(y);
}

bool speaker_synth::settled() const {
    constexpr double REST = 1e-6;  // a 16-bit sample's step is 3e-5
    for (const double v : {carry_, lp_x1_, lp_x2_, lp_y1_, lp_y2_, dc_x1_, dc_y1_})
        if (std::fabs(v) >= REST) return false;
    return true;
}

void speaker_synth::silence_now() {
    stamped_change dropped;
    while (incoming_.try_pop(dropped)) {
    }
    timeline_head_ = 0;
    timeline_count_ = 0;
    if (hz_ != 0) {
        timeline_[0] = timed_change{position_, 0};
        timeline_count_ = 1;
    }
}

void speaker_synth::render(float* out, int n, std::uint64_t now_us) {
    const double rate = settings_.rate;
    const double offset_now =
        static_cast<double>(now_us) - static_cast<double>(position_) * 1e6 / rate;
    clock_window_[clock_seen_ % CLOCK_WINDOW] = offset_now;
    ++clock_seen_;
    clock_offset_us_ = *std::min_element(
        clock_window_.begin(),
        clock_window_.begin() + static_cast<std::ptrdiff_t>(std::min(clock_seen_, CLOCK_WINDOW)));
    // Two buffers after the last: the one the device held has played out.
    if (clock_seen_ > 1) {
        const std::uint64_t gap_us = now_us > last_callback_us_ ? now_us - last_callback_us_ : 0;
        const bool dry = static_cast<double>(gap_us) > 2 * n * 1e6 / rate;
        if (dry && !dry_) {
            (gap_us > STALL_US ? stalls_ : underruns_).fetch_add(1, std::memory_order_relaxed);
            const std::size_t kept = dry_kept_.load(std::memory_order_relaxed);
            if (kept < stats::KEPT_DRY_SPELLS) {
                dry_from_us_[kept].store(last_callback_us_, std::memory_order_relaxed);
                dry_gap_us_[kept].store(gap_us, std::memory_order_relaxed);
                dry_kept_.store(kept + 1, std::memory_order_release);
            }
        }
        dry_ = dry;
    } else {
        first_callback_us_ = now_us;
        first_offset_us_ = offset_now;
    }
    last_callback_us_ = now_us;
    if (now_us > first_callback_us_ + 1'000'000)
        device_slower_ppm_.store((offset_now - first_offset_us_) * 1e6 /
                                     static_cast<double>(now_us - first_callback_us_),
                                 std::memory_order_relaxed);

    if (stopped_.load(std::memory_order_acquire)) {
        silence_now();
    } else {
        // What does not fit the timeline stays in the ring for the next callback.
        stamped_change c;
        while (timeline_count_ < timeline_.size() && incoming_.try_pop(c)) place(c.hz, c.at_us);
    }

    // Silence that has settled: nothing sounds or is due in this buffer, and what the
    // filters still hold is below a 16-bit sample's step. Most of a game is this; the
    // filters are set to rest rather than run on every sample towards zero.
    const bool nothing_due =
        timeline_count_ == 0 || timeline_[timeline_head_].sample >= position_ + n;
    if (hz_ == 0 && nothing_due && settled()) {
        carry_ = lp_x1_ = lp_x2_ = lp_y1_ = lp_y2_ = dc_x1_ = dc_y1_ = 0;
        std::fill_n(out, n, 0.0F);
        position_ += n;
        return;
    }

    for (int i = 0; i < n; ++i) {
        const std::int64_t p = position_ + i;
        double edge = 0;  // band-limiting of on/off steps at this sample
        while (timeline_count_ > 0 && timeline_[timeline_head_].sample <= p) {
            std::uint32_t next = timeline_[timeline_head_].hz;
            const std::uint64_t stamp = timeline_[timeline_head_].at_us;
            const double sent_us = static_cast<double>(now_us) + i * 1e6 / rate;
            if (stamp != NO_STAMP && sent_us >= static_cast<double>(stamp))
                host_latency_.record(static_cast<std::uint64_t>(sent_us) - stamp);
            timeline_head_ = (timeline_head_ + 1) % timeline_.size();
            --timeline_count_;
            // Beyond a third of the sample rate the tone is inaudible and cannot be drawn.
            if (next != 0 && std::uint64_t{next} * 3 >= static_cast<std::uint64_t>(settings_.rate))
                next = 0;
            double step = 0;
            if (hz_ == 0 && next != 0) {
                phase_ = 0;
                step = 1;
            } else if (hz_ != 0 && next == 0) {
                step = phase_ < 0.5 ? -1 : 1;
            }
            edge -= step / 2;
            hz_ = next;
        }

        double x = (hz_ == 0 ? 0.0 : (phase_ < 0.5 ? 1.0 : -1.0)) + carry_ + edge;
        carry_ = 0;
        if (hz_ != 0) {
            // polyBLEP: the square's own edges, split between this sample and the next.
            const double dt = hz_ / rate;
            const double next_phase = phase_ + dt;
            double crossing = -1;
            double h = 0;
            if (phase_ < 0.5 && next_phase >= 0.5) {
                crossing = 0.5;
                h = -2;
            } else if (next_phase >= 1.0) {
                crossing = 1.0;
                h = 2;
            }
            if (crossing > 0) {
                const double frac = (crossing - phase_) / dt;
                x += h * (1 - frac) * (1 - frac) / 2;
                carry_ = -h * frac * frac / 2;
            }
            phase_ = next_phase >= 1.0 ? next_phase - 1.0 : next_phase;
        }
        out[i] = filter(static_cast<float>(x * settings_.level));
    }
    position_ += n;
}

}  // namespace zarpel::host
