#pragma once
// A real main window, with scripted input in place of the keyboard and joystick,
// a recorder in place of the error box, and a log of the sounds played.
#include "core/Fighters.h"
#include "core/MatchState.h"
#include "platform/InputDevice.h"
#include "shell/TfmMain.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

using ScriptedInput = ScriptedInputDevice;

class GameFixture : public testing::Test, public TfmMain::Observer
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Types the settings and confirms them with "ОК".
    void startMatch(const QString &fragLimit = QStringLiteral("15"), bool red = true,
                    bool blue = true);
    // One frame with these input states held.
    void frame(std::initializer_list<int> states = {}, int lagCount = 10);
    void frames(int count, std::initializer_list<int> states = {}, int lagCount = 10);
    // Clicks a button as the player would (through the window's wiring).
    void click(QWidget *button);
    void pressKey(int qtKey);

    // The sprites of one class, in the order they were made.
    std::vector<TSprite *> sprites(const char *className) const;
    template <class T> T *only(const char *className) const
    {
        auto found = sprites(className);
        EXPECT_EQ(found.size(), 1u) << className;
        return found.empty() ? nullptr : static_cast<T *>(found.front());
    }

    void SoundPlayed(const QString &name, bool heard) override;
    // The match's state, which a test may also set up by hand.
    MatchState &state() { return form->Match.EditState(); }

    std::unique_ptr<TfmMain> form;
    std::unique_ptr<ScriptedInput> input;
    std::vector<QString> errors;
    std::vector<QString> soundsPlayed;
};
