// The PC keyboard's typematic repeat, for the hosts that get presses and releases rather than
// characters (the desktop, the browser): the key pressed last repeats after half a second,
// then about 10.9 times a second, until it is released. The system's own repeat is not
// used, as its timing is the user's setting, not the PC's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace zarpel::host {

class typematic {
  public:
    static constexpr std::uint64_t DELAY_US = 500'000;
    static constexpr std::uint64_t PERIOD_US = 91'743;  // 10.9 per second

    // key was pressed at now_us (and has gone to the program): it is the one that repeats.
    void hold(key_event key, std::uint64_t now_us) {
        holding_ = true;
        key_ = key;
        next_us_ = now_us + DELAY_US;
    }
    void release() { holding_ = false; }
    bool holding() const { return holding_; }

    // Appends the repeats due by now_us. A host that was held up (a stalled window, a hidden
    // tab) gives no burst of the repeats it missed.
    void repeat(std::uint64_t now_us, std::vector<key_event>& out) {
        if (!holding_) return;
        if (now_us >= next_us_ + 2 * PERIOD_US) next_us_ = now_us;
        while (now_us >= next_us_) {
            out.push_back(key_);
            next_us_ += PERIOD_US;
        }
    }

    // When the next repeat is due; UINT64_MAX when no key is held.
    std::uint64_t next_repeat_us() const { return holding_ ? next_us_ : UINT64_MAX; }

  private:
    bool holding_ = false;
    key_event key_{};
    std::uint64_t next_us_ = 0;
};

}  // namespace zarpel::host
