/*
 * Builds the settings screen and the screen that rebinds keys and joystick inputs. SettingsPanel
 * is only widgets, with percentages that follow the sliders; loading and storing the values is
 * left to its owner. KeysPanel edits its own copy of the bindings: a click on a button starts a
 * capture, which takes one key through an application-wide event filter or one joystick input
 * through a polling timer, writes it to the copy and ends in stopCapture(). The owner learns of Ok
 * and Cancel through callbacks.
 */
#include "shell/OptionsScreens.h"

#include "shell/PanelLook.h"

#include "desktop/TDXInput.h"
#include "desktop/VirtualKeys.h"

#include <QApplication>
#include <QKeyEvent>

using namespace panel_look;

namespace
{
constexpr int kJoystickPollMs = 20;
// 5000 / 20 gives 250 polls.
constexpr int kJoystickWaitPolls = 5000 / kJoystickPollMs; // gives up after five seconds

QSlider *volumeSlider(QWidget *parent, QRect geometry, const char *name)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setGeometry(geometry);
    slider->setRange(0, 100);
    slider->setSingleStep(5);
    slider->setPageStep(10);
    // Set before a slider's signal is connected; the percentage labels start at 100 as well, so
    // the two agree.
    slider->setValue(100);
    return slider;
}

QString percent(int value)
{
    // A free function has no tr(), so the context is named by hand to share SettingsPanel's
    // translations.
    return QCoreApplication::translate("SettingsPanel", "%1 %").arg(value);
}
} // namespace

QLabel *PlaceSettingsHint(QWidget *aboutPanel)
{
    QLabel *hint =
        note(aboutPanel, {300, 390, 190, 40}, 9,
             QCoreApplication::translate("SettingsPanel", "Клавиши, громкость, экран:\nF1 в меню"));
    hint->setObjectName(QStringLiteral("lbSettingsHint"));
    vcl::SetFontColorOf(*hint, QPalette::WindowText, kNavy);
    return hint;
}

SettingsPanel::SettingsPanel(QWidget *parent) : TPanel(parent)
{
    setObjectName(QStringLiteral("pnSettings"));
    lookLikeTheGamesPanels(*this, {128, 112, 497, 369});
    auto *group = new TGroupBox(this);
    group->setGeometry(8, 8, 481, 305);
    group->setTitle(tr("Настройки"));

    label(group, {16, 36}, tr("Громкость звуков"), kRed);
    EffectsVolume = volumeSlider(group, {196, 38, 200, 22}, "slEffectsVolume");
    effectsPercent_ = label(group, {404, 36}, percent(100), kRed);
    label(group, {16, 70}, tr("Громкость музыки"), kNavy);
    MusicVolume = volumeSlider(group, {196, 72, 200, 22}, "slMusicVolume");
    musicPercent_ = label(group, {404, 70}, percent(100), kNavy);
    connect(EffectsVolume, &QSlider::valueChanged, this,
            [this](int v) { effectsPercent_->SetCaption(percent(v)); });
    connect(MusicVolume, &QSlider::valueChanged, this,
            [this](int v) { musicPercent_->SetCaption(percent(v)); });

    FullScreen = checkBox(group, {16, 108, 440, 24}, tr("Во весь экран (F11)"), "cbFullScreen");
    PauseKey = checkBox(group, {16, 138, 440, 24}, tr("Пауза по клавише P"), "cbPauseKey");
    PauseOnFocusLoss = checkBox(group, {16, 168, 440, 24}, tr("Пауза, когда окно теряет фокус"),
                                "cbPauseOnFocusLoss");
    ModernRules = checkBox(group, {16, 198, 440, 24}, tr("Новые правила"), "cbModernRules");
    note(group, {40, 224, 430, 76}, 10,
         tr("Каждый матч из меню — с 0 : 0 на чистой арене, «Рестарт» обнуляет "
            "фраги на панели, гул поля смолкает с концом матча, имя синих видно "
            "на чёрном, надпись победителя целиком."));

    Keys = button(this, {8, 324, 121, 33}, tr("КЛАВИШИ"), kNavy);
    Keys->setObjectName(QStringLiteral("bbKeys"));
    Ok = button(this, {368, 324, 121, 33}, tr("ОК"), kRed);
    Ok->setObjectName(QStringLiteral("bbSettingsOk"));
}

KeysPanel::KeysPanel(QWidget *parent, TDXInput &input) : TPanel(parent), input_(input)
{
    setObjectName(QStringLiteral("pnKeys"));
    lookLikeTheGamesPanels(*this, {46, 60, 700, 493});
    auto *group = new TGroupBox(this);
    group->setGeometry(8, 8, 684, 430);
    group->setTitle(tr("Клавиши"));

    // Red's actions are 0 to 4 and blue's 5 to 9, so kKeyActions must keep that order: captions
    // and sides are looked up by this number. Action 7, for example, is side 1, row 2, and its row
    // stands at left 352, y 144.
    for (int side = 0; side < 2; ++side) {
        const int left = 16 + side * 336;
        const QColor colour = side == 0 ? kRed : kNavy;
        TLabel *title = label(group, {left, 30}, side == 0 ? tr("Красные") : tr("Синие"), colour);
        title->setFont([&] {
            QFont f = title->font();
            f.setBold(true);
            return f;
        }());
        label(group, {left + 150, 30}, tr("Клавиша"), kMaroon);
        label(group, {left + 248, 30}, tr("Джойстик"), kMaroon);
        for (int row = 0; row < 5; ++row) {
            const int action = side * 5 + row;
            const int y = 64 + row * 40;
            label(group, {left, y + 3},
                  QCoreApplication::translate("KeyBindings", kKeyActions[size_t(action)].caption));
            KeyButtons[size_t(action)] = button(group, {left + 146, y, 96, 30}, QString(), colour);
            JoystickButtons[size_t(action)] =
                button(group, {left + 246, y, 76, 30}, QString(), colour);
            KeyButtons[size_t(action)]->setObjectName(QStringLiteral("bbKey%1").arg(action));
            connect(KeyButtons[size_t(action)], &QPushButton::clicked, this,
                    [this, action] { startCapture(action, false); });
            connect(JoystickButtons[size_t(action)], &QPushButton::clicked, this,
                    [this, action] { startCapture(action, true); });
        }
    }
    SecondJoystick = checkBox(group, {16, 272, 640, 24}, tr("Второй джойстик играет за синих"),
                              "cbSecondJoystick");
    connect(SecondJoystick, &QCheckBox::toggled, this, [this](bool on) {
        bindings_.useSecondJoystick = on;
        show();
    });
    Hint = note(group, {16, 304, 650, 118}, 11);

    BlueWithoutKeypad = button(this, {8, 448, 260, 33}, tr("Синие без цифр. блока"), kNavy);
    BlueWithoutKeypad->setObjectName(QStringLiteral("bbBlueWithoutKeypad"));
    Defaults = button(this, {276, 448, 130, 33}, tr("Как было"), kNavy);
    Cancel = button(this, {452, 448, 112, 33}, tr("ОТМЕНА"), kNavy);
    Ok = button(this, {572, 448, 112, 33}, tr("ОК"), kRed);
    Ok->setObjectName(QStringLiteral("bbKeysOk"));
    connect(BlueWithoutKeypad, &QPushButton::clicked, this, [this] {
        // The :: reaches the free function, which the button member of the same name hides here.
        // Only the keys change; the joystick inputs stay.
        bindings_.keys = ::BlueWithoutKeypad(bindings_.keys);
        show();
    });
    connect(Defaults, &QPushButton::clicked, this, [this] {
        bindings_ = DefaultBindings();
        SecondJoystick->SetChecked(false);
        show();
    });
    connect(Ok, &QPushButton::clicked, this, [this] {
        // The capture ends first, so the callback runs with the event filter gone. The panel does
        // not hide itself.
        stopCapture(QString());
        if (OnConfirmed)
            OnConfirmed();
    });
    connect(Cancel, &QPushButton::clicked, this, [this] {
        stopCapture(QString());
        if (OnCancelled)
            OnCancelled();
    });
    joystickPoll_.setInterval(kJoystickPollMs);
    connect(&joystickPoll_, &QTimer::timeout, this, &KeysPanel::pollJoystick);
}

KeysPanel::~KeysPanel()
{
    qApp->removeEventFilter(this);
}

void KeysPanel::Open(const ControlBindings &bindings, bool pauseKeyUsed)
{
    bindings_ = bindings;
    pauseKeyUsed_ = pauseKeyUsed;
    SecondJoystick->SetChecked(bindings.useSecondJoystick);
    stopCapture(QString());
    // Qualified because the panel's own show() only refreshes the button texts and does not make
    // it visible.
    TPanel::show();
    raise();
    Ok->setFocus(Qt::OtherFocusReason);
}

// Red always uses the first joystick; blue uses the second only while the box is ticked, else it
// shares the first one's set. The result is a reference into bindings_, so pollJoystick() binds
// through it.
TJoystickAssigns &KeysPanel::joystickOf(int action)
{
    const bool blueOnSecond = !kKeyActions[size_t(action)].red && bindings_.useSecondJoystick;
    return blueOnSecond ? bindings_.secondJoystick : bindings_.joystick;
}

void KeysPanel::show()
{
    for (size_t action = 0; action < kKeyActions.size(); ++action) {
        const int state = kKeyActions[action].state;
        KeyButtons[action]->setText(KeysOfState(bindings_.keys, state));
        JoystickButtons[action]->setText(JoystickInputName(joystickOf(int(action))[size_t(state)]));
    }
}

void KeysPanel::startCapture(int action, bool joystick)
{
    // Ends any earlier capture first: this puts back the text of a button left at "…" and resets
    // the capture fields, so they have to be set after it.
    stopCapture(QString());
    capturingAction_ = action;
    capturingState_ = kKeyActions[size_t(action)].state;
    capturingJoystick_ = joystick;
    const QString what =
        QCoreApplication::translate("KeyBindings", kKeyActions[size_t(action)].caption);
    const QString side = kKeyActions[size_t(action)].red ? tr("красных") : tr("синих");
    if (joystick) {
        // Both start anew for each capture, as pollJoystick() counts from here and first waits for
        // a stick at rest.
        joystickAtRest_ = false;
        joystickPolls_ = 0;
        TJoystick &device = !kKeyActions[size_t(action)].red && bindings_.useSecondJoystick
                                ? input_.SecondJoystick
                                : input_.Joystick;
        if (!device.IsOpen())
            device.Open();
        JoystickButtons[size_t(action)]->setText(QStringLiteral("…"));
        Hint->setText(tr("«%1» %2: нажмите кнопку джойстика или отклоните ручку. "
                         "Escape — отмена.")
                          .arg(what, side));
        joystickPoll_.start();
    } else {
        KeyButtons[size_t(action)]->setText(QStringLiteral("…"));
        Hint->setText(tr("«%1» %2: нажмите новую клавишу. Escape — отмена.").arg(what, side));
    }
    // Set on the application, so keys are caught whichever widget has the focus.
    qApp->installEventFilter(this);
}

// Ends a capture, and can be called when none runs. Callers bind first: show() then writes the
// buttons from bindings_, replacing "…" with the new or the unchanged input. An empty hint brings
// back the standing instructions.
void KeysPanel::stopCapture(const QString &hint)
{
    qApp->removeEventFilter(this);
    joystickPoll_.stop();
    capturingState_ = -1;
    capturingAction_ = -1;
    show();
    Hint->setText(
        hint.isEmpty()
            ? tr("Нажмите на клавишу действия, затем новую клавишу. Клавиша служит одному "
                 "действию; Escape, F11 и P (когда он ставит паузу) не занять. Эти клавиши "
                 "открываются клавишей F1 в меню.")
            : hint);
}

void KeysPanel::CaptureKey(int action)
{
    startCapture(action, false);
}

// Takes a key for the action being captured; ignored when there is none and during a joystick
// capture. A refused key also ends the capture, with BindKey()'s reason as the hint, so the player
// must click the action again.
void KeysPanel::PressKey(int virtualKey)
{
    if (!Capturing() || capturingJoystick_)
        return;
    if (virtualKey == vk::Escape) {
        stopCapture(QString());
        return;
    }
    QString why;
    if (!BindKey(bindings_.keys, capturingState_, virtualKey, pauseKeyUsed_, &why)) {
        stopCapture(why);
        return;
    }
    stopCapture(QString());
}

bool KeysPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (!Capturing() ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return TPanel::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key as an ordinary press instead of firing a
        // shortcut, so it comes through this filter next.
        key->accept();
        return true;
    }
    // Swallowed, so a key still held from before the capture is not taken as the answer.
    if (key->isAutoRepeat())
        return true;
    if (capturingJoystick_) {
        if (key->key() == Qt::Key_Escape)
            stopCapture(QString());
        return true;
    }
    // Letters by their place on the keyboard, as the game reads them in play.
    int virtualKey = VirtualKeyOfLetterPosition(key->nativeScanCode());
    // With no letter found for the scan code, the Qt key decides, and the keypad flag tells keypad
    // digits from the top row.
    if (virtualKey == 0)
        virtualKey = VirtualKeyOfQtKey(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
    PressKey(virtualKey);
    return true;
}

void KeysPanel::pollJoystick()
{
    if (!Capturing() || !capturingJoystick_) {
        joystickPoll_.stop();
        return;
    }
    // The same test as in joystickOf(), so the device read and the set bound belong together.
    const bool second = !kKeyActions[size_t(capturingAction_)].red && bindings_.useSecondJoystick;
    TJoystick &device = second ? input_.SecondJoystick : input_.Joystick;
    const std::optional<JoystickInput> active = FirstActiveInput(device.Read());
    // The count runs from the start of the capture and covers the wait for rest too, so a stick
    // held all along also gives up, on poll 251.
    if (++joystickPolls_ > kJoystickWaitPolls) {
        stopCapture(tr("Джойстик молчит: ничего не изменено."));
        return;
    }
    // What is held when the wait begins is not the answer: wait for rest first.
    if (!joystickAtRest_) {
        // The poll that finds the stick at rest only notes it; binding can happen from the next
        // one on.
        joystickAtRest_ = !active;
        return;
    }
    if (!active)
        return;
    BindJoystick(joystickOf(capturingAction_), capturingState_, *active);
    stopCapture(QString());
}
