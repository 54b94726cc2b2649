// Gamepads as the PC's keys, through SDL's own virtual joystick: a pad plugged in is taken
// up, its buttons and stick give keys that repeat while held, a pad pulled out lets its keys
// go, and one plugged in again works as before.
#include "platform/hosts/sdl/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zarpel::host {
namespace {

// Keys as (character, scan code) pairs, which print and compare.
using key = std::pair<int, int>;
using keys = std::vector<key>;

keys codes(const std::vector<key_event>& from) {
    keys out;
    for (const key_event& k : from) out.emplace_back(k.ascii, k.scan);
    return out;
}

class Gamepad : public ::testing::Test {
  protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        pads.reset();
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // A virtual pad with every button and axis of a game controller, plugged in.
    void plug_in() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Zarpel test pad";
        device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device));
        pump(0);
        ASSERT_EQ(pads->open(), 1u);
        joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(joystick, nullptr);
    }
    void pull_out() {
        ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
        device = -1;
        joystick = nullptr;
    }

    // Every waiting event through the pads, at host time now; the keys they gave.
    keys pump(std::uint64_t now) {
        std::vector<key_event> out;
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) pads->handle(e, now, keyboard, out);
        pads->settle(now, keyboard, out);
        return codes(out);
    }
    keys button(SDL_GameControllerButton b, bool down, std::uint64_t now) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        return pump(now);
    }
    keys stick(int x, int y, std::uint64_t now) {
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(y));
        return pump(now);
    }
    keys repeats(std::uint64_t now) {
        std::vector<key_event> out;
        keyboard.repeat(now, out);
        return codes(out);
    }

    std::unique_ptr<desktop_gamepads> pads = std::make_unique<desktop_gamepads>();
    desktop_keyboard keyboard;
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

const key UP{0, 72}, DOWN{0, 80}, LEFT{0, 75}, RIGHT{0, 77};

TEST_F(Gamepad, ButtonsGiveTheMenuAndGameKeys) {
    plug_in();
    struct {
        SDL_GameControllerButton button;
        key code;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, RIGHT},
        {SDL_CONTROLLER_BUTTON_A, {'p', 0}},
        {SDL_CONTROLLER_BUTTON_B, {27, 0}},
        {SDL_CONTROLLER_BUTTON_X, {'d', 0}},
        {SDL_CONTROLLER_BUTTON_Y, {'q', 0}},
        {SDL_CONTROLLER_BUTTON_START, {' ', 0}},
        {SDL_CONTROLLER_BUTTON_BACK, {'m', 0}},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {'1', 0}},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, {'2', 0}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {'3', 0}},
    };
    std::uint64_t t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        EXPECT_EQ(button(c.button, true, t), keys{c.code});
        EXPECT_EQ(button(c.button, false, t + 1000), keys{});
        EXPECT_EQ(repeats(t + 2'000'000), keys{});  // let go: no repeat
        t += 3'000'000;
    }
    // Buttons the game has no key for give none.
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_GUIDE, true, t), keys{});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true, t), keys{});
}

TEST_F(Gamepad, AHeldButtonRepeatsAsAHeldKeyDoes) {
    plug_in();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, 0), keys{LEFT});
    EXPECT_EQ(repeats(desktop_keyboard::REPEAT_DELAY_US - 1), keys{});
    EXPECT_EQ(repeats(desktop_keyboard::REPEAT_DELAY_US), keys{LEFT});
    EXPECT_EQ(repeats(desktop_keyboard::REPEAT_DELAY_US + desktop_keyboard::REPEAT_PERIOD_US),
              keys{LEFT});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, 700'000), keys{});
    EXPECT_EQ(repeats(2'000'000), keys{});
}

TEST_F(Gamepad, TheStickGivesOneDirectionAtATimeOutsideItsDeadZone) {
    plug_in();
    const int in_dead_zone = desktop_gamepads::DEAD_ZONE - 1;
    EXPECT_EQ(stick(in_dead_zone, -in_dead_zone, 0), keys{});
    EXPECT_EQ(stick(30'000, 0, 1'000), keys{RIGHT});
    EXPECT_EQ(stick(30'000, 2'000, 2'000), keys{});       // still right: nothing new
    EXPECT_EQ(stick(14'000, 26'000, 3'000), keys{DOWN});  // down is pushed further now
    EXPECT_EQ(stick(-32'768, 20'000, 4'000), keys{LEFT});
    EXPECT_EQ(stick(0, -32'768, 5'000), keys{UP});
    // Held up: it repeats; back at the centre: it stops.
    EXPECT_EQ(repeats(5'000 + desktop_keyboard::REPEAT_DELAY_US), keys{UP});
    EXPECT_EQ(stick(0, 0, 600'000), keys{});
    EXPECT_EQ(repeats(2'000'000), keys{});
}

TEST_F(Gamepad, APadPulledOutLetsGoAndOnePluggedInAgainWorks) {
    plug_in();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true, 0), keys{DOWN});
    pull_out();
    pump(100'000);
    EXPECT_EQ(pads->open(), 0u);
    EXPECT_EQ(repeats(2'000'000), keys{});  // the held d-pad went with it
    plug_in();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true, 3'000'000), (keys{{'p', 0}}));
}

}  // namespace
}  // namespace zarpel::host
