// The page's key events as the PC's keyboard buffer sees them, with the PC's typematic
// repeat. Knows nothing of the browser: it takes the names the page gives its keys
// (KeyboardEvent.key and .code), so that it can be tested anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/typematic.h"

namespace zarpel::host::web {

struct modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The key event for a press of the key named `key`, or nothing for keys the PC's keyboard
// did not give the program (modifiers alone, dead keys, characters beyond ASCII).
std::optional<key_event> pc_key_for(std::string_view key, modifiers mod);

// Presses become key events, with the PC's typematic repeat.
class keyboard {
  public:
    static constexpr std::uint64_t REPEAT_DELAY_US = typematic::DELAY_US;
    static constexpr std::uint64_t REPEAT_PERIOD_US = typematic::PERIOD_US;

    // key: KeyboardEvent.key; code: KeyboardEvent.code, which names the physical key and so
    // matches its release whatever the modifiers did to its character.
    void press(std::string_view key, std::string_view code, modifiers mod, bool browser_repeat,
               std::uint64_t now_us, std::vector<key_event>& out);
    void release(std::string_view code);
    // The page lost the keyboard: nothing is held any more.
    void release_all() { repeat_.release(); }
    // Appends the repeats due by now_us.
    void repeat(std::uint64_t now_us, std::vector<key_event>& out) { repeat_.repeat(now_us, out); }
    // When the next repeat is due; UINT64_MAX when no key is held.
    std::uint64_t next_repeat_us() const { return repeat_.next_repeat_us(); }

  private:
    typematic repeat_;
    char held_code_[32] = {};
};

}  // namespace zarpel::host::web
