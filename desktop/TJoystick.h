#pragma once
// The joystick device: the first game controller through SDL's joystick API,
// polled at each read (no SDL event loop, no SDL video). Its X and Y axes give
// up, down, left and right; its buttons 1..32 give buttons 1..32.
#include "platform/InputDevice.h"

#include <chrono>

struct _SDL_Joystick;

// An SDL axis reading (-32768..32767) on the game's scale of -1000..1000, with a
// dead zone of half the way from centre to end: 0 up to half-way, then growing
// to ±1000 at the end.
int ScaleJoystickAxis(int sdlValue);

class TJoystick : public TInputDevice
{
  public:
    TJoystick() = default;
    ~TJoystick() override;
    TJoystick(const TJoystick &) = delete;
    TJoystick &operator=(const TJoystick &) = delete;

    int ID = 0;                  // which attached controller: 0 is the first
    int RescanIntervalMs = 1000; // how often a read looks for a newly attached controller

    // Starts SDL's joystick support and opens the controller if one is attached.
    // Without either the device simply reads nothing.
    void Open();
    bool IsOpen() const { return joystick_ != nullptr; }
    // Opens a controller attached since, or the next one after the current one went.
    void Acquire() override;
    TDXInputStates ReadStates() override;

  private:
    void OpenController();
    void Close();

    bool sdlStarted_ = false;
    _SDL_Joystick *joystick_ = nullptr;
    std::chrono::steady_clock::time_point nextRescan_{};
};
