// The page's key names as the PC's keyboard buffer has them, and the PC's typematic repeat.
#include "platform/hosts/web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zarpel::host::web {
namespace {

struct key_case {
    std::string key;
    modifiers mod;
    std::optional<key_event> want;
};

key_event ch(int c) {
    return key_event{static_cast<std::uint8_t>(c), 0};
}
key_event scan(int s) {
    return key_event{0, static_cast<std::uint8_t>(s)};
}

TEST(WebKeys, PageKeyNamesGiveThePcCodes) {
    const modifiers none{};
    const modifiers shift{true, false, false};
    const modifiers ctrl{false, true, false};
    const modifiers alt{false, false, true};
    const std::vector<key_case> cases = {
        {"ArrowUp", none, scan(72)},
        {"ArrowDown", none, scan(80)},
        {"ArrowLeft", none, scan(75)},
        {"ArrowRight", none, scan(77)},
        {"Home", none, scan(71)},
        {"PageDown", none, scan(81)},
        {"Delete", none, scan(83)},
        {"ArrowUp", shift, scan(72)},
        {"Escape", none, ch(27)},
        {"Enter", none, ch(13)},
        {"Backspace", none, ch(8)},
        {"Tab", none, ch(9)},
        {"Tab", shift, scan(15)},
        {"F1", none, scan(59)},
        {"F10", none, scan(68)},
        {"F1", shift, scan(84)},
        {"F2", ctrl, scan(95)},
        {"F3", alt, scan(106)},
        {"p", none, ch('p')},
        {"P", shift, ch('P')},
        {" ", none, ch(' ')},
        {"3", none, ch('3')},
        {"c", ctrl, ch(3)},
        {"Q", ctrl, ch(17)},
        {"Shift", shift, std::nullopt},
        {"Control", ctrl, std::nullopt},
        {"F11", none, std::nullopt},
        {"F13", none, std::nullopt},
        {"Dead", none, std::nullopt},
        {"\xc3\xa9", none, std::nullopt},
        {"x", alt, std::nullopt},
        {"1", ctrl, std::nullopt},
        {"", none, std::nullopt},
        {"Fx", none, std::nullopt},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<key_event> got = pc_key_for(c.key, c.mod);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->ascii, c.want->ascii);
            EXPECT_EQ(got->scan, c.want->scan);
        }
    }
}

TEST(WebKeys, TheLastKeyHeldRepeatsLikeThePcsUntilItsKeyIsReleased) {
    keyboard kb;
    std::vector<key_event> out;
    kb.press("ArrowLeft", "ArrowLeft", {}, false, 1'000'000, out);
    ASSERT_EQ(out.size(), 1u);
    // The browser's own repeats are ignored; ours start after half a second.
    kb.press("ArrowLeft", "ArrowLeft", {}, true, 1'030'000, out);
    kb.repeat(1'499'999, out);
    EXPECT_EQ(out.size(), 1u);
    kb.repeat(1'500'000, out);
    EXPECT_EQ(out.size(), 2u);
    kb.repeat(1'500'000 + 2 * keyboard::REPEAT_PERIOD_US - 1, out);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out.back().scan, 75);

    // A press of a letter with Shift, released after Shift: the release names the same
    // physical key with another character, and still stops the repeat.
    out.clear();
    kb.press("A", "KeyA", {true, false, false}, false, 2'000'000, out);
    kb.release("ArrowLeft");  // not the key held now
    kb.repeat(2'550'000, out);
    EXPECT_EQ(out.size(), 2u);
    kb.release("KeyA");
    kb.repeat(4'000'000, out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(kb.next_repeat_us(), UINT64_MAX);

    // A page that was held up for seconds gets no burst of repeats.
    out.clear();
    kb.press("ArrowUp", "ArrowUp", {}, false, 5'000'000, out);
    kb.repeat(9'000'000, out);
    EXPECT_EQ(out.size(), 2u);

    // Losing the focus lets go of everything.
    kb.release_all();
    kb.repeat(10'000'000, out);
    EXPECT_EQ(out.size(), 2u);

    // Keys the PC did not have neither reach the program nor stop a repeat.
    kb.press("ArrowDown", "ArrowDown", {}, false, 11'000'000, out);
    kb.press("Shift", "ShiftLeft", {true, false, false}, false, 11'100'000, out);
    kb.repeat(11'500'000, out);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.back().scan, 80);
}

}  // namespace
}  // namespace zarpel::host::web
