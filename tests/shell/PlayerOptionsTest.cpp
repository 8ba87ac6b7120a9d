// The player's options on the real window: the pause, the modern rules as the
// window shows them, settings that survive a new window, and demos that neither
// depend on the saved settings nor lose what they changed.
#include "shell/PlayerOptions.h"
#include "desktop/AudioDevice.h"
#include "desktop/VirtualKeys.h"
#include "shell/DemoRecorder.h"
#include "support/GameFixture.h"
#include "support/GameProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <SDL.h>

namespace
{
// Puts a PlayerOptions on the window GameFixture provides, with its settings in a file of the
// test's own temporary directory. GoogleTest builds a new fixture for each test, so no choice
// reaches the next test through that file.
class PlayerOptionsTest : public GameFixture
{
  protected:
    void SetUp() override
    {
        // The window has to exist first, because the options are built on *form.
        GameFixture::SetUp();
        options = std::make_unique<PlayerOptions>(
            *form, std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("k.conf"))));
    }
    void TearDown() override
    {
        // The options go before the base class ends the window they were given by reference.
        options.reset();
        GameFixture::TearDown();
    }
    // Changes a copy of the current settings and applies the whole of it, so a test can add one
    // choice after another: what an earlier call chose stays unless this change touches it.
    void choose(const std::function<void(GameSettings &)> &change)
    {
        GameSettings s = options->Current();
        change(s);
        options->Apply(s);
    }
    QTemporaryDir dir;
    std::unique_ptr<PlayerOptions> options;
};
} // namespace

TEST_F(PlayerOptionsTest, PTogglesThePauseOfALocalMatchOnlyWhenChosen)
{
    startMatch();
    // Nothing has been chosen yet, so this press checks the default, where P must leave the match
    // running.
    pressKey(Qt::Key_P);
    EXPECT_FALSE(options->Paused()) << "the game's own P does nothing";

    choose([](GameSettings &s) { s.pauseKey = true; });
    pressKey(Qt::Key_P);
    EXPECT_TRUE(form->dxTimer.Paused());
    // Paused and Enabled are separate states of the timer. A pause that cleared Enabled could not
    // be told from a match whose timer was switched off.
    EXPECT_TRUE(form->dxTimer.Enabled()) << "a pause leaves the match's own timer switch";
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("lbPause"))->isVisible());
    pressKey(Qt::Key_P);
    EXPECT_FALSE(form->dxTimer.Paused());

    // Escape ends a pause on its way to the menu; P in the menu pauses nothing.
    pressKey(Qt::Key_P);
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(form->dxTimer.Paused());
    EXPECT_FALSE(form->pnMenu->isHidden());
    // pauseKey is still on here, so it is the menu and not the setting that keeps P from pausing.
    pressKey(Qt::Key_P);
    EXPECT_FALSE(options->Paused());
}

TEST_F(PlayerOptionsTest, LosingTheFocusPausesWhenChosenAndANetMatchNeverPauses)
{
    startMatch();
    // The loss of focus is reported by a direct call, so the test does not depend on a window
    // manager moving the focus.
    options->FocusLost();
    EXPECT_FALSE(options->Paused());
    choose([](GameSettings &s) { s.pauseOnFocusLoss = true; });
    options->FocusLost();
    EXPECT_TRUE(options->Paused());
    // pauseKey is still off at this point: P ends a pause that the focus began even when P may not
    // begin one itself.
    pressKey(Qt::Key_P); // P goes on from a pause whichever way it came
    EXPECT_FALSE(options->Paused());

    // pauseOnFocusLoss stays on from the step above, since choose starts from the current
    // settings; now both ways to pause are chosen.
    choose([](GameSettings &s) { s.pauseKey = true; });
    // A Divert function is what makes this a net match to the options; no connection is needed. It
    // is cleared again at the end of the test.
    form->Divert = [](const QString &, std::uint16_t) { return false; };
    options->FocusLost();
    pressKey(Qt::Key_P);
    EXPECT_FALSE(options->Paused());
    form->Divert = nullptr;
}

TEST_F(PlayerOptionsTest, ModernRulesOnTheWindowStopTheHumAndShowBlueAndTheBannerWhole)
{
    // The box is ticked before the match starts, and the colours are read once the match is on.
    form->pnSettings->ModernRules->SetChecked(true);
    // Started with "0", the match must have its winner panel up within the ten frames that follow.
    startMatch(QStringLiteral("0"));
    EXPECT_EQ(form->lbBlueN->FontColor().rgb(), kReadableBlue);
    EXPECT_EQ(form->lbBlue->FontColor().rgb(), kReadableBlue);
    frames(10);
    ASSERT_TRUE(form->pnWinner->isVisible());
    // The label sits inside other widgets, so its corner is mapped to the window's coordinates
    // before it is compared with the window's edges. QRect::right() is left + width - 1: a banner
    // from 0 that is 792 wide ends at 791.
    const QRect banner(form->lbWinner->mapTo(form.get(), QPoint()), form->lbWinner->size());
    EXPECT_GE(banner.left(), 0) << "the banner starts inside the window";
    EXPECT_LE(banner.right(), form->dxDraw->width());

    TWaveCollectionItem &hum = form->dxWave.Items.Find(QStringLiteral("POLE"));
    // One playing copy is required first; otherwise the zero after the menu button would prove
    // nothing.
    ASSERT_EQ(hum.PlayingCopyCount(), 1);
    click(form->BitBtn3); // Меню
    EXPECT_EQ(hum.PlayingCopyCount(), 0);
    click(form->bbPlay);
    click(form->bbRun);
    EXPECT_EQ(hum.PlayingCopyCount(), 1) << "the next match hums again";

    // The game's own rules: the hum plays on and blue stays navy.
    form->pnSettings->ModernRules->SetChecked(false);
    pressKey(Qt::Key_Escape);
    click(form->bbRun);
    EXPECT_EQ(form->lbBlueN->FontColor().rgb(), qRgb(0, 0, 128));
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(hum.PlayingCopyCount(), 1);
}

TEST_F(PlayerOptionsTest, SettingsSurviveANewWindowAndKeysDriveTheStates)
{
    form->Edit2->SetText(QStringLiteral("Боря"));
    form->CheckBox6->SetChecked(true);
    choose([](GameSettings &s) {
        s.controls.keys = BlueWithoutKeypad(s.controls.keys);
        s.musicVolume = 40;
    });
    click(form->bbPlay);
    click(form->bbRun); // "ОК" keeps the match screen's choices
    // Both the options and the window go, options first, so what the new pair shows can come only
    // from the saved file or from the defaults.
    options.reset();
    form.reset();

    form = std::make_unique<TfmMain>();
    options = std::make_unique<PlayerOptions>(
        *form, std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("k.conf"))));
    // The values are checked after this call, which brings the file's settings to the new window.
    // An empty report means the file was read without complaint.
    options->ApplySaved();
    EXPECT_TRUE(options->Report().isEmpty());
    EXPECT_EQ(form->Edit2->Text(), QStringLiteral("Боря"));
    EXPECT_TRUE(form->CheckBox6->Checked());
    EXPECT_EQ(form->pnSettings->MusicVolume->value(), 40);
    EXPECT_EQ(AudioDevice::MusicVolume(), 40);
    TVirtualKeys keys;
    keys.set(std::size_t(vk::Letter('I')));
    EXPECT_EQ(StatesOfKeys(form->dxInput.Keyboard.Assigns, keys), TDXInputStates().set(9));
    // The music volume belongs to the process and not to the window, so 40 would carry over to the
    // tests that run after this one.
    AudioDevice::SetMusicVolume(100);
}

TEST_F(PlayerOptionsTest, ARecordedDemoHoldsWhatTheSavedSettingsChanged)
{
    DemoRecorder recorder;
    QString error;
    const QString demo = dir.filePath(QStringLiteral("run.demo"));
    ASSERT_TRUE(recorder.Open(demo, error)) << error.toStdString();
    // The recorder is attached before the settings change, so the changes fall inside the
    // recording.
    recorder.Attach(form.get());
    form->AddObserver(&recorder);
    choose([](GameSettings &s) {
        s.redName = QStringLiteral("Аня");
        s.modernRules = true;
        s.music = false;
    });
    click(form->bbPlay);
    // The recorder is a local object while the window lives on until TearDown; left in the list,
    // the window would keep a pointer to a dead observer.
    form->RemoveObserver(&recorder);
    ASSERT_TRUE(recorder.Finish());
    QFile file(demo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Each line is looked for by itself, so their order in the demo is not checked. The literals
    // hold Cyrillic in UTF-8, hence fromUtf8.
    for (const char *line :
         {"set Edit1 Аня", "tick cbModernRules 1", "tick Music 0", "click bbSound", "click bbPlay"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

TEST(DemoPlaybackTest, ADemoPlaysAsRecordedWhateverTheSavedSettingsSay)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("k.conf"));
    // Settings that would change a match if they were applied: another name, a limit of one,
    // modern rules and other keys for blue. If playback took any of this up, the two traces could
    // differ.
    GameSettings odd;
    odd.redName = QStringLiteral("Чужой");
    odd.fragLimit = QStringLiteral("1");
    odd.modernRules = true;
    odd.sound = false;
    odd.controls.keys = BlueWithoutKeypad(odd.controls.keys);
    ASSERT_TRUE(SettingsStore(settings).Save(odd));
    QFile before(settings);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The file's bytes are kept from before the runs, to be compared with the bytes after them.
    const QByteArray saved = before.readAll();

    const QString demoPath = QStringLiteral(KRUG_SOURCE_DIR "/tests/demos/kill_and_respawn.demo");
    // The run without --settings is the reference for the second one. Its exit code and a trace
    // that is not empty are required first, so two failed runs with empty traces cannot pass as
    // equal.
    const DemoRun plain = PlayDemoInProcess(demoPath);
    const DemoRun withSettings = PlayDemoInProcess(demoPath, {"--settings", settings});
    ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    ASSERT_FALSE(plain.trace.isEmpty());
    EXPECT_EQ(withSettings.trace, plain.trace);
    QFile after(settings);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), saved) << "a demo's run writes no settings";
}

TEST(FullScreenFitTest, TheWholeWindowFillsTheScreenSharpOnlyAtWholeScales)
{
    // The factor is the smaller of the two ratios to 792x613. For 1920x1080 these are about 2.42
    // and 1.76, so the height decides; for 3000x1226 they are about 3.79 and exactly 2, so the
    // factor is 2 and needs no smoothing.
    const struct {
        QSize screen;
        double factor;
        bool smooth;
    } cases[] = {
        {{1920, 1080}, 1080.0 / 613, true}, {{1584, 1226}, 2, false},
        {{3000, 1226}, 2, false},           {{792, 613}, 1, false},
        {{800, 600}, 600.0 / 613, true},    {{2376, 5000}, 3, false},
    };
    for (const auto &c : cases) {
        const ScreenFit fit = FitOnScreen({792, 613}, c.screen);
        EXPECT_DOUBLE_EQ(fit.factor, c.factor) << c.screen.width() << "x" << c.screen.height();
        EXPECT_EQ(fit.smooth, c.smooth) << c.screen.width() << "x" << c.screen.height();
        // The small allowance covers rounding, as 613 * (1080.0 / 613) need not come out at
        // exactly 1080.
        EXPECT_LE(792 * fit.factor, c.screen.width() + 1e-9);
        EXPECT_LE(613 * fit.factor, c.screen.height() + 1e-9);
    }
}

TEST_F(PlayerOptionsTest, TheDesktopsFullScreenRequestShowsTheScaledWindowAndF11GivesItBack)
{
    form->setWindowState(Qt::WindowFullScreen);
    // The change of window state is taken up through the event loop, so the test waits up to two
    // seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return options->FullScreen(); }, 2000));
    EXPECT_TRUE(form->pnSettings->FullScreen->Checked()) << "the choice is kept";
    EXPECT_EQ(form->size(), QSize(792, 613)) << "the window keeps its own size inside the view";
    QTest::keyClick(form.get(), Qt::Key_F11);
    EXPECT_FALSE(options->FullScreen());
    EXPECT_FALSE(form->pnSettings->FullScreen->Checked());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
}

TEST_F(PlayerOptionsTest, TheKeysScreenBindsAKeyAndAControllerInputByPressingThem)
{
    // Open comes before the check below, because SDL_WasInit gives 0 until the joystick subsystem
    // is running.
    form->dxInput.Joystick.Open();
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 || SDL_NumJoysticks() > 0)
        GTEST_SKIP() << "no virtual controller can be the only one here";
    // Two axes, eight buttons and no hats. Buttons count from 0, so 4 and 5, pressed below, both
    // exist.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *pad = SDL_JoystickOpen(index);
    form->dxInput.Joystick.Acquire();

    options->OpenSettings();
    click(form->pnSettings->Keys);
    KeysPanel &keys = *form->pnKeys;
    ASSERT_TRUE(keys.isVisible());
    // The index is a place on the panel and not a state number: this button shows "Кл. 5", which
    // the default table keeps under state 9.
    click(keys.KeyButtons[7]); // blue's straight throw
    EXPECT_TRUE(keys.Capturing());
    QTest::keyClick(&keys, Qt::Key_Escape);
    EXPECT_FALSE(keys.Capturing());
    EXPECT_EQ(keys.KeyButtons[7]->text(), QStringLiteral("Кл. 5")) << "Escape binds nothing";
    click(keys.KeyButtons[7]);
    QTest::keyClick(&keys, Qt::Key_F11);
    EXPECT_FALSE(keys.Hint->text().isEmpty());
    EXPECT_EQ(keys.KeyButtons[7]->text(), QStringLiteral("Кл. 5")) << "F11 is refused";

    // A controller input: whatever is held when the wait begins counts only once let go.
    SDL_JoystickSetVirtualButton(pad, 4, SDL_PRESSED);
    click(keys.JoystickButtons[0]); // red's move left
    QTest::qWait(300);
    EXPECT_TRUE(keys.Capturing());
    SDL_JoystickSetVirtualButton(pad, 4, SDL_RELEASED);
    QTest::qWait(300);
    SDL_JoystickSetVirtualButton(pad, 5, SDL_PRESSED);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keys.Capturing(); }, 4000));
    // The binding holds SDL's number, counted from 0, while the text counts from 1: button 5 reads
    // "Кнопка 6".
    EXPECT_EQ(keys.Bindings().joystick[isLeft], (JoystickInput{JoystickInput::Button, 5}));
    EXPECT_EQ(keys.JoystickButtons[0]->text(), QStringLiteral("Кнопка 6"));

    // So far the new binding was read from the panel; after Ok it must be both in the live input
    // table and in the settings.
    click(keys.Ok);
    EXPECT_EQ(form->dxInput.Joystick.Assigns[isLeft], (JoystickInput{JoystickInput::Button, 5}));
    EXPECT_EQ(options->Current().controls.joystick[isLeft],
              (JoystickInput{JoystickInput::Button, 5}));
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
}
