/*
 * Turns game controller events into PC key events for desktop_keyboard. handle opens and closes
 * pads as they come and go, and passes each button that has a key to the keyboard under a source
 * number of its own. It only stores the left stick's axes. settle, run after a batch of events,
 * turns those axes into at most one held cursor key per pad. The keyboard does all the repeating
 * and holds one source at a time, so a pad that leaves must release its sources there.
 */
#include "platform/hosts/sdl/gamepad.h"

#include <cstdlib>

namespace zarpel::host {

namespace {

constexpr int SCAN_UP = 72;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_DOWN = 80;
// The stick's source number beside the buttons'.
constexpr int STICK_PART = SDL_CONTROLLER_BUTTON_MAX;

// A key event carries either a character with a zero scan code, or a zero character with a scan
// code.
key_event character(char c) {
    return key_event{static_cast<std::uint8_t>(c), 0};
}
key_event extended(int scan) {
    return key_event{0, static_cast<std::uint8_t>(scan)};
}

}  // namespace

// Buttons not listed here, such as the right stick's press, give nothing, so handle presses no key
// for them.
std::optional<key_event> pc_key_for_button(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return extended(SCAN_UP);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return extended(SCAN_DOWN);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return extended(SCAN_LEFT);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return extended(SCAN_RIGHT);
        case SDL_CONTROLLER_BUTTON_A:
            return character('p');
        case SDL_CONTROLLER_BUTTON_B:
            return character(27);
        case SDL_CONTROLLER_BUTTON_X:
            return character('d');
        case SDL_CONTROLLER_BUTTON_Y:
            return character('q');
        case SDL_CONTROLLER_BUTTON_START:
            return character(' ');
        case SDL_CONTROLLER_BUTTON_BACK:
            return character('m');
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return character('1');
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return character('3');
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return character('2');
        default:
            return std::nullopt;
    }
}

// Closes every pad still open. The class cannot be copied, so each controller is closed once.
desktop_gamepads::~desktop_gamepads() {
    for (const pad& p : pads_) SDL_GameControllerClose(p.controller);
}

desktop_gamepads::pad* desktop_gamepads::find(SDL_JoystickID id) {
    for (pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

// Each pad gets a block of 64 numbers above FIRST_OTHER_SOURCE, chosen by the low 16 bits of its
// instance id. A button or the stick is one number in that block: pad id 3, button 2 gives 65536 +
// 192 + 2 = 65730.
int desktop_gamepads::source(SDL_JoystickID id, int part) {
    return desktop_keyboard::FIRST_OTHER_SOURCE + static_cast<int>(id & 0xFFFF) * 64 + part;
}

bool desktop_gamepads::handle(const SDL_Event& e, std::uint64_t now_us, desktop_keyboard& keyboard,
                              std::vector<key_event>& out) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // which: the device's index now; it is known by its instance id from here on.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            // A controller that cannot be opened is left out, and the event still counts as
            // handled.
            if (c == nullptr) return true;
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (find(id) != nullptr) {
                SDL_GameControllerClose(c);  // told twice: at start-up and by the event
                return true;
            }
            pads_.push_back(pad{c, id});
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            pad* p = find(e.cdevice.which);
            if (p == nullptr) return true;
            // Releases each button's source and the stick's, so that nothing the pad held keeps
            // repeating after it is gone.
            for (int part = 0; part <= STICK_PART; ++part) keyboard.release(source(p->id, part));
            SDL_GameControllerClose(p->controller);
            // The pointer from find becomes an index for erase; p must not be used after this.
            pads_.erase(pads_.begin() + (p - pads_.data()));
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            // Presses from a pad not opened here are ignored. Releases below go through
            // regardless, since release does nothing unless that source is the held one.
            if (find(e.cbutton.which) == nullptr) return true;
            const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            if (auto key = pc_key_for_button(button))
                keyboard.press(source(e.cbutton.which, e.cbutton.button), *key, now_us, out);
            return true;
        }
        case SDL_CONTROLLERBUTTONUP:
            keyboard.release(source(e.cbutton.which, e.cbutton.button));
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            pad* p = find(e.caxis.which);
            if (p == nullptr) return true;
            // Only the left stick is kept. Other axes are consumed without effect, and stick_moved
            // is set only when one of the stick's two axes changed.
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                p->x = e.caxis.value;
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                p->y = e.caxis.value;
            else
                return true;
            p->stick_moved = true;
            return true;
        }
        // False tells the caller that this is not a controller event.
        default:
            return false;
    }
}

void desktop_gamepads::settle(std::uint64_t now_us, desktop_keyboard& keyboard,
                              std::vector<key_event>& out) {
    for (pad& p : pads_) {
        if (!p.stick_moved) continue;
        p.stick_moved = false;
        // One direction at a time, the axis pushed further; nothing in the dead zone.
        int scan = 0;
        // x 20000, y -5000: x is further out, so the right key. x 5000, y -15000: up, as negative
        // y is up here. Equal magnitudes choose the vertical axis.
        if (std::abs(p.x) >= DEAD_ZONE || std::abs(p.y) >= DEAD_ZONE) {
            if (std::abs(p.x) > std::abs(p.y))
                scan = p.x > 0 ? SCAN_RIGHT : SCAN_LEFT;
            else
                scan = p.y > 0 ? SCAN_DOWN : SCAN_UP;
        }
        // An unchanged direction leaves the held key and its repeat alone.
        if (scan == p.stick_scan) continue;
        // The old direction is released first, even when the new one is the centre, which holds
        // nothing.
        keyboard.release(source(p.id, STICK_PART));
        p.stick_scan = scan;
        if (scan != 0) keyboard.press(source(p.id, STICK_PART), extended(scan), now_us, out);
    }
}

}  // namespace zarpel::host
