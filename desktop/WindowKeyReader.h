#pragma once
// The keyboard where the X server's keymap cannot be read (a Wayland session,
// no X server): a key table kept from the window's own key events. Keys then
// count only while the window has the focus, and the table is cleared when the
// window loses it, so that no key stays down.
#include "platform/InputDevice.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>

class QKeyEvent;

class TWindowKeyReader : public QObject, public TKeyReader
{
  public:
    explicit TWindowKeyReader(QWidget *window);
    TVirtualKeys KeysDown() override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool InWindow(QObject *watched) const;
    void KeyChanged(const QKeyEvent &event, bool down);

    QPointer<QWidget> window_;
    bool keysymsInEvents_; // the platform puts X keysyms into the key events
    bool evdevKeycodes_;   // the platform's scan codes are evdev codes plus 8
    // The keys held, each by its physical key (the scan code where the platform
    // gives one), so a release clears what its press set even when Shift or Num
    // Lock changed in between.
    std::map<std::uint64_t, int> held_;
};
