#pragma once
// Reads the physical keyboard from the X server's keymap, on a connection of its
// own, so keys count also while another window has the focus.
#include "platform/InputDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>

struct _XDisplay;

class TX11KeyReader : public TKeyReader
{
  public:
    // An empty display name means the one in $DISPLAY.
    explicit TX11KeyReader(QByteArray displayName = {});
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

  private:
    void ReadKeyboardMapping();
    bool ReadKeymap(char (&keymap)[32]);
    void FollowMappingChanges();
    void CloseIfLost();
    void Close();

    QByteArray displayName_;
    _XDisplay *display_ = nullptr;
    bool lost_ = false;
    std::array<std::uint8_t, 256> virtualKeyOfKeycode_{}; // 0: no virtual key
};
