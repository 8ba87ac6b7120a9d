#include "desktop/TDXInput.h"

#include "desktop/MediaLibraries.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace
{
// Re-acquires the devices whenever the window becomes the active one.
class TActivationWatch : public QObject
{
  public:
    TActivationWatch(QWidget *window, TDXInput &input) : window_(window), input_(input)
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::WindowActivate)
            input_.Acquire();
        return false;
    }

  private:
    QWidget *window_;
    TDXInput &input_;
};
} // namespace

TDXInput::TDXInput()
{
    SecondJoystick.ID = 1;
    SecondJoystick.Assigns = {};
    SecondJoystick.UseControllerMapping = true;
    RestoreDevices();
}

TDXInput::~TDXInput() = default;

void TDXInput::SetUp(QWidget *window)
{
    Keyboard.Open(window);
    activationWatch_ = std::make_unique<TActivationWatch>(window, *this);
    Update();
    // The keyboard's connection to the X server and SDL's joystick set-up take
    // milliseconds: they are made once the event loop has shown the window, and
    // their states join from the next update.
    // The joystick needs SDL, which a start may load only once the window is painted.
    QTimer::singleShot(0, window, [this, window] {
        Keyboard.OpenServerKeys(window);
        MediaLibraries::WhenLoaded(window, [this] {
            Joystick.Open();
            if (secondJoystick_)
                SecondJoystick.Open();
        });
    });
}

void TDXInput::Acquire()
{
    for (TInputDevice *device : devices_)
        device->Acquire();
}

void TDXInput::Update()
{
    TDXInputStates currentUnion;
    for (TInputDevice *device : devices_) {
        const TDXInputStates states = device->ReadStates();
        if (device->BindInputStates)
            currentUnion |= states;
    }
    // Only the changes since the previous union touch the states.
    States |= currentUnion & ~previousUnion_;
    States &= ~(previousUnion_ & ~currentUnion);
    previousUnion_ = currentUnion;
}

void TDXInput::UseSecondJoystick(bool on)
{
    if (on && !secondJoystick_ && Joystick.Started())
        SecondJoystick.Open();
    secondJoystick_ = on;
    if (!replaced_)
        RestoreDevices();
}

void TDXInput::ReplaceDevices(std::vector<TInputDevice *> devices)
{
    devices_ = std::move(devices);
    replaced_ = true;
}

void TDXInput::RestoreDevices()
{
    replaced_ = false;
    devices_ = {&Joystick, &Keyboard};
    if (secondJoystick_)
        devices_.insert(devices_.begin() + 1, &SecondJoystick);
}
