#pragma once
// Reads the physical keyboard from the X server, on a connection of its own, so
// keys count also while another window has the focus: from the server's raw key
// events where it sends them, else from its keymap at every read.
#include "platform/InputDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

class QSocketNotifier;

struct _XDisplay;
union _XEvent;

class TX11KeyReader : public TKeyReader
{
  public:
    // An empty display name means the one in $DISPLAY. Without keyEvents the keymap
    // is asked for at every read even where raw key events could be had.
    explicit TX11KeyReader(QByteArray displayName = {}, bool keyEvents = true);
    ~TX11KeyReader() override;
    TX11KeyReader(const TX11KeyReader &) = delete;
    TX11KeyReader &operator=(const TX11KeyReader &) = delete;

    // Connects to the X server; false when there is none to reach.
    bool Open();
    bool IsOpen() const { return display_ != nullptr; }
    TVirtualKeys KeysDown() override;
    // Connects again when the connection was lost.
    void Acquire() override;

    // Called by the connection's error handler when the server goes away.
    void ConnectionLost() { lost_ = true; }
    // Whether the keys come from the server's raw key events (no round trip a read).
    bool FollowsKeyEvents() const { return xinputOpcode_ >= 0; }

  private:
    void ReadKeyboardMapping();
    bool ReadKeymap(char (&keymap)[32]);
    void FollowKeyEvents();
    void TakeEvents();
    void TakeQueuedAndArrivedEvents();
    void WatchConnection();
    bool TakeKeyEvent(union _XEvent &event);
    void CloseIfLost();
    void Close();

    QByteArray displayName_;
    bool keyEventsWanted_ = true;
    _XDisplay *display_ = nullptr;
    bool lost_ = false;
    std::array<std::uint8_t, 256> virtualKeyOfKeycode_{}; // 0: no virtual key
    int xinputOpcode_ = -1; // the input extension's, while its raw key events are followed
    std::array<std::uint8_t, 32> keysDown_{}; // by keycode, one bit each, as the events tell
    // The event loop's watch on the connection: it takes the events as they come.
    std::unique_ptr<QSocketNotifier> watch_;
};
