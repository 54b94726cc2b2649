// SDL key presses as the PC's keyboard buffer sees them.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/typematic.h"

namespace zarpel::host {

// The key event for a press of a key that gives no printable character: the control
// characters (Esc, Enter, Backspace, Tab, Ctrl with a letter) and the keys that the PC
// hands over as 0 and a scan code. Nothing for printable keys, whose characters come as
// text input, and for keys the PC's keyboard did not have.
std::optional<key_event> pc_key_for(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod);

// The host's own keys (fullscreen, screenshot), which never reach the program.
bool is_host_key(SDL_Scancode scancode, Uint16 mod);

// A character of text input as the PC gives it; nothing outside printable ASCII.
std::optional<key_event> pc_key_for_text(char c);

// Turns the window's key events into the PC's key codes, with the PC's typematic repeat.
class desktop_keyboard {
  public:
    static constexpr std::uint64_t REPEAT_DELAY_US = typematic::DELAY_US;
    static constexpr std::uint64_t REPEAT_PERIOD_US = typematic::PERIOD_US;

    enum class action { none, toggle_fullscreen, screenshot };

    // Keys for the program are appended to out.
    action handle(const SDL_Event& e, std::uint64_t now_us, std::vector<key_event>& out);
    // Appends the repeats due by now_us.
    void repeat(std::uint64_t now_us, std::vector<key_event>& out) { repeat_.repeat(now_us, out); }
    // When the next repeat is due; UINT64_MAX when no key is held.
    std::uint64_t next_repeat_us() const { return repeat_.next_repeat_us(); }
    // The window lost the keyboard: nothing is held any more.
    void release_all();

    // Keys held on something other than the keyboard (a gamepad's buttons), each under a
    // source number of its own, at or above FIRST_OTHER_SOURCE. They repeat like keys.
    static constexpr int FIRST_OTHER_SOURCE = 0x10000;
    void press(int source, key_event key, std::uint64_t now_us, std::vector<key_event>& out);
    void release(int source);

  private:
    void hold(int source, key_event key, std::uint64_t now_us);

    typematic repeat_;
    int held_source_ = SDL_SCANCODE_UNKNOWN;  // a scancode, or another source
    // A fresh press of a printable key, whose character follows as text input.
    bool text_expected_ = false;
    SDL_Scancode text_scancode_ = SDL_SCANCODE_UNKNOWN;
};

}  // namespace zarpel::host
