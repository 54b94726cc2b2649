// The headless host: a virtual clock that waits advance at once, scripted key presses at
// given virtual times, a log of every speaker change, and the picture kept in memory and
// written to PNG on demand or at scripted times. Tests and tools run whole games on it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/away_clock.h"
#include "platform/host.h"

namespace zarpel::host {

// Thrown when the program waits for a key and the script holds no more, or when the
// virtual clock passes the host's time limit: a test can end, but never hang.
struct script_exhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct speaker_change {
    std::uint64_t at_us;
    std::uint32_t hz;  // 0: silent
};

// A copy of the last picture presented.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;
    std::uint32_t rgb(int x, int y) const {
        return palette.at(pixels.at(std::size_t(y) * width + x));
    }
    std::uint8_t index(int x, int y) const { return pixels.at(std::size_t(y) * width + x); }
};

class headless : public host {
  public:
    // The calendar starts at calendar_start_us (default: 2026-01-01 12:00:00 UTC).
    explicit headless(std::int64_t calendar_start_us = 1'767'268'800LL * 1'000'000);

    // Script: a key arrives at virtual time at_ms. Cursor and function keys are 0 + scan.
    void press(std::uint64_t at_ms, std::uint8_t ascii, std::uint8_t scan = 0);
    void press_char(std::uint64_t at_ms, char c) { press(at_ms, static_cast<std::uint8_t>(c)); }
    void press_scan(std::uint64_t at_ms, std::uint8_t scan) { press(at_ms, 0, scan); }
    // A PNG of the picture as it stands when the clock first reaches at_ms.
    void snapshot_at(std::uint64_t at_ms, std::string png_path);
    // Virtual time after which any wait throws script_exhausted.
    void set_time_limit_ms(std::uint64_t ms) { limit_us_ = ms * 1000; }
    // Script: at virtual time at_ms the window goes away (minimised, or another window in
    // front) for for_ms. Keys scripted while it is away never reach the program. With the
    // pause on (the default, as on the desktop), the program's clock and calendar stand
    // still meanwhile: a wait that the away cuts into ends for_ms later. Scripted times
    // are the machine's own, away stretches included.
    void away_at(std::uint64_t at_ms, std::uint64_t for_ms);
    void set_pause_away(bool on) { pause_away_ = on; }
    void set_adapter(int driver) { adapter_ = driver; }
    void set_display(bool present) { display_ = present; }

    const std::vector<speaker_change>& speaker_log() const { return speaker_; }
    void clear_speaker_log() { speaker_.clear(); }
    const std::string& console() const { return console_; }
    const picture& last_picture() const { return picture_; }
    int presents() const { return presents_; }
    std::size_t keys_left() const { return keys_.size() - next_key_; }
    bool write_png(const std::string& path) const;

    // host
    std::uint64_t now_us() override { return pause_away_ ? away_.program_us(now_) : now_; }
    void wait_until(std::uint64_t deadline_us) override;
    bool poll_key(key_event& out) override;
    void speaker(std::uint32_t hz, std::uint64_t at_us) override;
    void present(const frame& f) override;
    std::int64_t calendar_us() override {
        return calendar_start_ + static_cast<std::int64_t>(now_us());
    }
    void console_write(std::string_view text) override { console_.append(text); }
    bool has_display() override { return display_; }
    int adapter() override { return adapter_; }

  private:
    struct scripted_key {
        std::uint64_t at_us = 0;
        key_event key;
    };
    struct scripted_shot {
        std::uint64_t at_us = 0;
        std::string path;
    };
    struct away_stretch {
        std::uint64_t from_us = 0;
        std::uint64_t until_us = 0;
    };
    void advance_to(std::uint64_t t);
    // Lives through the next away stretch when it starts by wall time t; false if none does.
    bool away_before(std::uint64_t t);
    bool inside_away(std::uint64_t t) const;
    void skip_keys_while_away();

    std::uint64_t now_ = 0;
    std::uint64_t limit_us_ = 24ULL * 3600 * 1'000'000;
    std::int64_t calendar_start_;
    std::vector<scripted_key> keys_;
    std::size_t next_key_ = 0;
    std::vector<scripted_shot> shots_;
    std::vector<away_stretch> aways_;
    std::size_t next_away_ = 0;
    away_clock away_;
    bool pause_away_ = true;
    std::vector<speaker_change> speaker_;
    std::string console_;
    picture picture_;
    int presents_ = 0;
    int adapter_ = 9;
    bool display_ = true;
};

// Writes indexed pixels through their palette to an RGB PNG. False on failure.
bool write_png(const std::string& path, int width, int height, const std::uint8_t* pixels,
               const std::uint32_t* palette, int colors);

}  // namespace zarpel::host
