// The English face: every text the window shows is English once it is chosen,
// the match keeps its own texts, and the Russian face is the game's own.
#include "shell/KeyBindings.h"
#include "shell/Language.h"
#include "shell/OptionsScreens.h"
#include "support/GameFixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace
{

// Every text of the window and its widgets, with where it is.
QStringList textsOf(const QWidget &window)
{
    QStringList texts{QStringLiteral("window title: ") + window.windowTitle()};
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<const QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            text = button->text();
        else if (auto *group = qobject_cast<const QGroupBox *>(w))
            text = group->title();
        else if (auto *edit = qobject_cast<const QLineEdit *>(w))
            text = edit->text();
        else if (auto *memo = qobject_cast<const QPlainTextEdit *>(w))
            text = memo->toPlainText();
        if (!text.isEmpty())
            texts << w->objectName() + ": " + text;
        if (!w->toolTip().isEmpty())
            texts << w->objectName() + " tip: " + w->toolTip();
    }
    return texts;
}

QStringList withCyrillic(const QStringList &texts)
{
    return texts.filter(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
}

class EnglishFace : public GameFixture
{
  protected:
    void expectNoRussian(const char *screen)
    {
        const QStringList russian = withCyrillic(textsOf(*form));
        EXPECT_TRUE(russian.isEmpty()) << screen << ":\n" << russian.join('\n').toStdString();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Language::Install(QStringLiteral("en")));
        GameFixture::SetUp();
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        Language::Install(QStringLiteral("ru"));
    }
};

TEST_F(EnglishFace, NoWidgetShowsRussianOnAnyScreen)
{
    // The menu with every panel open, then a match, then the winner screen.
    click(form->bbPlay);
    click(form->bbOptions);
    click(form->bbAbout);
    expectNoRussian("menu and its panels");
    // The keys screen names every key and joystick input, and tells what to do.
    form->pnKeys->Open(DefaultBindings(), true);
    form->pnKeys->CaptureKey(0);
    ASSERT_TRUE(form->pnKeys->Capturing());
    expectNoRussian("keys, waiting for one");
    form->pnKeys->PressKey(0x50); // P, the pause key: refused, and the hint says why
    EXPECT_FALSE(form->pnKeys->Capturing());
    expectNoRussian("keys, a key refused");
    form->Edit1->SetText(QStringLiteral("Ann"));
    startMatch(QStringLiteral("1"));
    expectNoRussian("match");
    state().BlueDead = true;
    state().RedFrags = 1;
    frames(3);
    ASSERT_FALSE(form->pnWinner->isHidden()) << "red did not win";
    expectNoRussian("winner");
}

TEST_F(EnglishFace, TheFormAndTheMatchTextsReadInEnglish)
{
    const struct {
        QString shown;
        const char *english;
    } cases[] = {
        {form->windowTitle(), "Krugoboy v1.7 Beta"},
        {form->bbPlay->text(), "PLAY"},
        {form->bbSound->text(), "OK"},
        {form->bbRun->text(), "OK"},
        {form->BitBtn2->text(), "CANCEL"},
        {form->Label2->Caption(), "Frag limit:"},
        {form->CheckBox4->text(), "Computer"},
        {form->BitBtn1->text(), "Restart"},
        {form->lbRed->Caption(), "Frags"},
        {TfmMain::Shown(QStringLiteral("Фраги : 12")), "Frags : 12"},
        {TfmMain::Shown(QStringLiteral("Фраги : ")), "Frags : "},
        {TfmMain::Shown(QStringLiteral("Cиний !!!")), "Blue !!!"},  // with its Latin C
        {TfmMain::Shown(QStringLiteral("Синий !!!")), "Синий !!!"}, // not the rules' text
        {TfmMain::Shown(QStringLiteral("Крассный !!!")), "Red !!!"},
        {TfmMain::Shown(QStringLiteral("Фраги :")), "Фраги :"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shown, QString::fromUtf8(c.english));
}

TEST_F(EnglishFace, TheMatchKeepsItsOwnTextsAndThePlayersTheirNames)
{
    form->Edit1->SetText(QStringLiteral("Фраги"));
    startMatch();
    EXPECT_EQ(form->lbRedN->Caption(), "Фраги") << "a name is shown as typed";
    // A frag for blue: red dies and throws again.
    state().RedDead = true;
    frames(2, {4});
    ASSERT_EQ(state().BlueFrags, 1) << "blue scored no frag";
    EXPECT_EQ(form->lbBlue->Caption(), "Frags : 1");
    // What the rules decided stays Russian: the same on every peer and in every trace.
    EXPECT_EQ(form->Match.Display().lbBlue, "Фраги : 1");
}

TEST_F(EnglishFace, AnotherFaceChosenWhileTheWindowIsUpTakesEffectAtOnce)
{
    startMatch();
    ASSERT_TRUE(Language::Install(QStringLiteral("ru")));
    EXPECT_EQ(Language::Installed(), "ru");
    EXPECT_EQ(form->windowTitle(), "Кругобой v1.7 Beta");
    EXPECT_EQ(form->bbPlay->text(), "ИГРАТЬ");
    EXPECT_EQ(form->lbRed->Caption(), "Фраги");
    EXPECT_EQ(form->Edit1->text(), "Player1") << "a player's text is not the form's";
    EXPECT_FALSE(withCyrillic(textsOf(*form)).isEmpty());

    EXPECT_FALSE(Language::Install(QStringLiteral("de")));
    EXPECT_EQ(Language::Installed(), "ru") << "an unknown face changes nothing";
    ASSERT_TRUE(Language::Install(QStringLiteral("en")));
    EXPECT_EQ(form->bbPlay->text(), "PLAY");
    EXPECT_EQ(form->lbRed->Caption(), "Frags");
}

} // namespace
