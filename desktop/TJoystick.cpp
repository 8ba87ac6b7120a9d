#include "desktop/TJoystick.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int GameAxisRange = 1000;
constexpr int SdlAxisEnd = 32767;
constexpr int ButtonCount = 32;
constexpr int AxisX = 0, AxisY = 1; // the Z axis and the hats give no state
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

TJoystick::~TJoystick()
{
    Close();
    // Only our share of SDL: the sound device uses SDL too, so never SDL_Quit.
    if (sdlStarted_)
        SDL_QuitSubSystem(SdlSubsystems);
}

void TJoystick::Open()
{
    if (!sdlStarted_) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        sdlStarted_ = SDL_InitSubSystem(SdlSubsystems) == 0;
        if (!sdlStarted_)
            return;
        // Nobody takes SDL's events: read the controller by polling instead.
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
    }
    OpenController();
}

void TJoystick::OpenController()
{
    Close();
    if (sdlStarted_ && ID < SDL_NumJoysticks())
        joystick_ = SDL_JoystickOpen(ID);
}

void TJoystick::Close()
{
    if (joystick_)
        SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
}

void TJoystick::Acquire()
{
    if (!sdlStarted_)
        return;
    SDL_JoystickUpdate(); // also notices controllers attached or removed
    if (!joystick_ || !SDL_JoystickGetAttached(joystick_))
        OpenController();
}

TDXInputStates TJoystick::ReadStates()
{
    TDXInputStates states;
    if (!sdlStarted_)
        return states;
    if (!joystick_) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextRescan_)
            return states;
        nextRescan_ = now + std::chrono::milliseconds(RescanIntervalMs);
        Acquire();
        if (!joystick_)
            return states;
    }
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) {
        Close(); // pulled out: reads nothing until one is attached again
        return states;
    }
    const int axes = SDL_JoystickNumAxes(joystick_);
    const int x = axes > AxisX ? ScaleJoystickAxis(SDL_JoystickGetAxis(joystick_, AxisX)) : 0;
    const int y = axes > AxisY ? ScaleJoystickAxis(SDL_JoystickGetAxis(joystick_, AxisY)) : 0;
    states[isLeft] = x < 0;
    states[isRight] = x > 0;
    states[isUp] = y < 0;
    states[isDown] = y > 0;
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), ButtonCount);
    for (int button = 0; button < buttons; ++button)
        states[std::size_t(isButton1 + button)] = SDL_JoystickGetButton(joystick_, button) != 0;
    return states;
}
