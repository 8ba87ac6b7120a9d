/*
 * Edits, names, saves and reads the tables that say which key or controller input drives which
 * input state. A table is indexed by state number, and kKeyActions ties ten of those numbers to
 * the captions a player sees. BindKey and BindJoystick change a table in place and keep an input
 * under one state at a time. KeyTableText and JoystickTableText write a table as one line of
 * words; their FromText partners check such a line strictly and give back a whole table or
 * nothing.
 */
#include "shell/KeyBindings.h"

#include "assets/Catalogue.h"
#include "desktop/VirtualKeys.h"

#include <QCoreApplication>
#include <QStringList>

// The captions are only marked for translation here and stay Russian source text, so whoever shows
// one has to translate it in the "KeyBindings" context. The slanting throws are numbered in
// opposite order: red's go left, right (5, 6), blue's right, left (10, 11).
const std::array<KeyAction, 10> kKeyActions{{
    {true, isLeft, QT_TRANSLATE_NOOP("KeyBindings", "Влево")},
    {true, isRight, QT_TRANSLATE_NOOP("KeyBindings", "Вправо")},
    {true, 4, QT_TRANSLATE_NOOP("KeyBindings", "Бросок прямо")},
    {true, 5, QT_TRANSLATE_NOOP("KeyBindings", "Бросок влево")},
    {true, 6, QT_TRANSLATE_NOOP("KeyBindings", "Бросок вправо")},
    {false, 7, QT_TRANSLATE_NOOP("KeyBindings", "Влево")},
    {false, 8, QT_TRANSLATE_NOOP("KeyBindings", "Вправо")},
    {false, 9, QT_TRANSLATE_NOOP("KeyBindings", "Бросок прямо")},
    {false, 10, QT_TRANSLATE_NOOP("KeyBindings", "Бросок вправо")},
    {false, 11, QT_TRANSLATE_NOOP("KeyBindings", "Бросок влево")},
}};

namespace
{
// The texts of the keys' rules and of the key names, under one context for the
// translation tools (which read KeyTexts::tr as a call in that context).
struct KeyTexts {
    // Gives a plain struct its own tr() without making it a QObject. Translations are looked up by
    // context, so under another name these texts would miss theirs and show in Russian.
    Q_DECLARE_TR_FUNCTIONS(KeyBindings)
};

// Keys that are the window's own, never a fighter's.
constexpr int kFullScreenKey = 0x7A; // F11
constexpr int kPauseKey = 0x50;      // P
} // namespace

ControlBindings DefaultBindings()
{
    // The first controller's table is not set here: it comes from the initialiser in
    // ControlBindings, as does the second controller being off.
    ControlBindings bindings;
    TKeyboard keyboard;
    keyboard.LoadAssigns(StoredKeyTable());
    bindings.keys = keyboard.Assigns;
    bindings.secondJoystick = BlueJoystickAssigns();
    return bindings;
}

TJoystickAssigns BlueJoystickAssigns()
{
    TJoystickAssigns assigns{};
    assigns[7] = {JoystickInput::AxisMinus, 0};
    assigns[8] = {JoystickInput::AxisPlus, 0};
    // States 9, 10 and 11 get buttons 0, 1 and 2, which JoystickInputName shows as 1 to 3.
    for (int button = 0; button < 3; ++button)
        assigns[std::size_t(9 + button)] = {JoystickInput::Button, std::uint8_t(button)};
    return assigns;
}

// All refusals come before the first write, which is what leaves the table unchanged on false.
// `why` may be null and is not touched on success.
bool BindKey(TKeyAssigns &keys, int state, int virtualKey, bool pauseKeyUsed, QString *why)
{
    auto refuse = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (state < 0 || state >= InputStateCount)
        return refuse(KeyTexts::tr("Нет такого действия."));
    if (virtualKey == vk::Escape)
        return refuse(KeyTexts::tr("Escape выходит в меню, его занять нельзя."));
    if (virtualKey == kFullScreenKey)
        return refuse(KeyTexts::tr("F11 включает полный экран, его занять нельзя."));
    if (virtualKey == kPauseKey && pauseKeyUsed)
        return refuse(KeyTexts::tr("P ставит игру на паузу, его занять нельзя."));
    // Zero marks an empty slot, so it cannot stand for a key.
    if (virtualKey < 1 || virtualKey > 255)
        return refuse(KeyTexts::tr("Эту клавишу игра не различает."));
    // Takes the key out of every state, the target included, and closes the gap so that used slots
    // come first: removing 65 from {65, 90, 0} leaves {90, 0, 0}. A state that had no other key
    // ends up with none.
    for (auto &stateSlots : keys) {
        auto kept = stateSlots;
        kept.fill(0);
        int n = 0;
        for (std::int32_t code : stateSlots)
            if (code != 0 && code != virtualKey)
                kept[std::size_t(n++)] = code;
        stateSlots = kept;
    }
    keys[std::size_t(state)] = {virtualKey, 0, 0};
    return true;
}

void BindJoystick(TJoystickAssigns &assigns, int state, JoystickInput input)
{
    if (state < 0 || state >= InputStateCount)
        return;
    // Clearing has to come before the assignment below; the other way round the loop would wipe
    // the new binding too. A state out of range has already returned, with nothing cleared.
    for (JoystickInput &bound : assigns)
        if (bound == input)
            bound = {};
    assigns[std::size_t(state)] = input;
}

TKeyAssigns BlueWithoutKeypad(TKeyAssigns keys)
{
    const struct {
        int state;
        char key;
    } blue[] = {{7, 'J'}, {8, 'L'}, {9, 'I'}, {10, 'U'}, {11, 'O'}};
    // The results can be ignored: the states are in range, and none of the five letters is a key
    // BindKey refuses.
    for (const auto &b : blue)
        BindKey(keys, b.state, vk::Letter(b.key), false, nullptr);
    return keys;
}

QString KeyName(int key)
{
    // Codes of letters and digits equal their character codes, so 0x50 prints as "P".
    if ((key >= vk::KeyA && key <= vk::Letter('Z')) || (key >= vk::Key0 && key <= vk::Digit(9)))
        return QString(QChar(key));
    if (key >= vk::Numpad0 && key <= vk::Numpad(9))
        return KeyTexts::tr("Кл. %1").arg(key - vk::Numpad0);
    // F1 is 0x70, so 0x7A gives 0x7A - 0x70 + 1 = 11, "F11".
    if (key >= vk::F1 && key <= vk::F(24))
        return QStringLiteral("F%1").arg(key - vk::F1 + 1);
    switch (key) {
    case vk::Space:
        return KeyTexts::tr("Пробел");
    case vk::Left:
        return QStringLiteral("←");
    case vk::Right:
        return QStringLiteral("→");
    case vk::Up:
        return QStringLiteral("↑");
    case vk::Down:
        return QStringLiteral("↓");
    case vk::Return:
        return QStringLiteral("Enter");
    case vk::Tab:
        return QStringLiteral("Tab");
    case vk::Back:
        return QStringLiteral("Backspace");
    // The general, left and right codes share one name, so two different codes can look the same
    // on the screen.
    case vk::Shift:
    case vk::LShift:
    case vk::RShift:
        return QStringLiteral("Shift");
    case vk::Control:
    case vk::LControl:
    case vk::RControl:
        return QStringLiteral("Ctrl");
    case vk::Menu:
    case vk::LMenu:
    case vk::RMenu:
        return QStringLiteral("Alt");
    case vk::Insert:
        return QStringLiteral("Insert");
    case vk::Delete:
        return QStringLiteral("Delete");
    case vk::Home:
        return QStringLiteral("Home");
    case vk::End:
        return QStringLiteral("End");
    case vk::Prior:
        return QStringLiteral("PgUp");
    case vk::Next:
        return QStringLiteral("PgDn");
    case vk::Multiply:
        return KeyTexts::tr("Кл. *");
    case vk::Add:
        return KeyTexts::tr("Кл. +");
    case vk::Subtract:
        return KeyTexts::tr("Кл. -");
    case vk::Divide:
        return KeyTexts::tr("Кл. /");
    case vk::Decimal:
        return KeyTexts::tr("Кл. ,");
    default:
        break;
    }
    // Any code without a name above still gets a distinct text, such as "Код 186".
    return KeyTexts::tr("Код %1").arg(key);
}

QString KeysOfState(const TKeyAssigns &keys, int state)
{
    QStringList names;
    // The state is not checked, so the caller must pass one inside the table. Empty slots are
    // skipped: {37, 100, 0} reads "← / Кл. 4".
    for (std::int32_t code : keys[std::size_t(state)])
        if (code >= 1 && code <= 255)
            names << KeyName(code);
    return names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral(" / "));
}

QString JoystickInputName(JoystickInput input)
{
    switch (input.kind) {
    case JoystickInput::AxisMinus:
        return KeyTexts::tr("Ось %1 −").arg(input.index + 1);
    case JoystickInput::AxisPlus:
        return KeyTexts::tr("Ось %1 +").arg(input.index + 1);
    case JoystickInput::Button:
        return KeyTexts::tr("Кнопка %1").arg(input.index + 1);
    case JoystickInput::None:
        break;
    }
    return QStringLiteral("—");
}

QString KeyTableText(const TKeyAssigns &keys)
{
    QStringList states;
    for (const auto &stateSlots : keys) {
        QStringList codes;
        // Empty slots are written as 0, since the reader wants exactly KeySlotCount numbers a
        // word: {37, 0, 0} becomes "37+0+0".
        for (std::int32_t code : stateSlots)
            codes << QString::number(code);
        states << codes.join(QLatin1Char('+'));
    }
    return states.join(QLatin1Char(' '));
}

std::optional<TKeyAssigns> KeyTableFromText(const QString &text)
{
    // Empty parts are kept, so a doubled, leading or trailing space adds a word and the count
    // check refuses the text.
    const QStringList states = text.split(QLatin1Char(' '));
    if (states.size() != InputStateCount)
        return std::nullopt;
    TKeyAssigns keys{};
    TVirtualKeys seen;
    for (int state = 0; state < InputStateCount; ++state) {
        const QStringList codes = states[state].split(QLatin1Char('+'));
        if (codes.size() != KeySlotCount)
            return std::nullopt;
        TVirtualKeys inThisState;
        for (int slot = 0; slot < KeySlotCount; ++slot) {
            bool ok = false;
            const int code = codes[slot].toInt(&ok);
            // The range has to be checked before the code serves as an index into `seen`.
            if (!ok || code < 0 || code > 255 || code == vk::Escape)
                return std::nullopt;
            if (code != 0) {
                // The same key in two stateSlots of one state is harmless; in two states it
                // would drive two actions.
                if (seen[std::size_t(code)] && !inThisState[std::size_t(code)])
                    return std::nullopt;
                seen[std::size_t(code)] = true;
                inThisState[std::size_t(code)] = true;
            }
            keys[std::size_t(state)][std::size_t(slot)] = code;
        }
    }
    return keys;
}

QString JoystickTableText(const TJoystickAssigns &assigns)
{
    QStringList words;
    for (JoystickInput input : assigns) {
        switch (input.kind) {
        case JoystickInput::None:
            words << QStringLiteral("-");
            break;
        case JoystickInput::AxisMinus:
            // Indices are saved from zero, though the screen counts from one: the button shown as
            // 3 is saved as "b2".
            words << QStringLiteral("a%1-").arg(input.index);
            break;
        case JoystickInput::AxisPlus:
            words << QStringLiteral("a%1+").arg(input.index);
            break;
        case JoystickInput::Button:
            words << QStringLiteral("b%1").arg(input.index);
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

std::optional<TJoystickAssigns> JoystickTableFromText(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() != InputStateCount)
        return std::nullopt;
    TJoystickAssigns assigns{};
    for (int state = 0; state < InputStateCount; ++state) {
        const QString &word = words[state];
        if (word == QLatin1String("-"))
            continue;
        JoystickInput input;
        QString number;
        if (word.startsWith(QLatin1Char('a')) &&
            (word.endsWith(QLatin1Char('-')) || word.endsWith(QLatin1Char('+')))) {
            input.kind = word.endsWith(QLatin1Char('-')) ? JoystickInput::AxisMinus
                                                         : JoystickInput::AxisPlus;
            // Drops the leading letter and the trailing sign: "a0-" leaves "0". A bare "a-" leaves
            // an empty text, which toInt refuses below.
            number = word.mid(1, word.size() - 2);
        } else if (word.startsWith(QLatin1Char('b'))) {
            input.kind = JoystickInput::Button;
            number = word.mid(1);
        } else {
            return std::nullopt;
        }
        bool ok = false;
        const int index = number.toInt(&ok);
        const int count =
            input.kind == JoystickInput::Button ? JoystickButtonCount : JoystickAxisCount;
        // Comparing with the number written back refuses spellings JoystickTableText would not
        // produce, such as "b03" or "b+3". The bound checked here also comes before the index is
        // narrowed to eight bits.
        if (!ok || index < 0 || index >= count || number != QString::number(index))
            return std::nullopt;
        input.index = std::uint8_t(index);
        assigns[std::size_t(state)] = input;
    }
    return assigns;
}
