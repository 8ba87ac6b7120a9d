#include "desktop/TJoystick.h"

#include "desktop/MediaFunctions.h"
#include "desktop/MediaLibraries.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int GameAxisRange = 1000;
constexpr int SdlAxisEnd = 32767;
constexpr int AxisX = 0, AxisY = 1;
constexpr Uint32 SdlSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
} // namespace

int ScaleJoystickAxis(int sdlValue)
{
    const int magnitude = std::min(std::abs(sdlValue), SdlAxisEnd);
    // Twice the distance from centre, less the full way: positive past half-way.
    const int beyondDeadZone = 2 * magnitude - SdlAxisEnd;
    if (beyondDeadZone <= 0)
        return 0;
    // Rounded up, so the smallest push past half-way already gives 1.
    const int scaled = (beyondDeadZone * GameAxisRange + SdlAxisEnd - 1) / SdlAxisEnd;
    return sdlValue < 0 ? -scaled : scaled;
}

TJoystickAssigns DefaultJoystickAssigns()
{
    TJoystickAssigns assigns{};
    assigns[isUp] = {JoystickInput::AxisMinus, AxisY};
    assigns[isDown] = {JoystickInput::AxisPlus, AxisY};
    assigns[isLeft] = {JoystickInput::AxisMinus, AxisX};
    assigns[isRight] = {JoystickInput::AxisPlus, AxisX};
    for (int button = 0; button < JoystickButtonCount; ++button)
        assigns[std::size_t(isButton1 + button)] = {JoystickInput::Button, std::uint8_t(button)};
    return assigns;
}

namespace
{
bool isActive(JoystickInput input, const JoystickReading &reading)
{
    switch (input.kind) {
    case JoystickInput::AxisMinus:
        return input.index < JoystickAxisCount && reading.axes[input.index] < 0;
    case JoystickInput::AxisPlus:
        return input.index < JoystickAxisCount && reading.axes[input.index] > 0;
    case JoystickInput::Button:
        return input.index < JoystickButtonCount && reading.buttons[input.index];
    case JoystickInput::None:
        break;
    }
    return false;
}
} // namespace

TDXInputStates StatesOfJoystick(const TJoystickAssigns &assigns, const JoystickReading &reading)
{
    TDXInputStates states;
    for (int state = 0; state < InputStateCount; ++state)
        states[std::size_t(state)] = isActive(assigns[std::size_t(state)], reading);
    return states;
}

std::optional<JoystickInput> FirstActiveInput(const JoystickReading &reading)
{
    for (int axis = 0; axis < JoystickAxisCount; ++axis)
        if (reading.axes[axis] != 0)
            return JoystickInput{reading.axes[axis] < 0 ? JoystickInput::AxisMinus
                                                        : JoystickInput::AxisPlus,
                                 std::uint8_t(axis)};
    for (int button = 0; button < JoystickButtonCount; ++button)
        if (reading.buttons[button])
            return JoystickInput{JoystickInput::Button, std::uint8_t(button)};
    return std::nullopt;
}

namespace
{
// SDL loads the system's device library when its joysticks start and unloads it
// when the last user quits them. Unloaded in the middle of a run, that library
// leaves thread-local storage behind which the leak checker trips over at the
// process's end; loading it again for the next window gains nothing. So once
// started, SDL's joysticks keep one user of ours until the process ends.
void keepSdlJoysticksForTheRun()
{
    static const bool kept = media::SDL_InitSubSystem(SdlSubsystems) == 0;
    (void)kept;
}
} // namespace

TJoystick::~TJoystick()
{
    Close();
    // Only our share of SDL: the sound device uses SDL too, so never SDL_Quit.
    if (sdlStarted_)
        media::SDL_QuitSubSystem(SdlSubsystems);
}

void TJoystick::Open()
{
    if (!sdlStarted_) {
        if (!MediaLibraries::Require())
            return; // no SDL: no joystick
        media::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        media::SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        sdlStarted_ = media::SDL_InitSubSystem(SdlSubsystems) == 0;
        if (!sdlStarted_)
            return;
        keepSdlJoysticksForTheRun();
        // Nobody takes SDL's events: read the controller by polling instead.
        media::SDL_JoystickEventState(SDL_IGNORE);
        media::SDL_GameControllerEventState(SDL_IGNORE);
    }
    OpenController();
}

void TJoystick::OpenController()
{
    Close();
    if (!sdlStarted_ || ID >= media::SDL_NumJoysticks())
        return;
    if (UseControllerMapping && media::SDL_IsGameController(ID)) {
        controller_ = media::SDL_GameControllerOpen(ID);
        if (controller_) {
            joystick_ = media::SDL_GameControllerGetJoystick(controller_);
            return;
        }
    }
    joystick_ = media::SDL_JoystickOpen(ID);
}

void TJoystick::Close()
{
    if (controller_)
        media::SDL_GameControllerClose(controller_); // and its joystick
    else if (joystick_)
        media::SDL_JoystickClose(joystick_);
    controller_ = nullptr;
    joystick_ = nullptr;
}

void TJoystick::Acquire()
{
    if (!sdlStarted_)
        return;
    media::SDL_JoystickUpdate(); // also notices controllers attached or removed
    if (!joystick_ || !media::SDL_JoystickGetAttached(joystick_))
        OpenController();
}

TDXInputStates TJoystick::ReadStates()
{
    return StatesOfJoystick(Assigns, Read());
}

JoystickReading TJoystick::Read()
{
    JoystickReading reading;
    if (!sdlStarted_)
        return reading;
    if (!joystick_) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextRescan_)
            return reading;
        nextRescan_ = now + std::chrono::milliseconds(RescanIntervalMs);
        Acquire();
        if (!joystick_)
            return reading;
    }
    media::SDL_JoystickUpdate();
    if (!media::SDL_JoystickGetAttached(joystick_)) {
        Close(); // pulled out: reads nothing until one is attached again
        return reading;
    }
    if (controller_) {
        for (int axis = 0; axis < std::min<int>(SDL_CONTROLLER_AXIS_MAX, JoystickAxisCount); ++axis)
            reading.axes[std::size_t(axis)] = ScaleJoystickAxis(
                media::SDL_GameControllerGetAxis(controller_, SDL_GameControllerAxis(axis)));
        for (int button = 0; button < std::min<int>(SDL_CONTROLLER_BUTTON_MAX, JoystickButtonCount);
             ++button)
            reading.buttons[std::size_t(button)] =
                media::SDL_GameControllerGetButton(controller_, SDL_GameControllerButton(button)) !=
                0;
        return reading;
    }
    const int axes = std::min(media::SDL_JoystickNumAxes(joystick_), JoystickAxisCount);
    for (int axis = 0; axis < axes; ++axis)
        reading.axes[std::size_t(axis)] =
            ScaleJoystickAxis(media::SDL_JoystickGetAxis(joystick_, axis));
    const int buttons = std::min(media::SDL_JoystickNumButtons(joystick_), JoystickButtonCount);
    for (int button = 0; button < buttons; ++button)
        reading.buttons[std::size_t(button)] = media::SDL_JoystickGetButton(joystick_, button) != 0;
    return reading;
}
