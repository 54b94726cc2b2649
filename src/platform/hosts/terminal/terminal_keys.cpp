#include "platform/hosts/terminal/terminal_keys.h"

#include <cstdlib>

namespace zarpel::host::term {

namespace {

constexpr char ESC = '\x1b';

key_event extended(int scan) {
    return key_event{0, static_cast<std::uint8_t>(scan)};
}
key_event character(int c) {
    return key_event{static_cast<std::uint8_t>(c), 0};
}

// F1 to F10 with a modifier as xterm numbers it (2 Shift, 3 Alt, 5 Ctrl).
key_event function_key(int f, int modifier) {
    if (modifier == 3) return extended(104 + f);
    if (modifier == 5) return extended(94 + f);
    if (modifier == 2) return extended(84 + f);
    return extended(59 + f);
}

// A letter that ends a cursor-key sequence (after "ESC [" or "ESC O").
bool letter_key(char final, int modifier, key_event& out) {
    switch (final) {
        case 'A':
            out = extended(72);
            return true;
        case 'B':
            out = extended(80);
            return true;
        case 'C':
            out = extended(77);
            return true;
        case 'D':
            out = extended(75);
            return true;
        case 'H':
            out = extended(71);
            return true;
        case 'F':
            out = extended(79);
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            out = function_key(final - 'P', modifier);
            return true;
        default:
            return false;
    }
}

// "ESC [ n ~": the editing keys and F5 to F10 (F1 to F4 on some terminals).
bool tilde_key(int n, int modifier, key_event& out) {
    switch (n) {
        case 1:
        case 7:
            out = extended(71);
            return true;
        case 2:
            out = extended(82);
            return true;
        case 3:
            out = extended(83);
            return true;
        case 4:
        case 8:
            out = extended(79);
            return true;
        case 5:
            out = extended(73);
            return true;
        case 6:
            out = extended(81);
            return true;
        default:
            break;
    }
    static constexpr int F_CODES[10] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
    for (int f = 0; f < 10; ++f) {
        if (F_CODES[f] == n) {
            out = function_key(f, modifier);
            return true;
        }
    }
    return false;
}

bool plain_byte(unsigned char c, key_event& out) {
    if (c == '\r' || c == '\n') {
        out = character(13);
    } else if (c == 0x7F || c == 0x08) {
        out = character(8);
    } else if ((c >= 1 && c <= 26) || (c >= 32 && c <= 126)) {
        out = character(c);  // Tab, Ctrl with a letter, the printable characters
    } else {
        return false;  // NUL, other controls, bytes of non-ASCII characters
    }
    return true;
}

}  // namespace

bool key_decoder::take_one(std::vector<key_event>& out) {
    const unsigned char c = static_cast<unsigned char>(pending_[0]);
    key_event key;
    if (c != ESC) {
        if (plain_byte(c, key)) out.push_back(key);
        pending_.erase(0, 1);
        return true;
    }
    if (pending_.size() == 1) return false;
    const char kind = pending_[1];
    if (kind == 'O') {
        if (pending_.size() < 3) return false;
        if (letter_key(pending_[2], 1, key)) out.push_back(key);
        pending_.erase(0, 3);
        return true;
    }
    if (kind != '[') {
        // Esc, then another key (Esc again, or Alt with a key, which the game has no use for).
        out.push_back(character(27));
        pending_.erase(0, 1);
        return true;
    }
    // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
    if (pending_.size() >= 3 && pending_[2] == '[') {
        if (pending_.size() < 4) return false;
        const char f = pending_[3];
        if (f >= 'A' && f <= 'E') out.push_back(function_key(f - 'A', 1));
        pending_.erase(0, 4);
        return true;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.
    std::size_t end = 2;
    while (end < pending_.size() && !(static_cast<unsigned char>(pending_[end]) >= 0x40 &&
                                      static_cast<unsigned char>(pending_[end]) <= 0x7E))
        ++end;
    if (end == pending_.size()) return end - 2 > 32 ? (pending_.clear(), true) : false;
    const std::string params = pending_.substr(2, end - 2);
    const char final = pending_[end];
    pending_.erase(0, end + 1);
    int first = 0;
    int modifier = 1;
    if (!params.empty()) {
        char* rest = nullptr;
        first = static_cast<int>(std::strtol(params.c_str(), &rest, 10));
        if (rest != nullptr && *rest == ';')
            modifier = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
    }
    if (final == '~') {
        if (tilde_key(first, modifier, key)) out.push_back(key);
    } else if (letter_key(final, modifier, key)) {
        out.push_back(key);
    }
    return true;
}

void key_decoder::feed(const char* data, std::size_t n, std::uint64_t now_us,
                       std::vector<key_event>& out) {
    if (n == 0) return;
    if (pending_.empty()) esc_at_us_ = now_us;
    pending_.append(data, n);
    while (!pending_.empty()) {
        if (!take_one(out)) break;
        esc_at_us_ = now_us;  // whatever is left started arriving now
    }
}

void key_decoder::expire(std::uint64_t now_us, std::vector<key_event>& out) {
    if (pending_.empty() || now_us < deadline_us()) return;
    out.push_back(character(27));
    pending_.erase(0, 1);
    while (!pending_.empty()) {
        if (!take_one(out)) {
            // Another unfinished sequence after the Esc: it gets its own wait.
            esc_at_us_ = now_us;
            break;
        }
    }
}

std::uint64_t key_decoder::deadline_us() const {
    return pending_.empty() ? UINT64_MAX : esc_at_us_ + ESC_WAIT_US;
}

}  // namespace zarpel::host::term
