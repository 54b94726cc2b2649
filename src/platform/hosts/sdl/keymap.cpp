/*
 * Maps SDL keyboard events to the PC's key codes and feeds them to a typematic repeater. Keys with
 * no printable character are mapped from their scancode when pressed. Printable keys are left to
 * the text input that follows, and text_expected_ ties that text to its press so the system's own
 * repeats are dropped. One source repeats at a time: a scancode, or a number at or above
 * FIRST_OTHER_SOURCE that press and release bring from other devices such as gamepads.
 */
#include "platform/hosts/sdl/keymap.h"

namespace zarpel::host {

namespace {

key_event extended(int scan) {
    return key_event{0, static_cast<std::uint8_t>(scan)};
}
key_event character(int c) {
    return key_event{static_cast<std::uint8_t>(c), 0};
}

// Cursor block and, with NumLock off, the keypad: the PC's scan codes.
std::optional<int> cursor_scan(SDL_Scancode sc, bool num_lock) {
    switch (sc) {
        case SDL_SCANCODE_UP:
            return 72;
        case SDL_SCANCODE_DOWN:
            return 80;
        case SDL_SCANCODE_LEFT:
            return 75;
        case SDL_SCANCODE_RIGHT:
            return 77;
        case SDL_SCANCODE_HOME:
            return 71;
        case SDL_SCANCODE_END:
            return 79;
        case SDL_SCANCODE_PAGEUP:
            return 73;
        case SDL_SCANCODE_PAGEDOWN:
            return 81;
        case SDL_SCANCODE_INSERT:
            return 82;
        case SDL_SCANCODE_DELETE:
            return 83;
        default:
            break;
    }
    // With NumLock on, the keypad's digits come as text input instead.
    if (num_lock) return std::nullopt;
    switch (sc) {
        case SDL_SCANCODE_KP_8:
            return 72;
        case SDL_SCANCODE_KP_2:
            return 80;
        case SDL_SCANCODE_KP_4:
            return 75;
        case SDL_SCANCODE_KP_6:
            return 77;
        case SDL_SCANCODE_KP_7:
            return 71;
        case SDL_SCANCODE_KP_1:
            return 79;
        case SDL_SCANCODE_KP_9:
            return 73;
        case SDL_SCANCODE_KP_3:
            return 81;
        case SDL_SCANCODE_KP_0:
            return 82;
        case SDL_SCANCODE_KP_PERIOD:
            return 83;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool is_host_key(SDL_Scancode scancode, Uint16 mod) {
    if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12) return true;
    return (mod & KMOD_ALT) != 0 &&
           (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER);
}

std::optional<key_event> pc_key_for(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool alt = (mod & KMOD_ALT) != 0;

    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        // Alt beats Ctrl, which beats Shift, in picking the base: Shift+F3 is 84 + 2 = 86, and F10
        // alone is 59 + 9 = 68.
        int f = scancode - SDL_SCANCODE_F1;
        if (alt) return extended(104 + f);
        if (ctrl) return extended(94 + f);
        if (shift) return extended(84 + f);
        return extended(59 + f);
    }
    // Cursor and keypad keys give the same code whatever Shift, Ctrl or Alt is held.
    if (auto scan = cursor_scan(scancode, (mod & KMOD_NUM) != 0)) return extended(*scan);

    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            return character(27);
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return character(13);
        case SDL_SCANCODE_BACKSPACE:
            return character(8);
        case SDL_SCANCODE_TAB:
            // Shift+Tab is an extended key; plain Tab is the character 9.
            return shift ? extended(15) : character(9);
        default:
            break;
    }
    // Ctrl with a letter gives the control character; SDL gives no text for it.
    if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) return character(sym - SDLK_a + 1);
    return std::nullopt;
}

std::optional<key_event> pc_key_for_text(char c) {
    // Bytes of a multi-byte UTF-8 character fall outside 32 to 126 whether char is signed or not,
    // so they are dropped.
    if (c < 32 || c > 126) return std::nullopt;
    return character(c);
}

// A new press replaces the held source, so releasing the older key no longer stops the repeat.
void desktop_keyboard::hold(int source, key_event key, std::uint64_t now_us) {
    held_source_ = source;
    repeat_.hold(key, now_us);
}

desktop_keyboard::action desktop_keyboard::handle(const SDL_Event& e, std::uint64_t now_us,
                                                  std::vector<key_event>& out) {
    switch (e.type) {
        case SDL_KEYDOWN: {
            // Any key press ends an earlier expectation, so text arriving late for an older press
            // is not taken.
            text_expected_ = false;
            if (e.key.repeat != 0) return action::none;  // we repeat keys ourselves
            const SDL_Scancode sc = e.key.keysym.scancode;
            const Uint16 mod = e.key.keysym.mod;
            // F12 is tested before is_host_key, which accepts it too, so it gives a screenshot
            // rather than fullscreen.
            if (sc == SDL_SCANCODE_F12) return action::screenshot;
            if (is_host_key(sc, mod)) return action::toggle_fullscreen;
            if (auto key = pc_key_for(sc, e.key.keysym.sym, mod)) {
                out.push_back(*key);
                hold(sc, *key, now_us);
            } else if ((mod & KMOD_ALT) == 0) {
                text_expected_ = true;
                text_scancode_ = sc;
            }
            return action::none;
        }
        case SDL_TEXTINPUT: {
            // Text that no fresh key press announced is the system's key repeat.
            if (!text_expected_) return action::none;
            text_expected_ = false;
            // Each character is pushed and held in turn, so the last one is the one that repeats.
            for (const char* p = e.text.text; *p != '\0'; ++p) {
                if (auto key = pc_key_for_text(*p)) {
                    out.push_back(*key);
                    hold(text_scancode_, *key, now_us);
                }
            }
            return action::none;
        }
        case SDL_KEYUP:
            // Releasing a key other than the held one leaves the repeat running.
            if (e.key.keysym.scancode == held_source_) repeat_.release();
            return action::none;
        default:
            return action::none;
    }
}

void desktop_keyboard::press(int source, key_event key, std::uint64_t now_us,
                             std::vector<key_event>& out) {
    out.push_back(key);
    hold(source, key, now_us);
}

void desktop_keyboard::release(int source) {
    if (held_source_ == source) repeat_.release();
}

// The expectation is cleared too, so text for a press from before the focus was lost is not taken.
void desktop_keyboard::release_all() {
    repeat_.release();
    text_expected_ = false;
}

}  // namespace zarpel::host
