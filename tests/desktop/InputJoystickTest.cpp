// The joystick device, driven through SDL's virtual joysticks.
#include "InputKeyTableFixture.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace
{
constexpr int AxisEnd = 32767;
int PercentOfAxis(int percent)
{
    // Integer division drops the fraction: 49 % is 16055 and 51 % is 16711, on either side of the
    // half, 16383.
    return AxisEnd * percent / 100;
}

// Starts the joystick device with no controller attached; Attach() plugs in a
// virtual one with the axes X, Y, Z, 32 buttons and a hat.
class InputJoystickTest : public testing::Test
{
  protected:
    TJoystick joystick;
    // Used to move the axes and press the buttons, while the joystick under test opens the
    // controller for itself.
    SDL_Joystick *handle = nullptr; // the test's own hold on the virtual controller
    int virtualIndex = -1;

    void SetUp() override
    {
        // Comes before the checks, which ask whether SDL's joystick support is running and what it
        // sees.
        joystick.Open();
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
            GTEST_SKIP() << "SDL's joystick support does not start here";
        if (SDL_NumJoysticks() > 0)
            GTEST_SKIP() << "a real controller is attached";
    }

    // Runs after a skipped SetUp() too, so Detach() has to cope with nothing attached.
    void TearDown() override { Detach(); }

    void Attach()
    {
        virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 32, 1);
        // Ends Attach() alone on failure, not the test that called it.
        ASSERT_GE(virtualIndex, 0) << SDL_GetError();
        handle = SDL_JoystickOpen(virtualIndex);
        ASSERT_NE(handle, nullptr) << SDL_GetError();
    }

    // Closes the handle before the controller goes, then resets both members, so that a second
    // call does nothing and Attach() can follow.
    void Detach()
    {
        if (handle)
            SDL_JoystickClose(handle);
        handle = nullptr;
        if (virtualIndex >= 0)
            SDL_JoystickDetachVirtual(virtualIndex);
        virtualIndex = -1;
    }
};
} // namespace

// Up to half of the axis gives 0, and the rest is spread over 1 to 1000. At 51 % the value is
// 16711, which is 328 past the half out of 16384, about 2 % and so 20. SDL's lowest value, -32768,
// is one beyond -AxisEnd and still gives -1000.
TEST(InputJoystickAxisTest, DeadZoneIsHalfTheWayFromCentre)
{
    const struct {
        int sdlValue;
        int expected;
    } cases[] = {
        {0, 0},
        {PercentOfAxis(49), 0},
        {AxisEnd / 2, 0},
        {-(AxisEnd / 2), 0},
        {AxisEnd / 2 + 1, 1},
        {PercentOfAxis(51), 20},
        {-PercentOfAxis(51), -20},
        {PercentOfAxis(75), 500},
        {AxisEnd, 1000},
        {-AxisEnd, -1000},
        {-32768, -1000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScaleJoystickAxis(c.sdlValue), c.expected) << "axis at " << c.sdlValue;
}

TEST_F(InputJoystickTest, NoControllerReadsNothing)
{
    EXPECT_FALSE(joystick.IsOpen());
    EXPECT_EQ(joystick.ReadStates(), TDXInputStates());
    joystick.Acquire();
    EXPECT_EQ(joystick.ReadStates(), TDXInputStates());
}

TEST_F(InputJoystickTest, AxesPastTheDeadZoneAndButtonsGiveStates)
{
    Attach();
    joystick.Acquire();
    ASSERT_TRUE(joystick.IsOpen()) << "a controller attached after start is picked up";

    // Button n gives the state isButton1 + n - 1, so button 4 gives 7. The second row holds both
    // axes just inside the dead zone, one on each side of the centre.
    const struct {
        const char *what;
        int x, y, z;
        Uint8 hat;
        std::initializer_list<int> buttons; // 1..32
        std::initializer_list<int> states;
    } cases[] = {
        {"centred", 0, 0, 0, SDL_HAT_CENTERED, {}, {}},
        {"X at 49 %", -PercentOfAxis(49), PercentOfAxis(49), 0, SDL_HAT_CENTERED, {}, {}},
        {"X left at 51 %", -PercentOfAxis(51), 0, 0, SDL_HAT_CENTERED, {}, {isLeft}},
        {"X right, Y up", AxisEnd, -AxisEnd, 0, SDL_HAT_CENTERED, {}, {isRight, isUp}},
        {"Y down", 0, PercentOfAxis(51), 0, SDL_HAT_CENTERED, {}, {isDown}},
        {"Z and hat give nothing", 0, 0, AxisEnd, SDL_HAT_LEFTUP, {}, {}},
        {"buttons 1, 4 and 32", 0, 0, 0, SDL_HAT_CENTERED, {1, 4, 32}, {isButton1, 7, isButton32}},
    };
    for (const auto &c : cases) {
        SDL_JoystickSetVirtualAxis(handle, 0, Sint16(c.x));
        SDL_JoystickSetVirtualAxis(handle, 1, Sint16(c.y));
        SDL_JoystickSetVirtualAxis(handle, 2, Sint16(c.z));
        SDL_JoystickSetVirtualHat(handle, 0, c.hat);
        // The virtual controller keeps its buttons from row to row, so they are released before
        // this row's are pressed.
        for (int button = 0; button < 32; ++button)
            SDL_JoystickSetVirtualButton(handle, button, SDL_RELEASED);
        for (int button : c.buttons)
            SDL_JoystickSetVirtualButton(handle, button - 1, SDL_PRESSED);
        EXPECT_EQ(joystick.ReadStates(), StatesOn(c.states)) << c.what;
    }
}

TEST_F(InputJoystickTest, PulledOutControllerReadsNothingAndAReadFindsTheNextOne)
{
    // Without this a read might wait out the interval before it looks for a controller.
    joystick.RescanIntervalMs = 0; // look for a new controller at every read
    Attach();
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
    EXPECT_EQ(joystick.ReadStates(), StatesOn({isButton1})) << "found by a read, without Acquire";

    Detach();
    EXPECT_EQ(joystick.ReadStates(), TDXInputStates());
    EXPECT_FALSE(joystick.IsOpen());

    Attach();
    SDL_JoystickSetVirtualButton(handle, 1, SDL_PRESSED);
    // Button 2 gives 5, and nothing is left of button 1, which was down when the first controller
    // was pulled out.
    EXPECT_EQ(joystick.ReadStates(), StatesOn({5}));
}

TEST_F(InputJoystickTest, ButtonFourDoesWhatTheLeftArrowDoes)
{
    TDXInput input;
    // Scripted keys stand in for the real keyboard, so a key held on the machine cannot change the
    // result.
    TScriptedKeys &keys = UseScriptedKeys(input.Keyboard);
    input.ReplaceDevices({&joystick, &input.Keyboard});
    Attach();
    joystick.Acquire();

    SDL_JoystickSetVirtualButton(handle, 3, SDL_PRESSED);
    input.Update();
    // Copied, since the next Update() overwrites States.
    const TDXInputStates byButton = input.States;
    SDL_JoystickSetVirtualButton(handle, 3, SDL_RELEASED);
    input.Update();
    // Shows that the button's state is gone, so the 7 read next comes from the arrow key alone.
    EXPECT_EQ(input.States, TDXInputStates());
    keys.Hold({vk::Left});
    input.Update();
    EXPECT_EQ(byButton, StatesOn({7}));
    EXPECT_EQ(input.States, byButton);
}

TEST_F(InputJoystickTest, ASecondControllerPlaysBlueOnItsOwnBindingWhenChosen)
{
    Attach(); // the first controller
    // Six axes, 15 buttons and no hat, unlike the first controller's 3, 32 and 1.
    const int secondIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(secondIndex, 0) << SDL_GetError();
    SDL_Joystick *second = SDL_JoystickOpen(secondIndex);
    ASSERT_NE(second, nullptr);

    TDXInput input;
    input.Joystick.Open();
    // Blue on the second: the stick's X moves it, A, B and X throw.
    input.SecondJoystick.Assigns = {};
    // States 7 and 9 are the ones the fighter tests use for blue's step to the left and blue's
    // throw.
    input.SecondJoystick.Assigns[7] = {JoystickInput::AxisMinus, 0};
    input.SecondJoystick.Assigns[8] = {JoystickInput::AxisPlus, 0};
    input.SecondJoystick.Assigns[9] = {JoystickInput::Button, 0};
    // Acquires the second joystick before every update, then returns the joined states of the
    // devices.
    auto update = [&] {
        input.SecondJoystick.Acquire();
        input.Update();
        return input.States;
    };
    SDL_JoystickSetVirtualButton(second, 0, SDL_PRESSED);
    EXPECT_EQ(update(), TDXInputStates()) << "the second controller is not read unless chosen";

    input.UseSecondJoystick(true);
    // The button has been down since before the choice; choosing the controller is enough for it
    // to count.
    EXPECT_EQ(update(), StatesOn({9}));
    EXPECT_TRUE(input.SecondJoystick.ReadsThroughMapping())
        << "a known pad goes through its mapping";
    SDL_JoystickSetVirtualButton(second, 0, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(second, 0, -AxisEnd);
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED); // the first still plays red
    // 7 comes from the second controller's stick and isButton1 from the first one's button, joined
    // in one set.
    EXPECT_EQ(update(), StatesOn({7, isButton1}));

    input.UseSecondJoystick(false);
    // The second stick is still held to the left, yet its 7 is gone once the controller is no
    // longer chosen.
    EXPECT_EQ(update(), StatesOn({isButton1}));
    // The test opened this one itself; TearDown() closes and detaches just the first.
    SDL_JoystickClose(second);
    SDL_JoystickDetachVirtual(secondIndex);
}
