#pragma once
// The joystick device: the first game controller through SDL's joystick API,
// polled at each read (no SDL event loop, no SDL video). Each state is bound to
// one input of the controller; as the game has them, its X and Y axes give up,
// down, left and right and its buttons 1..32 give buttons 1..32.
#include "platform/InputDevice.h"

#include <array>
#include <bitset>
#include <chrono>
#include <optional>

struct _SDL_Joystick;
struct _SDL_GameController;

// An SDL axis reading (-32768..32767) on the game's scale of -1000..1000, with a
// dead zone of half the way from centre to end: 0 up to half-way, then growing
// to ±1000 at the end.
int ScaleJoystickAxis(int sdlValue);

// One input of a controller: an axis pushed one way past the dead zone, or a button.
struct JoystickInput {
    enum Kind : std::uint8_t { None, AxisMinus, AxisPlus, Button } kind = None;
    std::uint8_t index = 0; // the axis or button, from 0
    bool operator==(const JoystickInput &) const = default;
};
using TJoystickAssigns = std::array<JoystickInput, InputStateCount>;

constexpr int JoystickAxisCount = 8; // axes past these give nothing
constexpr int JoystickButtonCount = 32;

// The game's own binding: X and Y to the four directions, button n to button n.
TJoystickAssigns DefaultJoystickAssigns();

// What a controller shows at one moment, on the game's scale.
struct JoystickReading {
    std::array<int, JoystickAxisCount> axes{}; // -1000..1000, 0 inside the dead zone
    std::bitset<JoystickButtonCount> buttons;
};

// The states whose input is active in the reading.
TDXInputStates StatesOfJoystick(const TJoystickAssigns &assigns, const JoystickReading &reading);
// The first input active in the reading (axes before buttons), for binding one.
std::optional<JoystickInput> FirstActiveInput(const JoystickReading &reading);

class TJoystick : public TInputDevice
{
  public:
    TJoystick() = default;
    ~TJoystick() override;
    TJoystick(const TJoystick &) = delete;
    TJoystick &operator=(const TJoystick &) = delete;

    int ID = 0; // which attached controller: 0 is the first
    TJoystickAssigns Assigns = DefaultJoystickAssigns();
    // A pad SDL knows is read through its controller mapping: the left stick's
    // axes first, then the buttons in SDL's order (A, B, X, Y, ...), the same on
    // every known pad. Off, the controller's own axes and buttons, as the game has them.
    bool UseControllerMapping = false;
    int RescanIntervalMs = 1000; // how often a read looks for a newly attached controller

    // Starts SDL's joystick support and opens the controller if one is attached.
    // Without either the device simply reads nothing.
    void Open();
    bool IsOpen() const { return joystick_ != nullptr; }
    bool Started() const { return sdlStarted_; }
    bool ReadsThroughMapping() const { return controller_ != nullptr; }
    // Opens a controller attached since, or the next one after the current one went.
    void Acquire() override;
    TDXInputStates ReadStates() override;
    // The controller as it is now; all at rest without one.
    JoystickReading Read();

  private:
    void OpenController();
    void Close();

    bool sdlStarted_ = false;
    _SDL_Joystick *joystick_ = nullptr;
    _SDL_GameController *controller_ = nullptr; // set when read through the mapping
    std::chrono::steady_clock::time_point nextRescan_{};
};
