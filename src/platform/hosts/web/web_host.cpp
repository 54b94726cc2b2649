#include "platform/hosts/web/web_host.h"

#include <algorithm>
#include <cmath>

#include "platform/kept/score_keeper.h"

namespace zarpel::host::web {

namespace {

constexpr std::size_t HOST_KEY_QUEUE = 256;
// The host wakes now and then even in a long wait: the page gets its events looked at.
constexpr std::uint64_t IDLE_WAKE_US = 20'000;
// A program that polls the keyboard this often without waiting gets the page back once.
constexpr int POLLS_BEFORE_YIELD = 10'000;

}  // namespace

web_host::web_host(page& p, const settings& s) : page_(p), settings_(s), epoch_ms_(p.now_ms()) {}

web_host::~web_host() = default;

std::uint64_t web_host::now_us() {
    const double ms = page_.now_ms() - epoch_ms_;
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms * 1000.0);
}

void web_host::wait_until(std::uint64_t deadline_us) {
    polls_without_wait_ = 0;
    const std::uint64_t keys_before = keys_arrived_;
    for (;;) {
        service();
        // A key that came during this wait ends it early; keys already waiting do not, or a
        // delay with unread keys would spin.
        if (keys_arrived_ > keys_before || (deadline_us == UINT64_MAX && !keys_.empty())) return;
        const std::uint64_t now = now_us();
        if (now >= deadline_us) return;
        std::uint64_t wake = std::min(deadline_us, keyboard_.next_repeat_us());
        if (frame_pending_) wake = std::min(wake, next_draw_us_);
        wake = std::min(wake, now + IDLE_WAKE_US);
        // Whole milliseconds, rounded up: a wait never ends before its deadline.
        const auto ms = static_cast<int>((wake - now + 999) / 1000);
        page_.sleep_ms(std::max(ms, 1));
    }
}

bool web_host::poll_key(key_event& out) {
    if (++polls_without_wait_ >= POLLS_BEFORE_YIELD) {
        polls_without_wait_ = 0;
        page_.sleep_ms(0);
    }
    service();
    if (keys_.empty()) return false;
    out = keys_.front();
    keys_.pop_front();
    return true;
}

void web_host::speaker(std::uint32_t hz, std::uint64_t at_us) {
    audio_clock c;
    if (page_.audio(c) && c.rate > 0) {
        const double heard_ms = c.heard_ms - epoch_ms_;
        clock_frame_ = c.frame_now;
        clock_heard_us_ = heard_ms <= 0 ? 0 : static_cast<std::uint64_t>(heard_ms * 1000.0);
        if (!sounding_) {
            sounding_ = true;
            sound_settings s;
            s.level = settings_.level;
            s.small_speaker = settings_.small_speaker;
            // The device's own delay comes on top: the node renders that far ahead of it.
            const double device_ms = std::max(0.0, c.heard_ms - page_.now_ms());
            s.latency_us = AUDIO_LATENCY_US + static_cast<std::uint64_t>(device_ms * 1000.0);
            page_.start_speaker(s);
        }
    }
    // No sound yet: the page starts it at the first key or click. Once started, a change
    // goes even while the context is suspended, with the last clock seen.
    if (sounding_) page_.speaker(hz, at_us, clock_frame_, clock_heard_us_);
}

void web_host::present(const frame& f) {
    latest_.width = f.width;
    latest_.height = f.height;
    pixels_.assign(f.pixels, f.pixels + std::size_t(f.width) * std::size_t(f.height));
    palette_.assign(f.palette, f.palette + f.colors);
    frame_pending_ = true;
    if (now_us() >= next_draw_us_) draw();
}

std::int64_t web_host::calendar_us() {
    return static_cast<std::int64_t>(std::llround(page_.calendar_ms() * 1000.0));
}

std::int32_t web_host::utc_offset_s() {
    return page_.utc_offset_s();
}

void web_host::console_write(std::string_view text) {
    page_.print(text);
}

bool web_host::kept_scores(std::uint16_t (&table)[6]) {
    return settings_.scores != nullptr && settings_.scores->load(table);
}

void web_host::scores_changed(const std::uint16_t (&table)[6]) {
    if (settings_.scores != nullptr) settings_.scores->changed(table);
}

void web_host::finish() {
    if (frame_pending_) draw();
    if (sounding_) page_.stop_speaker();
}

void web_host::draw() {
    frame_pending_ = false;
    latest_.pixels = pixels_.data();
    latest_.palette = palette_.data();
    latest_.colors = static_cast<int>(palette_.size());
    page_.show(latest_);
    next_draw_us_ = now_us() + DRAW_PERIOD_US;
}

void web_host::service() {
    if (quit_) throw quit_requested{};
    const std::uint64_t now = now_us();
    page_event e;
    while (page_.next_event(e)) {
        switch (e.type) {
            case page_event::key_down:
                keyboard_.press(e.key, e.code, e.mod, e.repeat, now, fresh_);
                break;
            case page_event::key_up:
                keyboard_.release(e.code);
                break;
            case page_event::blur:
                keyboard_.release_all();
                break;
        }
    }
    keyboard_.repeat(now, fresh_);
    for (const key_event& k : fresh_) {
        if (keys_.size() == HOST_KEY_QUEUE) keys_.pop_front();
        keys_.push_back(k);
        ++keys_arrived_;
    }
    fresh_.clear();
    if (frame_pending_ && now_us() >= next_draw_us_) draw();
}

}  // namespace zarpel::host::web
