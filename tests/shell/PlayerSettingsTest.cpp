// The player's settings kept between runs: what is written comes back, a damaged
// or foreign file gives the defaults and is kept aside, and the key rules.
#include "desktop/VirtualKeys.h"
#include "shell/GameSettings.h"
#include "shell/KeyBindings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
QString stateKeys(const TKeyAssigns &keys, int state)
{
    return KeysOfState(keys, state);
}

// Gives each test an empty temporary directory, so the settings file does not exist until the test
// saves or writes one.
class SettingsFileTest : public testing::Test
{
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("krugoboy.conf")); }
    // Opening with WriteOnly empties an existing file, so afterwards it holds exactly these bytes.
    // The method returns void because ASSERT_TRUE leaves it by a plain return.
    void write(const QByteArray &bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Settings for the round trip, and also the text from which the damaged files are made. Cases
    // further down replace pieces such as "redLevel=strong" and "effectsVolume=35", so a value
    // changed here has to be changed there as well.
    GameSettings changed() const
    {
        GameSettings s;
        s.redName = QStringLiteral("Аня, старшая"); // a comma: INI lists use it
        s.blueName = QStringLiteral("Боря");
        s.fragLimit = QStringLiteral("$F");
        // One of a side's two boxes is set and the other clear; a file with both set is refused as
        // damaged.
        s.redHuman = false;
        s.redComputer = true;
        s.redLevel = ComputerLevel::Strong;
        s.sound = false;
        s.effectsVolume = 35;
        s.musicVolume = 0;
        s.fullScreen = true;
        s.pauseKey = true;
        s.pauseOnFocusLoss = true;
        s.modernRules = true;
        s.controls.keys = BlueWithoutKeypad(s.controls.keys);
        BindJoystick(s.controls.secondJoystick, 9, {JoystickInput::Button, 7});
        s.controls.useSecondJoystick = true;
        s.meetServer = QStringLiteral("meet.example-1.org:4001");
        return s;
    }
};
} // namespace

TEST_F(SettingsFileTest, WhatIsSavedComesBackAndAMissingFileGivesTheDefaults)
{
    SettingsStore store(path());
    // A file that does not exist is no fault: the defaults come back and no problem is reported,
    // unlike a damaged one.
    EXPECT_EQ(store.Load(), GameSettings());
    EXPECT_TRUE(store.Problem().isEmpty());

    const GameSettings s = changed();
    ASSERT_TRUE(store.Save(s)) << store.ProblemInEnglish().toStdString();
    // A second store reads the file afresh, so the equality cannot come from something the first
    // store remembers.
    SettingsStore again(path());
    EXPECT_EQ(again.Load(), s);
    EXPECT_TRUE(again.Problem().isEmpty()) << again.ProblemInEnglish().toStdString();
}

TEST_F(SettingsFileTest, DamagedOrForeignFilesGiveTheDefaultsAndAreKeptAside)
{
    const GameSettings saved = changed();
    // A real save supplies the text, so each edited case starts from a file in the program's own
    // format.
    SettingsStore(path()).Save(saved);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();

    // Most cases edit one piece of the good file. QByteArray::replace works in place, hence the
    // fresh copy each time. Key 87 is W and 83 is S, so "87+0+0 87+0+0" gives one key to two
    // states, while taking out "87+0+0 " leaves the table one entry short. The binary case passes
    // its length because its zero bytes would otherwise end the text, and its literal is split
    // since the E after \x7f would be read as another hex digit.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"another program's file", "[General]\nwindow=3\n"},
        {"binary rubbish", QByteArray("\x7f"
                                      "ELF\x02\x01\x01\0\0\0[\xff\xfe",
                                      14)},
        {"wrong format version",
         QByteArray(good).replace("krugoboy-settings 1", "krugoboy-settings 2")},
        {"a level the screen does not offer",
         QByteArray(good).replace("redLevel=strong", "redLevel=classic")},
        {"volume out of range", QByteArray(good).replace("effectsVolume=35", "effectsVolume=101")},
        {"volume not a number", QByteArray(good).replace("effectsVolume=35", "effectsVolume=x")},
        {"flag not a flag", QByteArray(good).replace("modernRules=true", "modernRules=1")},
        {"name too long",
         QByteArray(good).replace("blueName=", "blueName=" + QByteArray(kMaxSettingText, 'x'))},
        {"key bound twice", QByteArray(good).replace("keys=87+0+0 83+0+0", "keys=87+0+0 87+0+0")},
        {"Escape bound", QByteArray(good).replace("keys=87+0+0", "keys=27+0+0")},
        {"key table short", QByteArray(good).replace("keys=87+0+0 ", "keys=")},
        {"joystick axis past the last", QByteArray(good).replace("joystick=a1-", "joystick=a8-")},
        {"both boxes of a side", QByteArray(good).replace("redHuman=false", "redHuman=true")},
        {"too large", good + QByteArray(70 * 1024, '#')},
        // The meeting server is a host name or an address with a port, nothing a
        // resolver or a shell would read otherwise.
        {"meeting server with a space",
         QByteArray(good).replace("meet.example-1.org", "meet example")},
        {"meeting server with a command",
         QByteArray(good).replace("meet.example-1.org", "m$(rm -rf)")},
        {"meeting server port 0", QByteArray(good).replace(":4001", ":0")},
        {"meeting server port too large", QByteArray(good).replace(":4001", ":65536")},
        {"meeting server starting with a dash",
         QByteArray(good).replace("meet.example-1.org", "-meet")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // replace changes nothing when its text is not found. Should the format or changed() move
        // on, this stops the case instead of testing an undamaged file.
        ASSERT_NE(c.bytes, good);
        write(c.bytes);
        SettingsStore store(path());
        EXPECT_EQ(store.Load(), GameSettings());
        // Problem() speaks Russian to the player, and ProblemInEnglish() must have a text for the
        // same fault.
        EXPECT_TRUE(store.Problem().contains(QStringLiteral("испорчен")))
            << store.Problem().toStdString();
        EXPECT_FALSE(store.ProblemInEnglish().isEmpty());
        // Nothing is lost: the damaged file lies aside, and the next save replaces it.
        QFile aside(path() + QStringLiteral(".bad"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.bytes);
        // The damaged file is moved and not copied: its old place is free for the next save.
        EXPECT_FALSE(QFile::exists(path()));
        ASSERT_TRUE(store.Save(GameSettings()));
        EXPECT_EQ(SettingsStore(path()).Load(), GameSettings());
    }
    // The unchanged file itself reads back: each case above differs from it by its fault alone.
    write(good);
    EXPECT_EQ(SettingsStore(path()).Load(), saved);
}

TEST_F(SettingsFileTest, AFolderInThePlaceOfTheFileIsReportedAndAnUnwritableOneFailsTheSave)
{
    // A directory at the file's path can be neither read nor written as a file, even by a user
    // whom file permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(path()));
    SettingsStore store(path());
    EXPECT_EQ(store.Load(), GameSettings());
    // Something is at the path but cannot be read, so unlike a missing file it is reported, though
    // the defaults come back in both cases.
    EXPECT_FALSE(store.Problem().isEmpty());
    EXPECT_FALSE(store.Save(GameSettings()));
    // Read after Save, so the message must be the one about writing and not what Load left.
    EXPECT_TRUE(store.ProblemInEnglish().contains(QStringLiteral("cannot write")));
}

TEST(KeyBindingsTest, TheDefaultsAreTheGamesOwnTable)
{
    const ControlBindings d = DefaultBindings();
    // One state may have several keys, shown with a slash between them, as state 4 has. A dash
    // stands for a state without a key, as 13 and 35 show.
    const struct {
        int state;
        const char *keys;
    } table[] = {{0, "W"},      {1, "S"},      {2, "A"},   {3, "D"},  {4, "Z / Пробел"},
                 {5, "Q"},      {6, "E"},      {7, "←"},   {8, "→"},  {9, "Кл. 5"},
                 {10, "Кл. 4"}, {11, "Кл. 6"}, {12, "F2"}, {13, "—"}, {35, "—"}};
    for (const auto &row : table)
        EXPECT_EQ(stateKeys(d.keys, row.state), QString::fromUtf8(row.keys)) << row.state;
    EXPECT_EQ(d.joystick, DefaultJoystickAssigns());
    EXPECT_FALSE(d.useSecondJoystick);
}

TEST(KeyBindingsTest, AKeyBelongsToOneActionAndTheWindowsKeysAreRefused)
{
    TKeyAssigns keys = DefaultBindings().keys;
    QString why;
    // Z moves from red's straight throw to blue's: red keeps Space.
    ASSERT_TRUE(BindKey(keys, 9, vk::Letter('Z'), false, &why));
    EXPECT_EQ(stateKeys(keys, 9), QStringLiteral("Z"));
    EXPECT_EQ(stateKeys(keys, 4), QStringLiteral("Пробел"));
    // W is bound to a state nothing reads; binding it takes it from there too.
    ASSERT_TRUE(BindKey(keys, 2, vk::Letter('W'), false, &why));
    EXPECT_EQ(stateKeys(keys, 0), QStringLiteral("—"));
    EXPECT_EQ(stateKeys(keys, 2), QStringLiteral("W"));

    // Escape and F11 are refused, and so are 0 and 256, which lie outside the key codes 1 to 255.
    // P is refused only while it serves as the pause key; with pauseKeyUsed false the same key is
    // bound.
    const struct {
        int key;
        bool pauseKeyUsed;
        bool bound;
    } cases[] = {
        {vk::Escape, false, false},
        {0x7A /* F11 */, false, false},
        {vk::Letter('P'), true, false},
        {vk::Letter('P'), false, true},
        {0, false, false},
        {256, false, false},
        {vk::Numpad(9), false, true},
    };
    for (const auto &c : cases) {
        // Despite its name this copy is the table BindKey works on. Each case so starts from the
        // same keys, and after a refusal the copy must still equal them.
        TKeyAssigns before = keys;
        why.clear();
        EXPECT_EQ(BindKey(before, 7, c.key, c.pauseKeyUsed, &why), c.bound) << c.key;
        // The reason is filled in exactly when the key is refused, so why is cleared before each
        // call.
        EXPECT_EQ(why.isEmpty(), c.bound) << c.key;
        if (!c.bound) {
            EXPECT_EQ(before, keys) << c.key;
        }
    }
}

TEST(KeyBindingsTest, BlueWithoutAKeypadPlaysOnLetters)
{
    const TKeyAssigns keys = BlueWithoutKeypad(DefaultBindings().keys);
    // States 7 to 11 move from the arrows and the keypad to letters. The rows for 2 and 4 show
    // that red's keys stay as they were.
    const struct {
        int state;
        const char *keys;
    } table[] = {{7, "J"}, {8, "L"}, {9, "I"}, {10, "U"}, {11, "O"}, {2, "A"}, {4, "Z / Пробел"}};
    for (const auto &row : table)
        EXPECT_EQ(stateKeys(keys, row.state), QString::fromUtf8(row.keys)) << row.state;
}

TEST(KeyBindingsTest, AControllerInputDrivesOneStateAndTablesReadBackAsWritten)
{
    TJoystickAssigns assigns = DefaultJoystickAssigns();
    BindJoystick(assigns, 7, {JoystickInput::Button, 0}); // button 1 leaves state 4
    // A default JoystickInput means that nothing is bound. State 4 ends with it because an input
    // drives one state at a time, as a key does.
    EXPECT_EQ(assigns[4], JoystickInput());
    EXPECT_EQ(assigns[7], (JoystickInput{JoystickInput::Button, 0}));
    EXPECT_EQ(JoystickTableFromText(JoystickTableText(assigns)), assigns);
    EXPECT_EQ(JoystickTableFromText(JoystickTableText(BlueJoystickAssigns())),
              BlueJoystickAssigns());
    // Refused are an empty text, a table with a single entry, and a longer one whose first entry
    // has an unknown kind, x. The answer is nullopt and not a partly filled table.
    for (const char *bad : {"", "b0",
                            "x1 - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
                            "- - - - - - -"}) {
        EXPECT_EQ(JoystickTableFromText(QString::fromLatin1(bad)), std::nullopt) << bad;
    }
    // These keys differ from the defaults, and state 4 has two of them, so the round trip also
    // covers an entry with more than one key.
    const TKeyAssigns keys = BlueWithoutKeypad(DefaultBindings().keys);
    EXPECT_EQ(KeyTableFromText(KeyTableText(keys)), keys);
}
