// Bytes from a terminal as the PC's keyboard buffer sees them: characters, control
// characters, and the escape sequences of cursor and function keys as 0 and a scan code.
// A lone Esc is told from the start of a sequence by a short wait: a terminal sends a
// sequence's bytes together, a player cannot type a second key that fast.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace zarpel::host::term {

class key_decoder {
  public:
    static constexpr std::uint64_t ESC_WAIT_US = 25'000;

    // Bytes read at now_us; the keys they complete are appended to out.
    void feed(const char* data, std::size_t n, std::uint64_t now_us, std::vector<key_event>& out);
    // A sequence that stayed unfinished past its wait is a lone Esc and what followed it.
    void expire(std::uint64_t now_us, std::vector<key_event>& out);
    // When expire has something to do; UINT64_MAX when nothing waits.
    std::uint64_t deadline_us() const;

  private:
    // Decodes from the front of pending_; false when the front is an unfinished sequence.
    bool take_one(std::vector<key_event>& out);

    std::string pending_;
    std::uint64_t esc_at_us_ = 0;
};

}  // namespace zarpel::host::term
