/*
 * Keeps a map of the keys held down in one window, fed by an application-wide event filter, and
 * builds a set of virtual keys from it on request. Presses add an entry and releases remove it;
 * losing the window's activation empties the map.
 */
#include "desktop/WindowKeyReader.h"

#include "desktop/VirtualKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

TWindowKeyReader::TWindowKeyReader(QWidget *window)
    : window_(window),
      keysymsInEvents_(QGuiApplication::platformName() == QLatin1String("xcb") ||
                       QGuiApplication::platformName().startsWith(QLatin1String("wayland"))),
      evdevKeycodes_(keysymsInEvents_)
{
    // Key events go to the focused control, not to the window, so the filter
    // watches the whole application and keeps those inside the window.
    qApp->installEventFilter(this);
}

TVirtualKeys TWindowKeyReader::KeysDown()
{
    TVirtualKeys keys;
    // Two physical keys may share a virtual key, as both Enter keys do; it stays down until both
    // are released.
    for (const auto &[physicalKey, virtualKey] : held_)
        MarkKeyDown(keys, virtualKey);
    return keys;
}

bool TWindowKeyReader::InWindow(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && window_ && widget->window() == window_;
}

bool TWindowKeyReader::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (InWindow(watched))
            KeyChanged(*static_cast<QKeyEvent *>(event), event->type() == QEvent::KeyPress);
        break;
    case QEvent::WindowDeactivate:
        if (watched == window_)
            held_.clear(); // its key releases will go elsewhere
        break;
    default:
        break;
    }
    // The controls still get their keys. An event passed on to a parent widget comes through here
    // again, which changes nothing.
    return false;
}

void TWindowKeyReader::KeyChanged(const QKeyEvent &event, bool down)
{
    if (!down && event.isAutoRepeat())
        return; // the key is still held
    int virtualKey = 0;
    if (keysymsInEvents_)
        virtualKey = VirtualKeyOfKeysym(event.nativeVirtualKey());
    if (!virtualKey)
        virtualKey = VirtualKeyOfQtKey(event.key(), event.modifiers() & Qt::KeypadModifier);
    // For a letter of a non-Latin layout that neither lookup above knows.
    if (!virtualKey && evdevKeycodes_)
        virtualKey = VirtualKeyOfLetterPosition(event.nativeScanCode());
    // The scan code stays the same when Shift or the layout changes between press and release, so
    // the release finds its entry. Without one, bit 32 keeps the substitute apart from real codes:
    // Space gives 0x100000020.
    const std::uint64_t physicalKey = event.nativeScanCode()
                                          ? event.nativeScanCode()
                                          : (std::uint64_t(1) << 32) | unsigned(virtualKey);
    if (!down)
        held_.erase(physicalKey);
    else if (virtualKey)
        held_[physicalKey] = virtualKey;
}
