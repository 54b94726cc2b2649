// The desktop host's time: microseconds since its start on the steady clock, read alike by
// the program and the audio thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace zarpel::host {

class host_clock {
  public:
    using clock = std::chrono::steady_clock;
    clock::time_point epoch() const { return epoch_; }
    std::uint64_t now_us() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - epoch_).count());
    }

  private:
    const clock::time_point epoch_ = clock::now();
};

}  // namespace zarpel::host
