// Terminal key sequences decoded to the PC's key codes: each key held against what the
// desktop gives for the same key, Esc told from the start of a sequence by its wait.
#include "platform/hosts/terminal/terminal_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/sdl/keymap.h"

namespace zarpel {
namespace {

using host::key_event;
using host::term::key_decoder;

std::vector<key_event> decode(const std::string& bytes) {
    key_decoder d;
    std::vector<key_event> out;
    d.feed(bytes.data(), bytes.size(), 1'000, out);
    d.expire(1'000 + key_decoder::ESC_WAIT_US, out);
    return out;
}

std::string show(const std::vector<key_event>& keys) {
    std::string s;
    for (const key_event& k : keys)
        s += "(" + std::to_string(k.ascii) + "," + std::to_string(k.scan) + ")";
    return s;
}

struct special_key {
    const char* bytes;
    SDL_Scancode scancode;
    Uint16 mod;
};

TEST(TerminalKeys, SpecialKeysGiveTheDesktopsCodes) {
    const special_key cases[] = {
        {"\x1b[A", SDL_SCANCODE_UP, 0},
        {"\x1b[B", SDL_SCANCODE_DOWN, 0},
        {"\x1b[C", SDL_SCANCODE_RIGHT, 0},
        {"\x1b[D", SDL_SCANCODE_LEFT, 0},
        // Application cursor mode, and cursor keys with a modifier.
        {"\x1bOA", SDL_SCANCODE_UP, 0},
        {"\x1bOD", SDL_SCANCODE_LEFT, 0},
        {"\x1b[1;5C", SDL_SCANCODE_RIGHT, 0},
        {"\x1b[1;2B", SDL_SCANCODE_DOWN, 0},
        {"\x1b[H", SDL_SCANCODE_HOME, 0},
        {"\x1b[F", SDL_SCANCODE_END, 0},
        {"\x1b[1~", SDL_SCANCODE_HOME, 0},
        {"\x1b[4~", SDL_SCANCODE_END, 0},
        {"\x1b[2~", SDL_SCANCODE_INSERT, 0},
        {"\x1b[3~", SDL_SCANCODE_DELETE, 0},
        {"\x1b[5~", SDL_SCANCODE_PAGEUP, 0},
        {"\x1b[6~", SDL_SCANCODE_PAGEDOWN, 0},
        {"\x1bOP", SDL_SCANCODE_F1, 0},
        {"\x1bOS", SDL_SCANCODE_F4, 0},
        {"\x1b[[A", SDL_SCANCODE_F1, 0},
        {"\x1b[[E", SDL_SCANCODE_F5, 0},
        {"\x1b[11~", SDL_SCANCODE_F1, 0},
        {"\x1b[15~", SDL_SCANCODE_F5, 0},
        {"\x1b[17~", SDL_SCANCODE_F6, 0},
        {"\x1b[21~", SDL_SCANCODE_F10, 0},
        {"\x1b[17;2~", SDL_SCANCODE_F6, KMOD_LSHIFT},
        {"\x1b[21;5~", SDL_SCANCODE_F10, KMOD_LCTRL},
        {"\x1b[1;3P", SDL_SCANCODE_F1, KMOD_LALT},
        {"\x1b", SDL_SCANCODE_ESCAPE, 0},
        {"\r", SDL_SCANCODE_RETURN, 0},
        {"\x7f", SDL_SCANCODE_BACKSPACE, 0},
        {"\t", SDL_SCANCODE_TAB, 0},
    };
    for (const special_key& c : cases) {
        SCOPED_TRACE(std::string(c.bytes + (c.bytes[0] == '\x1b' ? 1 : 0)));
        const auto want = host::pc_key_for(c.scancode, SDLK_UNKNOWN, c.mod);
        ASSERT_TRUE(want.has_value());
        const auto got = decode(c.bytes);
        ASSERT_EQ(got.size(), 1u) << show(got);
        EXPECT_EQ(got[0].ascii, want->ascii);
        EXPECT_EQ(got[0].scan, want->scan);
    }
}

TEST(TerminalKeys, CharactersAndControlCharacters) {
    for (char c : std::string("pPqQ dD123m!~")) {
        const auto got = decode(std::string(1, c));
        const auto want = host::pc_key_for_text(c);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].ascii, want->ascii);
        EXPECT_EQ(got[0].scan, 0);
    }
    // Ctrl with a letter, as the desktop gives it.
    const auto ctrl_p = host::pc_key_for(SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL);
    ASSERT_EQ(decode("\x10").size(), 1u);
    EXPECT_EQ(decode("\x10")[0].ascii, ctrl_p->ascii);
    // Bytes of a character beyond ASCII give nothing, as on the desktop.
    EXPECT_TRUE(decode("\xc3\xa9").empty());
    // Several keys in one read, in order.
    EXPECT_EQ(show(decode("p\x1b[Aq")), "(112,0)(0,72)(113,0)");
}

TEST(TerminalKeys, EscIsToldFromASequenceByItsWait) {
    const std::uint64_t t = 50'000;
    std::vector<key_event> out;

    // A lone Esc waits its short while, then is Esc.
    key_decoder d;
    d.feed("\x1b", 1, t, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.deadline_us(), t + key_decoder::ESC_WAIT_US);
    d.expire(t + key_decoder::ESC_WAIT_US - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(t + key_decoder::ESC_WAIT_US, out);
    EXPECT_EQ(show(out), "(27,0)");
    EXPECT_EQ(d.deadline_us(), UINT64_MAX);

    // A sequence split across two reads within the wait is one key.
    out.clear();
    d.feed("\x1b[", 2, t, out);
    d.expire(t + 1'000, out);
    d.feed("B", 1, t + 5'000, out);
    EXPECT_EQ(show(out), "(0,80)");

    // Esc, then a key after the wait: both.
    out.clear();
    d.feed("\x1b", 1, t, out);
    d.expire(t + key_decoder::ESC_WAIT_US, out);
    d.feed("[A", 2, t + key_decoder::ESC_WAIT_US + 1, out);
    EXPECT_EQ(show(out), "(27,0)(91,0)(65,0)");

    // Esc followed at once by another key, or a second Esc: no wait for the first.
    out.clear();
    d.feed("\x1bp", 2, t, out);
    EXPECT_EQ(show(out), "(27,0)(112,0)");
    out.clear();
    d.feed("\x1b\x1b", 2, t, out);
    EXPECT_EQ(show(out), "(27,0)");
    d.expire(t + key_decoder::ESC_WAIT_US, out);
    EXPECT_EQ(show(out), "(27,0)(27,0)");

    // An unfinished sequence that never ends is Esc and its characters, then decoding goes on.
    out.clear();
    d.feed("\x1b[1;", 4, t, out);
    d.expire(t + key_decoder::ESC_WAIT_US, out);
    d.feed("q", 1, t + key_decoder::ESC_WAIT_US + 1, out);
    EXPECT_EQ(show(out), "(27,0)(91,0)(49,0)(59,0)(113,0)");
}

}  // namespace
}  // namespace zarpel
