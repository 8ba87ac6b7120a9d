/*
 * Three name lists drive everything here: each applies a macro X to its names in turn. This header
 * expands them into extern pointers, and MediaLibraries.cpp expands the same lists twice more, to
 * define the pointers as null and to look each one up by its name. Adding a function to a list is
 * therefore enough to declare, define and load it. The lists are also the load's requirements: one
 * name that cannot be found makes Require answer false for the rest of the run, for all three
 * libraries together.
 */
#pragma once
// The functions of SDL, SDL_mixer and FluidSynth that the desktop library calls,
// as pointers that MediaLibraries::Require fills in: every call goes through
// media::NAME, after a Require (directly, or through the device whose set-up made
// one). Only desktop's own sources include this header.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fluidsynth.h>

// Each entry must be a real function that the library exports, because its address gives the
// pointer's type and its spelling is the text passed to dlsym; a function-like macro has neither.
// With KRUG_TAKE_SDL as X, the first entry becomes take(sdl, "SDL_Delay", media::SDL_Delay,
// problem). Keep the backslash on every line but the last, and put no // comment inside a list:
// the continued line would make the rest of the list part of it.
#define KRUG_SDL_FUNCTIONS(X)                                                                      \
    X(SDL_Delay)                                                                                   \
    X(SDL_GameControllerClose)                                                                     \
    X(SDL_GameControllerEventState)                                                                \
    X(SDL_GameControllerGetAxis)                                                                   \
    X(SDL_GameControllerGetButton)                                                                 \
    X(SDL_GameControllerGetJoystick)                                                               \
    X(SDL_GameControllerOpen)                                                                      \
    X(SDL_GetError)                                                                                \
    X(SDL_GetTicks64)                                                                              \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_IsGameController)                                                                        \
    X(SDL_JoystickClose)                                                                           \
    X(SDL_JoystickEventState)                                                                      \
    X(SDL_JoystickGetAttached)                                                                     \
    X(SDL_JoystickGetAxis)                                                                         \
    X(SDL_JoystickGetButton)                                                                       \
    X(SDL_JoystickNumAxes)                                                                         \
    X(SDL_JoystickNumButtons)                                                                      \
    X(SDL_JoystickOpen)                                                                            \
    X(SDL_JoystickUpdate)                                                                          \
    X(SDL_NumJoysticks)                                                                            \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_RWFromConstMem)                                                                          \
    X(SDL_SetHint)

// Looked up in the mixer's own handle, which load() opens only once SDL's is open.
#define KRUG_MIXER_FUNCTIONS(X)                                                                    \
    X(Mix_AllocateChannels)                                                                        \
    X(Mix_CloseAudio)                                                                              \
    X(Mix_GetMusicHookData)                                                                        \
    X(Mix_HaltChannel)                                                                             \
    X(Mix_HookMusic)                                                                               \
    X(Mix_LoadWAV_RW)                                                                              \
    X(Mix_MasterVolume)                                                                            \
    X(Mix_OpenAudioDevice)                                                                         \
    X(Mix_PlayChannel)                                                                             \
    X(Mix_Playing)                                                                                 \
    X(Mix_QuerySpec)                                                                               \
    X(Mix_SetPanning)                                                                              \
    X(Mix_SetPostMix)                                                                              \
    X(Mix_Volume)

// Opened last, after the mixer. A player is made on a synth and a synth on its settings, so the
// delete functions are called in the reverse order of the new ones.
#define KRUG_SYNTH_FUNCTIONS(X)                                                                    \
    X(delete_fluid_player)                                                                         \
    X(delete_fluid_settings)                                                                       \
    X(delete_fluid_synth)                                                                          \
    X(fluid_player_add_mem)                                                                        \
    X(fluid_player_get_status)                                                                     \
    X(fluid_player_play)                                                                           \
    X(fluid_player_seek)                                                                           \
    X(fluid_player_set_tick_callback)                                                              \
    X(fluid_set_log_function)                                                                      \
    X(fluid_settings_setnum)                                                                       \
    X(fluid_settings_setstr)                                                                       \
    X(fluid_synth_sfload)                                                                          \
    X(fluid_synth_write_s16)                                                                       \
    X(fluid_version_str)                                                                           \
    X(new_fluid_player)                                                                            \
    X(new_fluid_settings)                                                                          \
    X(new_fluid_synth)

namespace media
{
#define KRUG_MEDIA_POINTER(name) extern decltype(&::name) name;
// No semicolons follow, since the macro brings its own. After a failed load some pointers may be
// set and others null, so go by Require's answer and not by a single pointer. omp_set_num_threads
// stays outside the lists because it is optional: it remains null when the OpenMP runtime is not
// in the process, and Require can still succeed, so test it before calling.
KRUG_SDL_FUNCTIONS(KRUG_MEDIA_POINTER)
KRUG_MIXER_FUNCTIONS(KRUG_MEDIA_POINTER)
KRUG_SYNTH_FUNCTIONS(KRUG_MEDIA_POINTER)
#undef KRUG_MEDIA_POINTER
// The OpenMP runtime's, which the synthesizer brings along.
extern void (*omp_set_num_threads)(int);
} // namespace media
