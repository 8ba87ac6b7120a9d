#pragma once
// The player's settings, kept between runs: what the match and sound screens
// show, the controls, the screen, the volumes, the pause and the rules. Kept in
// an INI file in the XDG config folder (or the file --settings names).
#include "core/ComputerPlayer.h"
#include "shell/KeyBindings.h"

#include <QString>
#include <QStringList>
#include <optional>

// The meeting server the game was built to ask (a placeholder unless the build names one).
QString DefaultMeetServer();
// A meeting server as the player may set it: "" (none), or a host name or IPv4
// address with an optional port; nothing when it is not one.
std::optional<QString> MeetServerFromText(const QString &text);

struct GameSettings {
    // The match screen's controls, as the form has them.
    QString redName = QStringLiteral("Player1");
    QString blueName = QStringLiteral("Player2");
    QString fragLimit = QStringLiteral("15");
    bool redHuman = true, redComputer = false;
    bool blueHuman = true, blueComputer = false;
    ComputerLevel redLevel = ComputerLevel::Normal, blueLevel = ComputerLevel::Normal;
    // The sound screen's ticks.
    bool sound = true, music = true;
    // Ours.
    int effectsVolume = 100, musicVolume = 100; // percent
    bool fullScreen = false;
    bool pauseKey = false;         // P pauses a local match
    bool pauseOnFocusLoss = false; // so does the window losing the focus
    bool modernRules = false;
    ControlBindings controls = DefaultBindings();
    QString meetServer = DefaultMeetServer(); // HOST[:PORT], "" for none

    bool operator==(const GameSettings &) const = default;
};

// The longest name or frag limit kept: longer ones are cut when saved.
constexpr int kMaxSettingText = 64;

// The file settings are kept in when --settings names none.
QString DefaultSettingsPath();

class SettingsStore
{
  public:
    explicit SettingsStore(QString path) : path_(std::move(path)) {}
    const QString &Path() const { return path_; }

    // Reads the file. A missing file gives the defaults silently. A file that is
    // not ours or is damaged (unreadable, not an INI file, a value out of its
    // range) gives the defaults too; the file is moved aside (".bad") so that the
    // next save replaces it and nothing is lost, and Problem() says what was wrong.
    GameSettings Load();
    // Writes the settings; false, with Problem() set, when the file cannot be written.
    bool Save(const GameSettings &settings);
    // Russian for the window ("" when all went well); English for standard error.
    const QString &Problem() const { return problem_; }
    const QString &ProblemInEnglish() const { return problemInEnglish_; }

  private:
    void fail(const QString &russian, const QString &english);

    QString path_;
    QString problem_, problemInEnglish_;
};
