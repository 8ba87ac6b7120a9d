// The keyboard read from the X server's keymap, against a private Xvfb, with
// the keys pressed by xdotool while another window has the focus.
#include "InputKeyTableFixture.h"

#include "desktop/X11KeyReader.h"

#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
bool HaveTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

bool DisplayAnswers(const QByteArray &name)
{
    Display *display = XOpenDisplay(name.constData());
    if (display)
        XCloseDisplay(display);
    return display != nullptr;
}

// An Xvfb of the test's own on the first free display number.
class TPrivateXServer
{
  public:
    ~TPrivateXServer() { Stop(); }

    bool Start()
    {
        for (int number = 150; number < 300; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            // Claimed for the whole test, so that tests running side by side never
            // share a number, not even while one restarts its server.
            auto claim = std::make_unique<QLockFile>(
                QStringLiteral("/tmp/.krugoboy-input-test-X%1").arg(number));
            if (!claim->tryLock(0))
                continue;
            if (StartOn(number)) {
                claim_ = std::move(claim);
                return true;
            }
        }
        return false;
    }

    bool StartOn(int number)
    {
        Stop();
        name_ = ":" + QByteArray::number(number);
        number_ = number;
        server_.start(QStringLiteral("Xvfb"),
                      {QString::fromLatin1(name_), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        for (int attempt = 0; attempt < 200 && server_.state() != QProcess::NotRunning; ++attempt) {
            if (DisplayAnswers(name_))
                return true;
            QThread::msleep(25);
        }
        Stop();
        return false;
    }

    void Stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    const QByteArray &Name() const { return name_; }
    int Number() const { return number_; }

    // Presses or releases a key by its keysym name, as a player would.
    void Key(const char *action, const char *keysymName)
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name_));
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"),
                      {QString::fromLatin1(action), QString::fromLatin1(keysymName)});
        ASSERT_TRUE(xdotool.waitForFinished(10000));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
    }

  private:
    QProcess server_;
    QByteArray name_;
    int number_ = 0;
    std::unique_ptr<QLockFile> claim_;
};

// Every test runs twice: keys from the server's raw key events, and from its
// keymap asked for at each read.
class InputX11Test : public testing::TestWithParam<bool>
{
  protected:
    TPrivateXServer server;

    std::unique_ptr<TX11KeyReader> NewReader()
    {
        return std::make_unique<TX11KeyReader>(server.Name(), GetParam());
    }

    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "Xvfb and xdotool are not installed";
        ASSERT_TRUE(server.Start()) << "no Xvfb could be started";
    }
};
} // namespace

TEST_P(InputX11Test, KeysHeldWhileAnotherWindowHasTheFocusReachTheKeyboard)
{
    // Another program's window, with the input focus.
    Display *other = XOpenDisplay(server.Name().constData());
    ASSERT_NE(other, nullptr);
    const Window window =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 100, 100, 0, 0, 0);
    XMapRaised(other, window);
    XSync(other, False);
    XSetInputFocus(other, window, RevertToParent, CurrentTime);
    XSync(other, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other, &focus, &revert);
    EXPECT_EQ(focus, window);

    TKeyboard keyboard;
    keyboard.LoadAssigns(GameKeyTableBlock());
    auto reader = NewReader();
    ASSERT_TRUE(reader->Open());
    keyboard.SetKeyReader(std::move(reader));
    EXPECT_EQ(keyboard.ReadStates(), TDXInputStates());

    server.Key("keydown", "z");
    EXPECT_EQ(keyboard.ReadStates(), StatesOn({isButton1}));
    // Keypad 4 with Num Lock off: the key whose first keysym is KP_Left.
    server.Key("keydown", "KP_Left");
    EXPECT_EQ(keyboard.ReadStates(), StatesOn({isButton1, 10}));
    server.Key("keyup", "z");
    server.Key("keyup", "KP_Left");
    EXPECT_EQ(keyboard.ReadStates(), TDXInputStates());

    XCloseDisplay(other);
}

TEST_P(InputX11Test, ManyReadsOfHeldKeysAndAKeyHeldBeforeTheStartCount)
{
    server.Key("keydown", "space");
    auto owned = NewReader();
    TX11KeyReader &reader = *owned;
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.FollowsKeyEvents(), GetParam()) << "Xvfb sends raw key events";
    EXPECT_TRUE(reader.KeysDown().test(vk::Space)) << "held since before the reader opened";
    // Many quick reads of held keys, then of a key pressed and released between
    // two reads.
    server.Key("keydown", "Left");
    for (int read = 0; read < 50; ++read) {
        const TVirtualKeys keys = reader.KeysDown();
        ASSERT_TRUE(keys.test(vk::Space) && keys.test(vk::Left)) << "read " << read;
    }
    server.Key("keyup", "space");
    server.Key("keyup", "Left");
    server.Key("key", "z");
    EXPECT_EQ(reader.KeysDown(), TVirtualKeys());
}

TEST_P(InputX11Test, LayoutChangeWhileRunningIsFollowedAndLatinLettersStillCount)
{
    TKeyboard keyboard;
    keyboard.LoadAssigns(GameKeyTableBlock());
    auto reader = NewReader();
    ASSERT_TRUE(reader->Open());
    keyboard.SetKeyReader(std::move(reader));
    server.Key("keydown", "z");
    ASSERT_EQ(keyboard.ReadStates(), StatesOn({isButton1}));

    // A Cyrillic group first and the Latin one second, as with a Russian layout
    // active; then the Cyrillic letters alone.
    Display *other = XOpenDisplay(server.Name().constData());
    ASSERT_NE(other, nullptr);
    const KeyCode zKey = XKeysymToKeycode(other, XK_z);
    KeySym cyrillicFirst[] = {XK_Cyrillic_ya, XK_Cyrillic_YA, XK_z, XK_Z};
    KeySym cyrillicOnly[] = {XK_Cyrillic_ya, XK_Cyrillic_YA, XK_Cyrillic_ya, XK_Cyrillic_YA};
    const auto remapUntilRead = [&](KeySym *keysyms, const TDXInputStates &expected) {
        XChangeKeyboardMapping(other, zKey, 4, keysyms, 1);
        XSync(other, False);
        // The change reaches the reader's own connection a moment later.
        TDXInputStates states = keyboard.ReadStates();
        for (int attempt = 0; attempt < 200 && states != expected; ++attempt) {
            QThread::msleep(10);
            states = keyboard.ReadStates();
        }
        return states;
    };
    // A Cyrillic group first: the Latin letter of the second group counts. With
    // no Latin group at all the key still counts, by its place on the keyboard.
    EXPECT_EQ(remapUntilRead(cyrillicFirst, StatesOn({isButton1})), StatesOn({isButton1}));
    EXPECT_EQ(remapUntilRead(cyrillicOnly, StatesOn({isButton1})), StatesOn({isButton1}));
    XCloseDisplay(other);
}

TEST_P(InputX11Test, RedsLetterKeysWorkUnderACyrillicOnlyLayout)
{
    // One layout, "ru": each of red's keys carries only its Russian letters.
    Display *other = XOpenDisplay(server.Name().constData());
    ASSERT_NE(other, nullptr);
    struct Key {
        const char *name;
        KeySym latin, cyrillic, cyrillicCapital;
        int state;
    };
    const Key keys[] = {
        {"a", XK_a, XK_Cyrillic_ef, XK_Cyrillic_EF, isLeft},
        {"d", XK_d, XK_Cyrillic_ve, XK_Cyrillic_VE, isRight},
        {"z", XK_z, XK_Cyrillic_ya, XK_Cyrillic_YA, isButton1},
        {"q", XK_q, XK_Cyrillic_shorti, XK_Cyrillic_SHORTI, isButton1 + 1},
        {"e", XK_e, XK_Cyrillic_u, XK_Cyrillic_U, isButton1 + 2},
    };
    std::vector<KeyCode> keycodes;
    for (const Key &key : keys) {
        keycodes.push_back(XKeysymToKeycode(other, key.latin));
        KeySym russian[] = {key.cyrillic, key.cyrillicCapital};
        XChangeKeyboardMapping(other, keycodes.back(), 2, russian, 1);
    }
    XSync(other, False);
    for (KeyCode keycode : keycodes)
        ASSERT_EQ(XkbKeycodeToKeysym(other, keycode, 0, 0) >> 8, 6u) << "not Cyrillic now";

    TKeyboard keyboard;
    keyboard.LoadAssigns(GameKeyTableBlock());
    auto reader = NewReader();
    ASSERT_TRUE(reader->Open());
    keyboard.SetKeyReader(std::move(reader));
    for (size_t i = 0; i < keycodes.size(); ++i) {
        const std::string code = std::to_string(keycodes[i]);
        server.Key("keydown", code.c_str());
        EXPECT_EQ(keyboard.ReadStates(), StatesOn({keys[i].state})) << keys[i].name;
        server.Key("keyup", code.c_str());
    }
    XCloseDisplay(other);
}

// Reads the keys as the game's frames do, every 10 ms from inside a running event
// loop, until `done` holds for them or for at most 5 s; gives the last read.
TVirtualKeys ReadFromTheLoopUntil(TX11KeyReader &reader,
                                  const std::function<bool(const TVirtualKeys &)> &done)
{
    QEventLoop loop;
    QTimer frames;
    TVirtualKeys keys;
    int reads = 0;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        keys = reader.KeysDown();
        if (done(keys) || ++reads >= 500)
            loop.quit();
    });
    frames.start(10);
    loop.exec();
    return keys;
}

// Inside the running event loop the loop watches the connection for the reader:
// what comes is still read, and a lost server still reads nothing.
TEST_P(InputX11Test, ReadsInsideTheEventLoopSeeEveryChange)
{
    auto owned = NewReader();
    TX11KeyReader &reader = *owned;
    ASSERT_TRUE(reader.Open());
    const auto spaceDown = [](const TVirtualKeys &keys) { return keys.test(vk::Space); };
    const auto noneDown = [](const TVirtualKeys &keys) { return keys.none(); };
    EXPECT_TRUE(ReadFromTheLoopUntil(reader, noneDown).none());
    server.Key("keydown", "space");
    EXPECT_TRUE(ReadFromTheLoopUntil(reader, spaceDown).test(vk::Space));
    server.Key("keyup", "space");
    EXPECT_TRUE(ReadFromTheLoopUntil(reader, noneDown).none());
    server.Key("keydown", "space");
    EXPECT_TRUE(ReadFromTheLoopUntil(reader, spaceDown).test(vk::Space));

    server.Stop();
    EXPECT_TRUE(ReadFromTheLoopUntil(reader, noneDown).none());
    EXPECT_FALSE(reader.IsOpen());
}

TEST_P(InputX11Test, LostServerReadsNothingAndReacquireConnectsAgain)
{
    auto owned = NewReader();
    TX11KeyReader &reader = *owned;
    ASSERT_TRUE(reader.Open());
    server.Stop();
    EXPECT_EQ(reader.KeysDown(), TVirtualKeys());
    EXPECT_FALSE(reader.IsOpen());
    reader.Acquire();
    EXPECT_FALSE(reader.IsOpen()) << "no server to reach yet";

    ASSERT_TRUE(server.StartOn(server.Number()));
    reader.Acquire();
    ASSERT_TRUE(reader.IsOpen());
    server.Key("keydown", "space");
    EXPECT_TRUE(reader.KeysDown().test(vk::Space));
}

INSTANTIATE_TEST_SUITE_P(KeySource, InputX11Test, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "RawKeyEvents" : "KeymapEachRead";
                         });
