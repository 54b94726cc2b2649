// The program's time on a machine whose window can be away (minimised, or another window
// in front): while it is away the program's clock and calendar stand still, and the time
// away never reaches them, so a countdown loses nothing. Raw times are the machine's own
// monotonic microseconds. Not safe to share between threads: the host that owns it locks.
#pragma once

#include <cstdint>

namespace zarpel::host {

class away_clock {
  public:
    bool away() const { return away_; }

    // The window went away at raw time `raw`; the program's clock holds from there.
    void leave(std::uint64_t raw) {
        if (away_) return;
        away_ = true;
        left_at_ = raw;
    }
    // The window is back: the time away is added to what the program never sees.
    void come_back(std::uint64_t raw) {
        if (!away_) return;
        away_ = false;
        held_us_ += raw > left_at_ ? raw - left_at_ : 0;
    }

    // The program's clock at raw time `raw`.
    std::uint64_t program_us(std::uint64_t raw) const {
        return (away_ ? left_at_ : raw) - held_us_;
    }
    // The raw time at which the program's clock shows `program` (once the window is back).
    std::uint64_t raw_us(std::uint64_t program) const { return program + held_us_; }
    // All the time held up to raw time `raw`, the stretch under way included: what the
    // calendar the program reads is behind the real one.
    std::uint64_t held_us(std::uint64_t raw) const {
        return held_us_ + (away_ && raw > left_at_ ? raw - left_at_ : 0);
    }

  private:
    bool away_ = false;
    std::uint64_t left_at_ = 0;
    std::uint64_t held_us_ = 0;
};

}  // namespace zarpel::host
