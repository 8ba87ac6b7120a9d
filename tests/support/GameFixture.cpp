/*
 * Drives a real main window in-process for tests. SetUp builds the window around a scripted input
 * device, and TearDown takes it apart. In between, tests set held states and step the timer
 * handler by hand, so frames advance on request. Errors and sound names reported along the way
 * collect in vectors for the test to inspect.
 */
#include "support/GameFixture.h"

#include "desktop/Application.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

namespace
{
// The window opens "Angel.mid" from the working folder, as the game does.
void enterFolderWithMusic()
{
    const QString folder = QStringLiteral(KRUG_BINARY_DIR "/generated");
    ASSERT_TRUE(QFile::exists(folder + "/Angel.mid")) << "the build makes Angel.mid";
    QDir::setCurrent(folder);
}
} // namespace

void GameFixture::SetUp()
{
    enterFolderWithMusic();
    Application::SetTitle(QStringLiteral("КРУГОБОЙ"));
    Application::SetErrorReporter([this](const QString &caption, const QString &text) {
        errors.push_back(caption + ": " + text);
    });
    form = std::make_unique<TfmMain>(std::vector<TfmMain::Observer *>{this});
    input = std::make_unique<ScriptedInput>();
    // The form gets a raw pointer, so the device must outlive the form.
    form->dxInput.ReplaceDevices({input.get()});
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void GameFixture::TearDown()
{
    // The form goes first, while the input device and this observer still exist. The reporter
    // captures this fixture, so it is cleared too.
    form.reset();
    Application::SetErrorReporter(nullptr);
}

void GameFixture::startMatch(const QString &fragLimit, bool red, bool blue)
{
    form->edFragL->SetText(fragLimit);
    form->RedHuman->SetChecked(red);
    form->BlueHuman->SetChecked(blue);
    click(form->bbPlay);
    click(form->bbRun);
}

void GameFixture::frame(std::initializer_list<int> states, int lagCount)
{
    // Held states don't carry over: frame({2}) followed by frame() releases 2.
    input->held.reset();
    for (int s : states)
        input->held.set(s);
    form->dxTimer.OnTimer(lagCount);
}

void GameFixture::frames(int count, std::initializer_list<int> states, int lagCount)
{
    for (int i = 0; i < count; ++i)
        frame(states, lagCount);
}

void GameFixture::click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void GameFixture::pressKey(int qtKey)
{
    QTest::keyClick(form.get(), Qt::Key(qtKey));
}

std::vector<TSprite *> GameFixture::sprites(const char *className) const
{
    // Looks at the root's direct children only, comparing class names by content.
    std::vector<TSprite *> found;
    for (TSprite *s : form->dxEngine.Engine.Root().Children())
        if (qstrcmp(s->ClassName(), className) == 0)
            found.push_back(s);
    return found;
}

void GameFixture::SoundPlayed(const QString &name, bool)
{
    soundsPlayed.push_back(name);
}
