#include "desktop/X11KeyReader.h"

#include "desktop/VirtualKeys.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <poll.h>
#include <string_view>
#include <vector>

// Xlib last: its macros (KeyPress, None, Bool ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace
{
// Xlib ends the process when any connection breaks, unless the process-wide
// handler returns and the connection's exit handler returns too. Our own
// connections are listed here and survive; every other one (Qt's, if it has one)
// keeps the handler that was there before.
std::vector<Display *> &OwnConnections()
{
    static std::vector<Display *> connections;
    return connections;
}

XIOErrorHandler previousIOErrorHandler = nullptr;

int OnIOError(Display *display)
{
    const auto &own = OwnConnections();
    if (std::find(own.begin(), own.end(), display) != own.end())
        return 0; // the reader notices through its exit handler
    if (previousIOErrorHandler)
        return previousIOErrorHandler(display);
    return 0;
}

void OnConnectionLost(Display *, void *reader)
{
    static_cast<TX11KeyReader *>(reader)->ConnectionLost();
}

void InstallIOErrorHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousIOErrorHandler = XSetIOErrorHandler(OnIOError);
}
} // namespace

TX11KeyReader::TX11KeyReader(QByteArray displayName, bool keyEvents)
    : displayName_(std::move(displayName)), keyEventsWanted_(keyEvents)
{
}

TX11KeyReader::~TX11KeyReader()
{
    Close();
}

bool TX11KeyReader::Open()
{
    Close();
    InstallIOErrorHandler();
    display_ = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!display_)
        return false;
    OwnConnections().push_back(display_);
    XSetIOErrorExitHandler(display_, OnConnectionLost, this);
    // Xlib speaks XKB to the server, which then tells of mapping changes only
    // to those who ask.
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &eventBase, &errorBase, &major, &minor)) {
        const unsigned int changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, changes, changes);
    }
    ReadKeyboardMapping();
    if (keyEventsWanted_)
        FollowKeyEvents();
    CloseIfLost();
    if (IsOpen())
        WatchConnection();
    return IsOpen();
}

// Where the thread has an event loop, the loop's own wait looks at the connection
// too and the events are taken as they arrive, so that a read at each frame need
// not ask the socket (a system call that costs microseconds on every frame).
void TX11KeyReader::WatchConnection()
{
    if (!QCoreApplication::instance())
        return;
    watch_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, [this] {
        TakeQueuedAndArrivedEvents();
        if (lost_ && watch_)
            watch_->setEnabled(false); // the broken socket stays readable: read on the next read
    });
}

void TX11KeyReader::Close()
{
    if (!display_)
        return;
    watch_.reset();
    XCloseDisplay(display_);
    auto &own = OwnConnections();
    own.erase(std::remove(own.begin(), own.end(), display_), own.end());
    display_ = nullptr;
    lost_ = false;
    xinputOpcode_ = -1;
}

void TX11KeyReader::CloseIfLost()
{
    if (lost_)
        Close();
}

void TX11KeyReader::Acquire()
{
    if (!IsOpen())
        Open();
}

namespace
{
// Whether the server numbers its keys as the kernel does (evdev code + 8), so that
// a key's number tells its place on the keyboard.
bool KeycodesAreEvdev(Display *display)
{
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return false;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return false;
    keyboard->dpy = display;
    keyboard->device_spec = XkbUseCoreKbd;
    bool evdev = false;
    if (XkbGetNames(display, XkbKeycodesNameMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keycodes) {
        if (char *name = XGetAtomName(display, keyboard->names->keycodes)) {
            evdev = std::string_view(name).substr(0, 5) == "evdev";
            XFree(name);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return evdev;
}
} // namespace

// Each key is known by its unshifted keysym (so a keypad key gives its digit
// whatever the Num Lock state) or, when the game has no virtual key for that, by
// the next of its keysyms that has one: the Latin letter of a key whose first
// group is Cyrillic, the digit of a French top-row key. A letter key none of whose
// keysyms the game knows (a layout with Cyrillic letters only) is known by its
// place on the keyboard, as the window's own key events are.
void TX11KeyReader::ReadKeyboardMapping()
{
    virtualKeyOfKeycode_.fill(0);
    int minKeycode = 0, maxKeycode = 0, keysymsPerKeycode = 0;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    minKeycode = std::max(minKeycode, 0);
    maxKeycode = std::min(maxKeycode, 255);
    if (maxKeycode < minKeycode)
        return;
    KeySym *keysyms = XGetKeyboardMapping(display_, KeyCode(minKeycode),
                                          maxKeycode - minKeycode + 1, &keysymsPerKeycode);
    if (!keysyms)
        return;
    const bool evdev = KeycodesAreEvdev(display_);
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const KeySym *ofKey = keysyms + std::size_t(keycode - minKeycode) * keysymsPerKeycode;
        int virtualKey = 0;
        for (int index = 0; index < keysymsPerKeycode && !virtualKey; ++index)
            virtualKey = VirtualKeyOfKeysym(std::uint32_t(ofKey[index]));
        if (!virtualKey && evdev)
            virtualKey = VirtualKeyOfLetterPosition(std::uint32_t(keycode));
        virtualKeyOfKeycode_[std::size_t(keycode)] = std::uint8_t(virtualKey);
    }
    XFree(keysyms);
}

// Asks for the server's raw key events (XInput 2.1 and later send them to every
// client that asks, whoever has the focus or a grab), so that a read costs no
// round trip to the server: the keys down are kept from the events. Without them
// every read asks the server for its keymap.
void TX11KeyReader::FollowKeyEvents()
{
    int opcode = 0, eventBase = 0, errorBase = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &eventBase, &errorBase))
        return;
    int major = 2, minor = 1;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 1))
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // The keys down from now on. An event queued before this answer only repeats
    // what the answer holds, and every later change comes as an event.
    XQueryKeymap(display_, reinterpret_cast<char *>(keysDown_.data()));
    if (!lost_)
        xinputOpcode_ = opcode;
}

// Nobody else reads this connection's events: raw key events when they are
// followed, and otherwise only news of a changed keyboard mapping.
void TX11KeyReader::TakeEvents()
{
    // Most frames nothing has come: a look at Xlib's queue (read without Xlib's
    // lock: only this thread uses the connection) and, unless the running event
    // loop watches the socket and has taken what arrived, at the socket.
    if (XQLength(display_) == 0) {
        if (watch_ && watch_->isEnabled() && QThread::currentThread()->loopLevel() > 0)
            return;
        pollfd socket{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&socket, 1, 0) == 0)
            return;
    }
    TakeQueuedAndArrivedEvents();
}

void TX11KeyReader::TakeQueuedAndArrivedEvents()
{
    bool mappingChanged = false;
    while (!lost_ && XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!TakeKeyEvent(event))
            mappingChanged = true;
    }
    if (mappingChanged && !lost_)
        ReadKeyboardMapping();
}

bool TX11KeyReader::TakeKeyEvent(XEvent &event)
{
    XGenericEventCookie &cookie = event.xcookie;
    if (xinputOpcode_ < 0 || cookie.type != GenericEvent || cookie.extension != xinputOpcode_)
        return false;
    if (XGetEventData(display_, &cookie)) {
        const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
        const bool pressed = cookie.evtype == XI_RawKeyPress;
        if ((pressed || cookie.evtype == XI_RawKeyRelease) && raw->detail >= 0 &&
            raw->detail < 256) {
            const auto bit = std::uint8_t(1u << (raw->detail % 8));
            std::uint8_t &byte = keysDown_[std::size_t(raw->detail / 8)];
            byte = pressed ? std::uint8_t(byte | bit) : std::uint8_t(byte & ~bit);
        }
        XFreeEventData(display_, &cookie);
    }
    return true;
}

bool TX11KeyReader::ReadKeymap(char (&keymap)[32])
{
    TakeEvents();
    if (!lost_ && FollowsKeyEvents())
        std::copy(keysDown_.begin(), keysDown_.end(), keymap);
    else if (!lost_)
        XQueryKeymap(display_, keymap);
    if (!lost_)
        return true;
    Close();
    return false;
}

TVirtualKeys TX11KeyReader::KeysDown()
{
    TVirtualKeys keys;
    char keymap[32] = {};
    // A read that fails takes hold of the server again and reads once more; if
    // that fails too, no key is down this time.
    bool read = display_ && ReadKeymap(keymap);
    if (!read && Open())
        read = ReadKeymap(keymap);
    if (!read)
        return keys;
    for (int keycode = 0; keycode < 256; ++keycode)
        if (keymap[keycode / 8] & (1 << (keycode % 8)))
            MarkKeyDown(keys, virtualKeyOfKeycode_[std::size_t(keycode)]);
    return keys;
}
