// The input reader's update, the key table and the keyboard's key translations.
#include "InputKeyTableFixture.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace
{
// A device whose answer the test sets by hand: whatever is in `states` is handed over at each
// read. The read count lets a test tell a device that is not read at all from one whose states are
// read and then left out.
class TScriptedDevice : public TInputDevice
{
  public:
    TDXInputStates ReadStates() override
    {
        ++reads;
        return states;
    }
    TDXInputStates states;
    int reads = 0;
};

// Reads go from the scripted keys through the game's table into `input.States`, so a test changes
// `keys`, calls `Update` and looks at the result. The joystick stays empty throughout, which
// leaves the keyboard as the sole source.
class InputKeysTest : public testing::Test
{
  protected:
    TDXInput input;
    // Refers to an object handed over to the keyboard, so it is good only while the keyboard keeps
    // that reader. `input` has to be declared first, since members are initialised in order of
    // declaration.
    TScriptedKeys &keys = UseScriptedKeys(input.Keyboard);
    TScriptedDevice
        joystick; // in place of the real one, so no controller on the machine interferes

    void SetUp() override { input.ReplaceDevices({&joystick, &input.Keyboard}); }
};
} // namespace

TEST(InputUpdateTest, StatesAreTheUnionOfTheBoundDevicesAtThisUpdate)
{
    TDXInput input;
    TScriptedDevice first, second, unbound;
    unbound.BindInputStates = false;
    input.ReplaceDevices({&first, &unbound, &second});

    first.states = StatesOn({isLeft});
    second.states = StatesOn({isLeft, isButton1});
    // States that neither bound device reports, so a leak from the unbound one would show in the
    // comparison.
    unbound.states = StatesOn({isUp, isButton32});
    input.Update();
    EXPECT_EQ(input.States, StatesOn({isLeft, isButton1}));
    EXPECT_EQ(unbound.reads, 1) << "an unbound device is still read";

    // One device letting go of a state that another still holds keeps it on.
    first.states.reset();
    // `isLeft` now comes from the second device alone.
    input.Update();
    EXPECT_EQ(input.States, StatesOn({isLeft, isButton1}));
    second.states = StatesOn({isButton32});
    // The set is built afresh at each update: `isLeft` and `isButton1`, on a moment ago, go off
    // because no device reports them now.
    input.Update();
    EXPECT_EQ(input.States, StatesOn({isButton32}));
}

// Z is held from the start, yet `isButton1` must stay off while the keyboard is not among the
// devices. Restoring brings the keyboard back with its table and script still in place.
TEST(InputUpdateTest, ReplacedDevicesAloneFeedTheStatesUntilRestored)
{
    TDXInput input;
    TScriptedKeys &keys = UseScriptedKeys(input.Keyboard);
    keys.Hold({vk::Letter('Z')});
    TScriptedDevice replay;
    replay.states = StatesOn({isRight});

    input.ReplaceDevices({&replay});
    input.Update();
    EXPECT_EQ(input.States, StatesOn({isRight}));

    input.RestoreDevices();
    input.Update();
    // Single states are checked here, not the whole set, because the restored devices are the
    // input's own and a real controller might add to it.
    EXPECT_TRUE(input.States.test(isButton1));
    EXPECT_FALSE(input.States.test(isRight));
}

TEST(InputKeyTableTest, LoadsTheStoredBlockLittleEndianInStateAndSlotOrder)
{
    TKeyboard keyboard;
    keyboard.LoadAssigns(GameKeyTableBlock());
    // Z is stored as the bytes 5A 00 00 00; read in the wrong byte order it would come out as
    // 0x5A000000.
    EXPECT_EQ(keyboard.Assigns[4][0], 0x5A);
    EXPECT_EQ(keyboard.Assigns[4][1], 0x20);
    EXPECT_EQ(keyboard.Assigns[4][2], 0);
    EXPECT_EQ(keyboard.Assigns[12][0], 0x71);
    EXPECT_EQ(keyboard.Assigns[35][0], 0);

    QByteArray block(KeyAssignsBlockSize, '\0');
    // A negative code is kept as stored. Loading does not filter by range; that happens when keys
    // are turned into states.
    qToLittleEndian<std::int32_t>(-2, block.data() + (35 * KeySlotCount + 2) * 4);
    keyboard.LoadAssigns(block);
    EXPECT_EQ(keyboard.Assigns[35][2], -2);
    // A load replaces the whole table, so the Z of the earlier block is gone.
    EXPECT_EQ(keyboard.Assigns[4][0], 0);
}

TEST(InputKeyTableTest, BlockOfTheWrongSizeIsRefusedAndTheTableKept)
{
    TKeyboard keyboard;
    keyboard.LoadAssigns(GameKeyTableBlock());
    for (int size : {0, KeyAssignsBlockSize - 1, KeyAssignsBlockSize + 1}) {
        try {
            // Filled with ones rather than zeros: had any of it been copied before the refusal,
            // the entries would read 0x01010101 and the last check would notice.
            keyboard.LoadAssigns(QByteArray(size, '\x01'));
            ADD_FAILURE() << "a block of " << size << " bytes was taken";
        } catch (const EKeyTableError &error) {
            EXPECT_TRUE(error.Message().contains(QString::number(KeyAssignsBlockSize)))
                << error.what();
        }
    }
    EXPECT_EQ(keyboard.Assigns[4][0], 0x5A);
}

// Codes are compared as whole numbers, never cut to a byte: 0x15A is 0x100 + 0x5A, and -0xA6 is
// 0xFFFFFF5A, so both would pass for Z if cut.
TEST(InputKeyTableTest, OnlyCodesFrom1To255AreKeys)
{
    TKeyAssigns assigns{};
    // Each of these has the low byte of Z, or is 0 or 255 itself.
    assigns[0] = {0x15A, -0xA6, 0};
    assigns[1] = {std::int32_t(0x8000005A), 0x7FFFFF5A, 0};
    assigns[2] = {0, 0, 255};
    TVirtualKeys keys;
    keys.set(0x5A);
    // Code 0 marks an empty slot. With its bit set, a lookup without a lower limit would turn on
    // every state that has an empty slot.
    keys.set(0);
    keys.set(255);
    EXPECT_EQ(StatesOfKeys(assigns, keys), StatesOn({2}));
}

TEST_F(InputKeysTest, KeysGiveTheStatesOfTheGameTable)
{
    const struct {
        const char *what;
        std::initializer_list<int> keys;
        std::initializer_list<int> states;
    } cases[] = {
        {"nothing held", {}, {}},
        {"Z", {vk::Letter('Z')}, {isButton1}},
        {"Space", {vk::Space}, {isButton1}},
        {"Z and Space", {vk::Letter('Z'), vk::Space}, {isButton1}},
        {"Q, E", {vk::Letter('Q'), vk::Letter('E')}, {5, 6}},
        {"A and D together", {vk::Letter('A'), vk::Letter('D')}, {isLeft, isRight}},
        {"W, S and F2 (read by nothing)",
         {vk::Letter('W'), vk::Letter('S'), vk::F(2)},
         {isUp, isDown, 12}},
        {"W, S, F2 do not disturb A",
         {vk::Letter('W'), vk::Letter('A'), vk::F(2)},
         {isUp, isLeft, 12}},
        {"arrows", {vk::Left, vk::Right}, {7, 8}},
        {"keypad 5, 4, 6", {vk::Numpad(5), vk::Numpad(4), vk::Numpad(6)}, {9, 10, 11}},
        {"unbound keys", {vk::Letter('X'), vk::Up, vk::Numpad(8), vk::Return}, {}},
    };
    for (const auto &c : cases) {
        // `Hold` only adds keys, so those of the previous case must be cleared first.
        keys.down.reset();
        keys.Hold(c.keys);
        input.Update();
        EXPECT_EQ(input.States, StatesOn(c.states)) << c.what;
    }
}

// Z and Space fill two slots of the same state. Each is released once while the other is down, so
// neither slot alone decides; the state goes off only with the last key.
TEST_F(InputKeysTest, ButtonOneStaysOnWhileEitherOfItsKeysIsHeld)
{
    keys.Hold({vk::Letter('Z')});
    input.Update();
    keys.Hold({vk::Space});
    input.Update();
    keys.Release(vk::Letter('Z'));
    input.Update();
    EXPECT_TRUE(input.States.test(isButton1)) << "Space still held";
    keys.Hold({vk::Letter('Z')});
    keys.Release(vk::Space);
    input.Update();
    EXPECT_TRUE(input.States.test(isButton1)) << "Z held again";
    keys.Release(vk::Letter('Z'));
    input.Update();
    EXPECT_FALSE(input.States.test(isButton1));
}

// Keysyms cannot be used as virtual keys directly: `XK_z` is 0x7A, which as a virtual key is F11.
// The keypad's arrows must also stay apart from the arrow keys, `XK_KP_Left` giving 0x64 but
// `XK_Left` 0x25.
TEST(InputKeyTranslationTest, KeysymsGiveTheVirtualKeyOfTheirKey)
{
    const struct {
        std::uint32_t keysym;
        int virtualKey;
    } cases[] = {
        {XK_z, 0x5A},
        {XK_Z, 0x5A},
        {XK_a, 0x41},
        {XK_0, 0x30},
        {XK_9, 0x39},
        {XK_space, 0x20},
        {XK_Left, 0x25},
        {XK_Up, 0x26},
        {XK_Right, 0x27},
        {XK_Down, 0x28},
        {XK_F1, 0x70},
        {XK_F2, 0x71},
        {XK_F24, 0x87},
        {XK_Return, 0x0D},
        {XK_Escape, 0x1B},
        {XK_Tab, 0x09},
        // The keypad with Num Lock on and off.
        {XK_KP_4, 0x64},
        {XK_KP_5, 0x65},
        {XK_KP_6, 0x66},
        {XK_KP_Left, 0x64},
        {XK_KP_Begin, 0x65},
        {XK_KP_Right, 0x66},
        {XK_KP_Insert, 0x60},
        {XK_KP_End, 0x61},
        {XK_KP_Down, 0x62},
        {XK_KP_Next, 0x63},
        {XK_KP_Home, 0x67},
        {XK_KP_Up, 0x68},
        {XK_KP_Prior, 0x69},
        {XK_KP_0, 0x60},
        {XK_KP_9, 0x69},
        // No key of the game's.
        {XK_Cyrillic_ya, 0},
        {0, 0},
        {0xFFFFFFFF, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyOfKeysym(c.keysym), c.virtualKey)
            << std::hex << "keysym 0x" << c.keysym;
}

// Qt reports the same key for the main block and the keypad, so the flag decides: `Key_5` is 0x35
// without it and 0x65 with it. Z does not exist on the keypad and gives 0.
TEST(InputKeyTranslationTest, QtKeysGiveTheSameVirtualKeys)
{
    const struct {
        int qtKey;
        bool keypad;
        int virtualKey;
    } cases[] = {
        {Qt::Key_Z, false, 0x5A},     {Qt::Key_Space, false, 0x20}, {Qt::Key_Left, false, 0x25},
        {Qt::Key_Right, false, 0x27}, {Qt::Key_F2, false, 0x71},    {Qt::Key_5, false, 0x35},
        {Qt::Key_5, true, 0x65},      {Qt::Key_4, true, 0x64},      {Qt::Key_Left, true, 0x64},
        {Qt::Key_Clear, true, 0x65},  {Qt::Key_Right, true, 0x66},  {Qt::Key_PageUp, true, 0x69},
        {Qt::Key_ssharp, false, 0},   {Qt::Key_Z, true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyOfQtKey(c.qtKey, c.keypad), c.virtualKey)
            << std::hex << "Qt key 0x" << c.qtKey << (c.keypad ? " on the keypad" : "");
}

TEST(InputKeyTranslationTest, LetterPositionsAndSidedModifiers)
{
    // Evdev codes plus 8: Q, L, Z, M; the key right of L and the 1 key have no letter.
    EXPECT_EQ(VirtualKeyOfLetterPosition(16 + 8), vk::Letter('Q'));
    EXPECT_EQ(VirtualKeyOfLetterPosition(38 + 8), vk::Letter('L'));
    EXPECT_EQ(VirtualKeyOfLetterPosition(44 + 8), vk::Letter('Z'));
    EXPECT_EQ(VirtualKeyOfLetterPosition(50 + 8), vk::Letter('M'));
    EXPECT_EQ(VirtualKeyOfLetterPosition(39 + 8), 0);
    EXPECT_EQ(VirtualKeyOfLetterPosition(2 + 8), 0);
    // Below the offset of 8, so there is no evdev code behind it.
    EXPECT_EQ(VirtualKeyOfLetterPosition(3), 0);

    TVirtualKeys keys;
    // Marking a sided modifier also marks the general one: right Shift sets both `RShift` and
    // `Shift`.
    MarkKeyDown(keys, VirtualKeyOfKeysym(XK_Shift_R));
    MarkKeyDown(keys, VirtualKeyOfKeysym(XK_Control_L));
    MarkKeyDown(keys, 0);
    // Neither 0, which means no key, nor 300, which lies past the last code of 255, may mark
    // anything.
    MarkKeyDown(keys, 300);
    TVirtualKeys expected;
    for (int key : {vk::RShift, vk::Shift, vk::LControl, vk::Control})
        expected.set(std::size_t(key));
    EXPECT_EQ(keys, expected);
}

// Without an X server keymap (these tests run offscreen) the keyboard reads the
// window's own key events.
class InputWindowKeysTest : public testing::Test
{
  protected:
    // Declared before `input` and so destroyed after it: the window outlives the reader that is
    // set up on it.
    QWidget window;
    QWidget *control = new QWidget(&window); // key events go to the focused control
    TDXInput input;
    TScriptedDevice joystick;

    void SetUp() override
    {
        input.Keyboard.LoadAssigns(GameKeyTableBlock());
        input.SetUp(&window);
        input.ReplaceDevices({&joystick, &input.Keyboard});
    }
};

TEST_F(InputWindowKeysTest, KeyEventsInTheWindowHoldTheirStates)
{
    // On xcb the keyboard would read the server's keymap, which the events sent below never touch.
    ASSERT_NE(QGuiApplication::platformName(), QLatin1String("xcb"));
    QTest::keyPress(control, Qt::Key_Z);
    QTest::keyPress(control, Qt::Key_Left, Qt::KeypadModifier); // keypad 4, Num Lock off
    input.Update();
    // State 10 belongs to keypad 4; without the keypad modifier the same Qt key would be the left
    // arrow, state 7.
    EXPECT_EQ(input.States, StatesOn({isButton1, 10}));
    QTest::keyRelease(control, Qt::Key_Z);
    input.Update();
    EXPECT_EQ(input.States, StatesOn({10}));
    QTest::keyRelease(control, Qt::Key_Left, Qt::KeypadModifier);
    input.Update();
    EXPECT_EQ(input.States, TDXInputStates());

    QWidget otherWindow;
    QTest::keyPress(&otherWindow, Qt::Key_Z);
    input.Update();
    EXPECT_FALSE(input.States.test(isButton1)) << "a key of another window";
}

// `Update` samples what is down at that moment and does not remember presses: Space is up again by
// the second update, so `isButton1` never comes on.
TEST_F(InputWindowKeysTest, TapBetweenTwoUpdatesLeavesNoTrace)
{
    input.Update();
    QTest::keyPress(control, Qt::Key_Space);
    QTest::keyRelease(control, Qt::Key_Space);
    input.Update();
    EXPECT_EQ(input.States, TDXInputStates());
}

// The release of a key let go in another window never arrives here, so without clearing on
// deactivation D would keep `isRight` on.
TEST_F(InputWindowKeysTest, LosingTheFocusLetsGoOfEveryKey)
{
    QTest::keyPress(control, Qt::Key_D);
    input.Update();
    // Must hold first, or the final check would pass without anything having been let go.
    ASSERT_TRUE(input.States.test(isRight));
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &deactivate);
    input.Update();
    EXPECT_FALSE(input.States.test(isRight));
}
