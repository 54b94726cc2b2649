// Gamepads through SDL's game controller API, as the PC's keys. The d-pad and the left
// stick give the cursor keys; the buttons give the keys of the menu and the game:
//
//   A      P       play (menu)            Start  space   pause; any button resumes
//   B      Esc     end the game           Back   M       music on or off
//   X      D       demo (menu)            LB     1       slow
//   Y      Q       quit (menu), end game  RB     3       fast
//                                          L3     2       normal speed
//
// A held button or stick repeats as a held key does. Pads plugged in or out while the game
// runs are taken up or let go.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/sdl/keymap.h"

namespace zarpel::host {

// The key a button gives; nothing for a button without one.
std::optional<key_event> pc_key_for_button(SDL_GameControllerButton button);

class desktop_gamepads {
  public:
    // A stick nearer its centre than this (of 32767) is at rest.
    static constexpr int DEAD_ZONE = 12'000;

    desktop_gamepads() = default;
    ~desktop_gamepads();
    desktop_gamepads(const desktop_gamepads&) = delete;
    desktop_gamepads& operator=(const desktop_gamepads&) = delete;

    // Main thread. A controller event: presses and releases go to the keyboard, which
    // repeats them; keys for the program are appended to out. False for other events.
    bool handle(const SDL_Event& e, std::uint64_t now_us, desktop_keyboard& keyboard,
                std::vector<key_event>& out);
    // Main thread, after a batch of events: the stick's new direction, once both of its
    // axes have moved (an axis at a time would pass through directions it never pointed).
    void settle(std::uint64_t now_us, desktop_keyboard& keyboard, std::vector<key_event>& out);
    // How many pads are open.
    std::size_t open() const { return pads_.size(); }

  private:
    struct pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        int x = 0, y = 0;    // the left stick
        int stick_scan = 0;  // the cursor key it holds, 0 for none
        bool stick_moved = false;
    };
    pad* find(SDL_JoystickID id);
    static int source(SDL_JoystickID id, int part);

    std::vector<pad> pads_;
};

}  // namespace zarpel::host
