/*
 * Turns the page's key names into the PC's key events and follows the one key held for repeats.
 * pc_key_for tries function keys first, then the cursor block, then a few named keys, then single
 * printable ASCII characters. keyboard::press runs it, emits the event and hands it to the
 * typematic repeater, remembering the key's physical code, which a later release must match to
 * stop the repeat.
 */
#include "platform/hosts/web/web_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace zarpel::host::web {

namespace {

key_event extended(int scan) {
    return key_event{0, static_cast<std::uint8_t>(scan)};
}
key_event character(int c) {
    return key_event{static_cast<std::uint8_t>(c), 0};
}

// The cursor block (and the keypad with NumLock off, which the page names the same).
constexpr std::array<std::pair<std::string_view, int>, 10> CURSOR_KEYS{{
    {"ArrowUp", 72},
    {"ArrowDown", 80},
    {"ArrowLeft", 75},
    {"ArrowRight", 77},
    {"Home", 71},
    {"End", 79},
    {"PageUp", 73},
    {"PageDown", 81},
    {"Insert", 82},
    {"Delete", 83},
}};

// "F1" to "F10": 0 to 9; anything else -1.
int function_key(std::string_view key) {
    // Only "F" followed by one or two digits gets past here: "F0" and "F11" fail the range check
    // below, and "F10" gives 9.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return -1;
    int n = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 10 ? n - 1 : -1;
}

}  // namespace

std::optional<key_event> pc_key_for(std::string_view key, modifiers mod) {
    if (const int f = function_key(key); f >= 0) {
        // Alt wins over Ctrl and Ctrl over Shift, so Ctrl+Alt+F2 counts as Alt; Ctrl+F2 gives f =
        // 1 and extended(95).
        if (mod.alt) return extended(104 + f);
        if (mod.ctrl) return extended(94 + f);
        if (mod.shift) return extended(84 + f);
        return extended(59 + f);
    }
    for (const auto& [name, scan] : CURSOR_KEYS)
        if (key == name) return extended(scan);
    if (key == "Escape") return character(27);
    if (key == "Enter") return character(13);
    if (key == "Backspace") return character(8);
    if (key == "Tab") return mod.shift ? extended(15) : character(9);
    if (key.size() != 1) return std::nullopt;  // modifiers, dead keys, named keys the PC lacked
    const auto c = static_cast<unsigned char>(key[0]);
    if (c < 32 || c > 126) return std::nullopt;
    // Ctrl with a letter gives the control character, as the PC's BIOS did.
    if (mod.ctrl && !mod.alt) {
        // Case does not matter: Ctrl+C and Ctrl+c both give character 3, while Ctrl with a digit
        // or sign gives nothing. Ctrl together with Alt skips this and is dropped by the Alt
        // check.
        const int lower = std::tolower(c);
        if (lower >= 'a' && lower <= 'z') return character(lower - 'a' + 1);
        return std::nullopt;
    }
    if (mod.alt) return std::nullopt;
    return character(c);
}

void keyboard::press(std::string_view key, std::string_view code, modifiers mod,
                     bool browser_repeat, std::uint64_t now_us, std::vector<key_event>& out) {
    if (browser_repeat) return;  // we repeat keys ourselves
    const std::optional<key_event> k = pc_key_for(key, mod);
    // Keys with no PC event, such as Shift alone, return before the held code changes, so they
    // leave a held key repeating.
    if (!k) return;
    out.push_back(*k);
    // Only the latest mapped press is remembered, cut to 31 bytes, so releasing a key pressed
    // earlier no longer stops the repeat.
    const std::size_t n = std::min(code.size(), sizeof held_code_ - 1);
    std::memcpy(held_code_, code.data(), n);
    held_code_[n] = '\0';
    repeat_.hold(*k, now_us);
}

void keyboard::release(std::string_view code) {
    if (repeat_.holding() && code == std::string_view(held_code_)) repeat_.release();
}

}  // namespace zarpel::host::web
