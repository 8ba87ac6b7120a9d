/*
 * Loads and saves the game's settings as an INI file that carries a format mark. Load checks the
 * file's kind, size, readability, syntax and mark before Reader takes the values one by one.
 * Reader remembers the first wrong key, and one wrong key is enough to set the whole file aside
 * and return the defaults. Save writes the same keys in the forms Reader takes, so a setting added
 * to one must be added to the other. After either call the problem texts, Russian and English, are
 * empty unless something failed.
 */
#include "shell/GameSettings.h"

#include "net/EnetLink.h"
#include "shell/ComputerChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace
{
constexpr const char *kFormatKey = "format";
// Compared whole on loading: after a change here, Load treats files with the earlier mark as
// damaged.
constexpr const char *kFormat = "krugoboy-settings 1";
// A settings file is a few hundred bytes; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

} // namespace

QString DefaultMeetServer()
{
    return QStringLiteral(KRUG_MEET_SERVER);
}

// Empty text is a valid value and comes back as it is; nullopt means refused. The pattern takes
// host.example:4000 but not -host, for its first character, nor host:123456, for its six-digit
// port. ParseAddress must agree as well; its host and port are dropped and the text is returned
// unchanged.
std::optional<QString> MeetServerFromText(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Letters, digits, dots, hyphens and one port: nothing a resolver or a shell reads otherwise.
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})(:[0-9]{1,5})?$"));
    std::string host, why;
    std::uint16_t port = 0;
    if (!form.match(text).hasMatch() ||
        !net::ParseAddress(text.toStdString(), host, port, why, meet::kMeetDefaultPort))
        return std::nullopt;
    return text;
}

namespace
{

// Reads one value and says whether the file holds something acceptable for it;
// a value the file does not hold keeps the default.
class Reader
{
  public:
    // Each method sets out only after its checks have passed, so a wrong value leaves the default
    // there and reading goes on to the next key.
    explicit Reader(QSettings &file) : file_(file) {}
    QString bad; // the first key that was wrong

    void Text(const char *key, QString &out)
    {
        if (!file_.contains(key))
            return;
        const QVariant v = file_.value(key);
        // A name with a comma comes back from the INI file as a list.
        if (v.typeId() != QMetaType::QString || v.toString().size() > kMaxSettingText)
            return wrong(key);
        out = v.toString();
    }
    void Flag(const char *key, bool &out)
    {
        if (!file_.contains(key))
            return;
        const QString v = file_.value(key).toString();
        // Only the exact words that QSettings writes for a bool pass; 1, yes or True make the key
        // wrong.
        if (v != QLatin1String("true") && v != QLatin1String("false"))
            return wrong(key);
        out = v == QLatin1String("true");
    }
    void Percent(const char *key, int &out)
    {
        if (!file_.contains(key))
            return;
        bool ok = false;
        const int v = file_.value(key).toString().toInt(&ok);
        // Both ends are allowed: 0 and 100 pass, while 101, -1 and 50% are wrong.
        if (!ok || v < 0 || v > 100)
            return wrong(key);
        out = v;
    }
    // A level the match screen offers (the classic computer is for old demos only).
    void Level(const char *key, ComputerLevel &out)
    {
        if (!file_.contains(key))
            return;
        const std::optional<ComputerLevel> level = LevelFromWord(file_.value(key).toString());
        if (!level || *level == ComputerLevel::Classic)
            return wrong(key);
        out = *level;
    }
    // parse takes the text and returns an optional, empty for a wrong value. The server address
    // goes through here too, though it is no table.
    template <typename Table, typename Parse> void TableOf(const char *key, Table &out, Parse parse)
    {
        if (!file_.contains(key))
            return;
        const auto table = parse(file_.value(key).toString());
        if (!table)
            return wrong(key);
        out = *table;
    }

  private:
    // Keeps the first key only, which is the one the message names. It returns nothing, so a check
    // can end with a return of this call.
    void wrong(const char *key)
    {
        if (bad.isEmpty())
            bad = QString::fromLatin1(key);
    }
    QSettings &file_;
};

} // namespace

QString DefaultSettingsPath()
{
    // The XDG config folder ($XDG_CONFIG_HOME or ~/.config).
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("krugoboy/krugoboy.conf"));
}

// Sets both languages together, so that one never speaks of a failure the other does not.
void SettingsStore::fail(const QString &russian, const QString &english)
{
    problem_ = russian;
    problemInEnglish_ = english;
}

GameSettings SettingsStore::Load()
{
    problem_.clear();
    problemInEnglish_.clear();
    const GameSettings defaults;
    const QFileInfo info(path_);
    // A missing or zero-length file is no damage: the defaults come back without a message.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return defaults;

    // Moves the file to the same path with .bad added and reports why. An earlier .bad file is
    // removed first, because QFile::rename does not overwrite. Only a regular file is moved, so a
    // folder at this path stays, and the message speaks of a kept file only if the move worked.
    auto damaged = [&](const QString &whyRussian, const QString &whyEnglish) {
        const QString aside = path_ + QStringLiteral(".bad");
        QFile::remove(aside);
        const bool moved = info.isFile() && QFile::rename(path_, aside);
        fail(QCoreApplication::translate("GameSettings",
                                         "Файл настроек %1 испорчен (%2). Настройки сброшены. %3")
                 .arg(path_, whyRussian,
                      moved ? QCoreApplication::translate("GameSettings",
                                                          "Старый файл сохранён как %1.")
                                  .arg(aside)
                            : QString()),
             QStringLiteral("settings file %1 is damaged (%2); the defaults are used%3")
                 .arg(path_, whyEnglish,
                      moved ? QStringLiteral(", the old file is kept as %1").arg(aside)
                            : QString()));
        return defaults;
    };
    if (!info.isFile())
        return damaged(QCoreApplication::translate("GameSettings", "это не файл"),
                       QStringLiteral("not a regular file"));
    // Asked before QSettings reads and parses the whole file.
    if (info.size() > kMaxFileBytes)
        return damaged(QCoreApplication::translate("GameSettings", "слишком велик"),
                       QStringLiteral("too large"));
    {
        // A file that cannot be opened gets its own message here instead of the one about INI
        // syntax below. The block closes the probe before QSettings opens the file.
        QFile probe(path_);
        if (!probe.open(QIODevice::ReadOnly))
            return damaged(QCoreApplication::translate("GameSettings", "не читается"),
                           QStringLiteral("cannot be read"));
    }

    QSettings file(path_, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return damaged(QCoreApplication::translate("GameSettings", "это не файл настроек"),
                       QStringLiteral("not an INI file"));
    // A missing mark reads as an empty string and is refused as well.
    if (file.value(kFormatKey).toString() != QLatin1String(kFormat))
        return damaged(QCoreApplication::translate("GameSettings", "это не настройки Кругобоя"),
                       QStringLiteral("not Krugoboy's settings"));

    // Starts from the defaults, so a key the file lacks keeps its default and is no fault.
    GameSettings s;
    Reader read(file);
    read.Text("match/redName", s.redName);
    read.Text("match/blueName", s.blueName);
    read.Text("match/fragLimit", s.fragLimit);
    read.Flag("match/redHuman", s.redHuman);
    read.Flag("match/redComputer", s.redComputer);
    read.Flag("match/blueHuman", s.blueHuman);
    read.Flag("match/blueComputer", s.blueComputer);
    read.Level("match/redLevel", s.redLevel);
    read.Level("match/blueLevel", s.blueLevel);
    read.Flag("sound/effects", s.sound);
    read.Flag("sound/music", s.music);
    read.Percent("sound/effectsVolume", s.effectsVolume);
    read.Percent("sound/musicVolume", s.musicVolume);
    read.Flag("screen/fullScreen", s.fullScreen);
    read.Flag("play/pauseKey", s.pauseKey);
    read.Flag("play/pauseOnFocusLoss", s.pauseOnFocusLoss);
    read.Flag("play/modernRules", s.modernRules);
    read.TableOf("controls/keys", s.controls.keys, KeyTableFromText);
    read.TableOf("controls/joystick", s.controls.joystick, JoystickTableFromText);
    read.TableOf("controls/secondJoystick", s.controls.secondJoystick, JoystickTableFromText);
    read.Flag("controls/useSecondJoystick", s.controls.useSecondJoystick);
    read.TableOf("net/meetServer", s.meetServer, MeetServerFromText);
    // Both boxes of a side ticked cannot come from the screen, where they exclude
    // each other.
    if (read.bad.isEmpty() && ((s.redHuman && s.redComputer) || (s.blueHuman && s.blueComputer)))
        read.bad = QStringLiteral("match");
    // One bad value drops everything read: with effectsVolume at 150 the names are not used
    // either, though they remain in the file set aside.
    if (!read.bad.isEmpty())
        return damaged(
            QCoreApplication::translate("GameSettings", "неверное значение %1").arg(read.bad),
            QStringLiteral("a wrong value for %1").arg(read.bad));
    return s;
}

// Replaces the whole file, dropping keys not listed here. Names and frag limit are cut to the
// length Reader accepts, but other values are written as given: both boxes of a side ticked, or a
// volume above 100, would make the next Load call the file damaged.
bool SettingsStore::Save(const GameSettings &s)
{
    problem_.clear();
    problemInEnglish_.clear();
    // The result is not looked at, since a folder that could not be made shows as a failed write
    // after sync.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    {
        QSettings file(path_, QSettings::IniFormat);
        file.clear();
        file.setValue(kFormatKey, QString::fromLatin1(kFormat));
        file.setValue("match/redName", s.redName.left(kMaxSettingText));
        file.setValue("match/blueName", s.blueName.left(kMaxSettingText));
        file.setValue("match/fragLimit", s.fragLimit.left(kMaxSettingText));
        file.setValue("match/redHuman", s.redHuman);
        file.setValue("match/redComputer", s.redComputer);
        file.setValue("match/blueHuman", s.blueHuman);
        file.setValue("match/blueComputer", s.blueComputer);
        file.setValue("match/redLevel", LevelWord(s.redLevel));
        file.setValue("match/blueLevel", LevelWord(s.blueLevel));
        file.setValue("sound/effects", s.sound);
        file.setValue("sound/music", s.music);
        file.setValue("sound/effectsVolume", s.effectsVolume);
        file.setValue("sound/musicVolume", s.musicVolume);
        file.setValue("screen/fullScreen", s.fullScreen);
        file.setValue("play/pauseKey", s.pauseKey);
        file.setValue("play/pauseOnFocusLoss", s.pauseOnFocusLoss);
        file.setValue("play/modernRules", s.modernRules);
        file.setValue("controls/keys", KeyTableText(s.controls.keys));
        file.setValue("controls/joystick", JoystickTableText(s.controls.joystick));
        file.setValue("controls/secondJoystick", JoystickTableText(s.controls.secondJoystick));
        file.setValue("controls/useSecondJoystick", s.controls.useSecondJoystick);
        file.setValue("net/meetServer", s.meetServer);
        // setValue changes only memory; writing now lets status tell whether the file was really
        // saved.
        file.sync();
        if (file.status() == QSettings::NoError)
            return true;
    }
    fail(QCoreApplication::translate("GameSettings", "Не удалось записать настройки в %1.")
             .arg(path_),
         QStringLiteral("cannot write the settings to %1").arg(path_));
    return false;
}
