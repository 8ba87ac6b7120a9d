// The menu's handlers on the real window, as a player uses them with the mouse.
#include "desktop/Application.h"
#include "support/GameFixture.h"

#include <QApplication>
#include <QTest>

namespace
{

using MenuScreensTest = GameFixture;

// The widget a click at this point of the window would reach.
QWidget *topAt(TfmMain &form, QWidget *control)
{
    // childAt gives the innermost visible child at the point: the control itself, or part of
    // whatever covers its centre.
    return form.childAt(control->mapTo(&form, control->rect().center()));
}

// Clicks the window where `control` lies: the click reaches whatever lies on top there.
void clickWhere(TfmMain &form, QWidget *control)
{
    const QPoint at = control->mapTo(&form, control->rect().center());
    QWidget *hit = form.childAt(at);
    // mouseClick expects a position in the receiving widget's own coordinates, so the point is
    // mapped back from the form.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&form, at));
}

// isAncestorOf is false for a widget and itself, hence the separate comparison for a hit on the
// bare panel.
bool isWithin(QWidget *hit, QWidget *panel)
{
    return hit == panel || panel->isAncestorOf(hit);
}

// Nothing is clicked first: the music already runs once the fixture has set up the form.
TEST_F(MenuScreensTest, MusicPlaysFromTheStart)
{
    EXPECT_EQ(form->mpMusic->Mode(), TMediaPlayer::TMPModes::mpPlaying);
}

// Opening one panel does not close another, and each moves the focus to its own confirming button.
// Where they overlap, the sound and about panels lie above the options.
TEST_F(MenuScreensTest, ThreePanelsOpenAtOnceStackedByTheirPlaceOnTheMenu)
{
    click(form->bbPlay);
    EXPECT_EQ(QApplication::focusWidget(), form->bbRun);
    click(form->bbOptions);
    EXPECT_EQ(QApplication::focusWidget(), form->bbSound);
    click(form->bbAbout);
    EXPECT_EQ(QApplication::focusWidget(), form->BitBtn6);
    EXPECT_TRUE(form->pnOptions->isVisible() && form->pnSound->isVisible() &&
                form->pnAbout->isVisible());

    EXPECT_TRUE(isWithin(topAt(*form, form->bbRun), form->pnSound)) << "the sound panel covers ОК";
    EXPECT_TRUE(isWithin(topAt(*form, form->Edit1), form->pnAbout))
        << "the about panel covers the names";
    EXPECT_TRUE(isWithin(topAt(*form, form->bbSound), form->bbSound));
    EXPECT_TRUE(isWithin(topAt(*form, form->BitBtn6), form->BitBtn6));

    // A click where ОТМЕНА lies reaches the panel above it, not the button.
    clickWhere(*form, form->BitBtn2);
    // The click was caught by the covering panel, so the options stay open.
    EXPECT_TRUE(form->pnOptions->isVisible());
    clickWhere(*form, form->BitBtn6); // either order closes them
    clickWhere(*form, form->bbSound);
    EXPECT_FALSE(form->pnAbout->isVisible());
    EXPECT_FALSE(form->pnSound->isVisible());
    // With both covering panels gone, the same click at the same place now reaches the button.
    clickWhere(*form, form->BitBtn2);
    EXPECT_FALSE(form->pnOptions->isVisible());
}

// Cancel only hides the panel. The boxes keep their contents, and the match state takes them over
// when bbRun is clicked.
TEST_F(MenuScreensTest, CancelKeepsWhatWasTyped)
{
    click(form->bbPlay);
    form->Edit1->SetText("Ann");
    form->edFragL->SetText("3");
    form->BlueHuman->SetChecked(false);
    click(form->BitBtn2);
    EXPECT_FALSE(form->pnOptions->isVisible());
    click(form->bbPlay);
    EXPECT_EQ(form->Edit1->Text(), "Ann");
    click(form->bbRun);
    EXPECT_EQ(state().RedName, "Ann");
    EXPECT_EQ(state().FragLimit, 3);
    EXPECT_FALSE(state().BluePlays);
}

TEST_F(MenuScreensTest, EditsHoldTextsOfAnyLength)
{
    click(form->bbPlay);
    // Longer than the 32767 characters a QLineEdit accepts by default, so that limit would cut the
    // text here.
    form->edFragL->SetText(QString(40000, QLatin1Char('0')));
    // Moves the cursor to the end without selecting. Typed at the front, the 7 would be followed
    // by 40,000 zeros and no longer fit an integer.
    form->edFragL->end(false);
    QTest::keyClick(form->edFragL, Qt::Key_7); // typed after 40,000 zeros
    ASSERT_EQ(form->edFragL->Text().size(), 40001);
    const QString name(40001, QChar(u'я'));
    form->Edit1->SetText(name);
    click(form->bbRun);
    // Leading zeros add nothing to the value, so 40,001 digits still read as 7.
    EXPECT_EQ(state().FragLimit, 7);
    EXPECT_EQ(state().RedName, name);
}

TEST_F(MenuScreensTest, HumanAndComputerExcludeEachOtherCancelKeepsTheTicksEitherPlays)
{
    click(form->bbPlay);
    // CheckBox4 is the counterpart of RedHuman, and CheckBox6 that of BlueHuman; ticking one of a
    // pair unticks the other.
    click(form->CheckBox4);
    EXPECT_TRUE(form->CheckBox4->Checked());
    EXPECT_FALSE(form->RedHuman->Checked());
    // Blue is switched over and back again, which checks the exclusion in the other direction too.
    click(form->CheckBox6);
    click(form->BlueHuman);
    EXPECT_TRUE(form->BlueHuman->Checked());
    EXPECT_FALSE(form->CheckBox6->Checked());
    click(form->BitBtn2);
    click(form->bbPlay);
    EXPECT_TRUE(form->CheckBox4->Checked());
    EXPECT_FALSE(form->RedHuman->Checked());
    EXPECT_TRUE(form->BlueHuman->Checked());
    click(form->bbRun);
    EXPECT_TRUE(state().RedPlays);
    EXPECT_TRUE(state().BluePlays);
    // Computer(true) asks about red, whose CheckBox4 is ticked, and holds a value; blue is left to
    // a human, so its result is empty. Both sides play all the same.
    EXPECT_TRUE(form->Match.Computer(true).has_value());
    EXPECT_FALSE(form->Match.Computer(false).has_value());
}

// Changing a tick has no effect by itself; bbSound applies both boxes, even when neither was
// changed.
TEST_F(MenuScreensTest, SoundPanelAppliesBothTicksEveryTime)
{
    click(form->bbOptions);
    form->Sound->SetChecked(false);
    form->Music->SetChecked(false);
    click(form->bbSound);
    EXPECT_TRUE(state().SoundOff);
    EXPECT_EQ(form->mpMusic->Mode(), TMediaPlayer::TMPModes::mpStopped);
    EXPECT_FALSE(form->pnSound->isVisible());
    const qint64 stoppedAt = form->mpMusic->Position();

    click(form->bbOptions);
    form->Sound->SetChecked(true);
    form->Music->SetChecked(true);
    click(form->bbSound);
    EXPECT_FALSE(state().SoundOff);
    EXPECT_EQ(form->mpMusic->Mode(), TMediaPlayer::TMPModes::mpPlaying);
    // Playback may already have moved on by now, so the position is compared as at least the old
    // one. A restart from the beginning would fall below it.
    EXPECT_GE(form->mpMusic->Position(), stoppedAt) << "a stopped piece continues where it stopped";

    pressKey(Qt::Key_Escape); // sets state().SoundOff; an unchanged confirmation clears it again
    ASSERT_TRUE(state().SoundOff);
    click(form->bbOptions);
    click(form->bbSound);
    EXPECT_FALSE(state().SoundOff);
}

TEST_F(MenuScreensTest, EnterPressesTheButtonThatHasTheFocus)
{
    click(form->bbPlay); // the focus goes to ОК
    // The key goes to whatever holds the focus, not to a named button, so this also checks where
    // opening the panel put it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(form->dxTimer.Enabled()) << "the match started";
    EXPECT_FALSE(form->pnMenu->isVisible());
}

TEST_F(MenuScreensTest, CloseEndsTheProgram)
{
    // The request is a queued quit; the test's own loop is not running, so only
    // the request itself is seen here.
    EXPECT_FALSE(Application::Terminating());
    click(form->bbClose);
    EXPECT_TRUE(Application::Terminating());
    // The request is kept outside the form, so it is withdrawn here before it can reach later
    // tests.
    Application::CancelTerminate();
}

} // namespace
