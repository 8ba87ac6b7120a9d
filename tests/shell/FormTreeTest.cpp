// The window's form file: every component where the game expects it, with its
// class, caption, font, colour, bevels, visibility, stacking and tab order.
#include "desktop/Fonts.h"
#include "shell/ui_TfmMain.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextCursor>
#include <gtest/gtest.h>

// Checks the window as setupUi() builds it, with none of the game's own code run on it. The
// fixture makes a new form for each test, so a test may show panels or change fonts freely. Tables
// hold the expected values, and Find() looks each component up by its object name; TopChildAt()
// answers which control lies on top at a point. The stacking tests show the form first, since
// hidden widgets are not hit. This printer makes failures show readable text, and it stands
// outside the namespace because the test library finds it through QString's own, the global one.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

// qRgb sets full opacity, as QColor::rgb() does, so the two compare as plain numbers.
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kMaroon = qRgb(128, 0, 0);
constexpr QRgb kNavy = qRgb(0, 0, 128);

class FormTree : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallFontFallback();
        ui.setupUi(&form);
    }

    QWidget *Find(const QString &name)
    {
        // findChild searches below the form and would not return the form itself.
        if (name == form.objectName())
            return &form;
        QWidget *found = form.findChild<QWidget *>(name);
        // Records the failure and goes on, returning null; callers check for null before they use
        // the widget.
        if (!found)
            ADD_FAILURE() << "no component " << name.toStdString();
        return found;
    }

    // The child of `parent` that a click at `point` (parent's coordinates) lands in.
    QString TopChildAt(QWidget *parent, QPoint point)
    {
        // childAt gives the deepest widget at the point, so the loop climbs to the direct child of
        // the parent: a hit on bbRun inside pnOptions is reported as "pnOptions" when asked of
        // pnMenu.
        QWidget *hit = parent->childAt(point);
        while (hit && hit->parentWidget() != parent)
            hit = hit->parentWidget();
        // Null when nothing was hit, as in the gap between the play area and the side panel.
        return hit ? hit->objectName() : QStringLiteral("(none)");
    }

    QWidget form;
    // Holds plain pointers to widgets that the form owns and deletes.
    Ui::TfmMainForm ui;
};

QString CaptionOf(const QWidget &w)
{
    // The first property that exists decides, even if it is empty: a group box has "title", a memo
    // "plainText", buttons and edits "text".
    for (const char *name : {"title", "plainText", "text"}) {
        const QVariant value = w.property(name);
        if (value.isValid())
            return value.toString();
    }
    // A null string equals "" in a comparison, so controls without a caption, such as images,
    // match the empty captions of the table.
    return {};
}

// Own font colour where the control has the property; a group box shows its
// caption in the text colour it inherits.
QRgb TextColourOf(const QWidget &w)
{
    const QVariant own = w.property("FontColor");
    const QColor colour = own.isValid() ? own.value<QColor>() : w.palette().color(QPalette::Text);
    return colour.rgb();
}

// One expected component. The geometry is relative to the parent, so bbRun at (8, 208) inside
// pnOptions at (136, 0) stands at (144, 208) in pnMenu.
struct Component {
    const char *name;
    const char *className;
    const char *parent;
    QRect geometry; // a label's size is its caption's, so only its corner is compared
    // nullptr leaves the caption unchecked, as for the long texts of stAbout and Memo1; "" demands
    // an empty one.
    const char *caption;
    // The control's own setting, whatever its parents are: bbRun counts as shown although
    // pnOptions around it starts hidden.
    bool shown;
};

// A component added to the form needs a row here, because EveryComponentInItsPlace compares the
// number of rows with the number of components.
const Component kComponents[] = {
    {"pnGame", "TPanel", "fmMain", {644, 0, 150, 613}, "", true},
    {"lbRedN", "TLabel", "pnGame", {40, 48, 8, 27}, "", true},
    {"lbBlueN", "TLabel", "pnGame", {40, 352, 8, 27}, "", true},
    {"imRed", "TImage", "pnGame", {9, 80, 128, 128}, "", true},
    {"imBlue", "TImage", "pnGame", {9, 384, 128, 128}, "", true},
    {"lbBlue", "TLabel", "pnGame", {16, 536, 54, 27}, "Фраги", true},
    {"lbRed", "TLabel", "pnGame", {16, 224, 54, 27}, "Фраги", true},
    {"dxDraw", "TDXDraw", "fmMain", {0, 0, 640, 620}, "", true},
    {"pnMenu", "TPanel", "fmMain", {0, 0, 792, 613}, "", true},
    {"imLogo", "TImage", "pnMenu", {13, -24, 768, 640}, "", true},
    {"bbPlay", "TBitBtn", "pnMenu", {218, 240, 335, 81}, "ИГРАТЬ", true},
    {"bbOptions", "TBitBtn", "pnMenu", {218, 336, 335, 81}, "ЗВУКИ", true},
    {"bbClose", "TBitBtn", "pnMenu", {218, 527, 335, 82}, "ВЫХОД", true},
    {"mpMusic", "TMediaPlayer", "pnMenu", {16, 48, 141, 30}, "", false},
    {"pnOptions", "TPanel", "pnMenu", {136, 0, 497, 241}, "", false},
    {"GroupBox1", "TGroupBox", "pnOptions", {3, 3, 491, 198}, "Игра", true},
    {"Label1", "TLabel", "GroupBox1", {208, 40, 69, 23}, "ПРОТИВ", true},
    {"Label2", "TLabel", "GroupBox1", {184, 128, 117, 23}, "Лимит фрагов:", true},
    {"Edit1", "TEdit", "GroupBox1", {64, 32, 121, 31}, "Player1", true},
    {"RedHuman", "TCheckBox", "GroupBox1", {64, 72, 97, 17}, "Человек", true},
    {"CheckBox4", "TCheckBox", "GroupBox1", {64, 96, 113, 17}, "Компьютер", true},
    {"Edit2", "TEdit", "GroupBox1", {296, 32, 121, 31}, "Player2", true},
    {"BlueHuman", "TCheckBox", "GroupBox1", {296, 72, 97, 17}, "Человек", true},
    {"CheckBox6", "TCheckBox", "GroupBox1", {296, 96, 113, 17}, "Компьютер", true},
    {"edFragL", "TEdit", "GroupBox1", {216, 160, 49, 31}, "15", true},
    {"BitBtn2", "TBitBtn", "pnOptions", {400, 208, 83, 25}, "ОТМЕНА", true},
    {"bbRun", "TBitBtn", "pnOptions", {8, 208, 81, 25}, "ОК", true},
    {"pnAbout", "TPanel", "pnMenu", {128, -8, 497, 441}, "", false},
    {"stAbout", "TStaticText", "pnAbout", {8, 240, 481, 145}, nullptr, true},
    {"Panel1", "TPanel", "pnAbout", {8, 8, 481, 225}, "", true},
    {"Image1", "TImage", "Panel1", {192, 8, 281, 206}, "", true},
    {"Memo1", "TMemo", "Panel1", {0, 8, 185, 209}, nullptr, true},
    {"BitBtn6", "TBitBtn", "pnAbout", {208, 392, 83, 33}, "ОК", true},
    {"pnSound", "TPanel", "pnMenu", {128, 184, 497, 153}, "", false},
    {"GroupBox2", "TGroupBox", "pnSound", {8, 8, 481, 89}, "Звуки", true},
    {"Sound", "TCheckBox", "GroupBox2", {104, 40, 97, 17}, "Звуки", true},
    {"Music", "TCheckBox", "GroupBox2", {296, 40, 97, 17}, "Музыка", true},
    {"bbSound", "TBitBtn", "pnSound", {216, 112, 75, 25}, "OK", true},
    {"bbAbout", "TBitBtn", "pnMenu", {218, 432, 335, 81}, "ОБ ИГРЕ", true},
    {"pnWinner", "TPanel", "fmMain", {-8, 0, 657, 617}, "", false},
    {"lbWinner", "TLabel", "pnWinner", {0, 200, 5, 23}, "", true},
    {"BitBtn1", "TBitBtn", "pnWinner", {16, 560, 75, 25}, "Рестарт", true},
    {"BitBtn3", "TBitBtn", "pnWinner", {288, 560, 75, 25}, "Меню", true},
    {"BitBtn4", "TBitBtn", "pnWinner", {552, 560, 75, 25}, "Выход", true},
};

} // namespace

TEST_F(FormTree, WindowSettings)
{
    EXPECT_EQ(form.objectName(), "fmMain");
    EXPECT_EQ(form.windowTitle(), "Кругобой v1.7 Beta");
    EXPECT_EQ(form.size(), QSize(792, 613));
    // Equal minimum and maximum keep the user from resizing the window.
    EXPECT_EQ(form.minimumSize(), QSize(792, 613));
    EXPECT_EQ(form.maximumSize(), QSize(792, 613));
    EXPECT_EQ(form.palette().color(QPalette::Window).rgb(), kBlack);
    EXPECT_EQ(form.font().family(), kFormFontFamily);
    EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 16);
    EXPECT_FALSE(form.font().bold());
    EXPECT_EQ(form.palette().color(QPalette::WindowText).rgb(), kMaroon);
}

TEST_F(FormTree, EveryComponentInItsPlace)
{
    // The window's direct children: the four of the table, nothing else.
    int widgetsOnWindow = 0;
    // children() lists direct children, including objects that are not widgets, so those are not
    // counted.
    for (QObject *child : form.children())
        widgetsOnWindow += child->isWidgetType();
    EXPECT_EQ(widgetsOnWindow, 4);
    // Every component of the form (all of our classes begin with T) is in the table.
    qsizetype components = 0;
    // Searches at all depths. Widgets that Qt makes for itself, such as the memo's viewport, have
    // class names with Q and drop out.
    for (QWidget *w : form.findChildren<QWidget *>())
        components += w->metaObject()->className()[0] == 'T';
    // Together with the loop below, which finds each row in the form, equal numbers mean that no
    // component is left without a row.
    EXPECT_EQ(components, qsizetype(std::size(kComponents)));

    for (const Component &c : kComponents) {
        SCOPED_TRACE(c.name);
        QWidget *w = Find(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
        // The width and height of labels are compared in LabelsMeasureTheirCaptions, where the
        // font is taken into account.
        if (qobject_cast<TLabel *>(w)) {
            EXPECT_EQ(w->pos(), c.geometry.topLeft());
        } else {
            EXPECT_EQ(w->geometry(), c.geometry);
        }
        if (c.caption) {
            EXPECT_EQ(CaptionOf(*w), QString::fromUtf8(c.caption));
        }
        // isHidden() reads the control's own setting. The form is not shown in this test, so
        // isVisible() would be false throughout.
        EXPECT_EQ(!w->isHidden(), c.shown);
    }
}

TEST_F(FormTree, FontsAndColours)
{
    struct Font {
        const char *name;
        int pixels;
        bool bold;
        QRgb colour;
    };
    const Font fonts[] = {
        {"lbRedN", 19, true, kRed},        {"lbBlueN", 19, true, kNavy},
        {"lbBlue", 19, true, kNavy},       {"lbRed", 19, true, kRed},
        {"bbPlay", 16, false, kNavy},      {"bbOptions", 16, false, kRed},
        {"bbClose", 16, false, kRed},      {"bbAbout", 16, false, kNavy},
        {"GroupBox1", 16, false, kMaroon}, {"BitBtn2", 16, false, kNavy},
        {"bbRun", 16, false, kRed},        {"Label1", 16, false, kMaroon},
        {"Label2", 16, false, kMaroon},    {"Edit1", 16, false, kRed},
        {"RedHuman", 16, false, kRed},     {"CheckBox4", 16, false, kRed},
        {"Edit2", 16, false, kNavy},       {"BlueHuman", 16, false, kNavy},
        {"CheckBox6", 16, false, kNavy},   {"edFragL", 16, false, kMaroon},
        {"stAbout", 16, false, kNavy},     {"Memo1", 15, true, kMaroon},
        {"BitBtn6", 16, false, kRed},      {"GroupBox2", 16, false, kMaroon},
        {"Sound", 16, false, kRed},        {"Music", 16, false, kNavy},
        {"bbSound", 16, false, kMaroon},   {"lbWinner", 16, false, kMaroon},
        {"BitBtn1", 16, false, kMaroon},   {"BitBtn3", 16, false, kMaroon},
        {"BitBtn4", 16, false, kMaroon},
    };
    for (const Font &f : fonts) {
        SCOPED_TRACE(f.name);
        QWidget *w = Find(f.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->font().family(), kFormFontFamily);
        EXPECT_EQ(QFontInfo(w->font()).pixelSize(), f.pixels);
        EXPECT_EQ(w->font().bold(), f.bold);
        // Read through TextColourOf() because the two group boxes take their colour from the
        // palette.
        EXPECT_EQ(TextColourOf(*w), f.colour);
    }
}

TEST_F(FormTree, PanelsColoursAndBevels)
{
    struct Panel {
        const char *name;
        QRgb colour;
        TPanel::TBevelCut outer, inner;
        int width;
    };
    const Panel panels[] = {
        {"pnGame", kBlack, TPanel::bvRaised, TPanel::bvLowered, 2},
        {"pnMenu", kBlack, TPanel::bvRaised, TPanel::bvLowered, 2},
        {"pnWinner", kBlack, TPanel::bvRaised, TPanel::bvNone, 1},
        {"pnOptions", clBtnFace, TPanel::bvRaised, TPanel::bvNone, 3},
        {"pnAbout", clBtnFace, TPanel::bvRaised, TPanel::bvRaised, 2},
        {"pnSound", clBtnFace, TPanel::bvRaised, TPanel::bvRaised, 2},
        {"Panel1", clBtnFace, TPanel::bvLowered, TPanel::bvLowered, 1},
    };
    for (const Panel &p : panels) {
        SCOPED_TRACE(p.name);
        // Null both for a missing panel and for a control of another class, so the check below
        // covers the two cases.
        auto *panel = qobject_cast<TPanel *>(Find(p.name));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Color().rgb(), p.colour);
        EXPECT_EQ(panel->BevelOuter(), p.outer);
        EXPECT_EQ(panel->BevelInner(), p.inner);
        EXPECT_EQ(panel->BevelWidth(), p.width);
    }
    // Controls without a colour of their own take their panel's.
    EXPECT_EQ(ui.lbWinner->palette().color(QPalette::Window).rgb(), kBlack);
    // Label1 sits in GroupBox1, so the colour of pnOptions has to pass through the group box to
    // reach it.
    EXPECT_EQ(ui.Label1->palette().color(QPalette::Window).rgb(), clBtnFace);
    EXPECT_EQ(ui.Memo1->Color().rgb(), clBtnFace);
    // The two frag labels differ in this setting, although they agree in caption, size and font
    // weight.
    EXPECT_TRUE(ui.lbRed->Transparent());
    EXPECT_FALSE(ui.lbBlue->Transparent());
}

TEST_F(FormTree, ControlSettings)
{
    EXPECT_TRUE(ui.RedHuman->Checked());
    EXPECT_TRUE(ui.BlueHuman->Checked());
    EXPECT_TRUE(ui.Sound->Checked());
    EXPECT_TRUE(ui.Music->Checked());
    // The opposite of the human boxes above: both players start as people.
    for (TCheckBox *computer : {ui.CheckBox4, ui.CheckBox6})
        EXPECT_FALSE(computer->Checked());
    for (TCheckBox *box :
         {ui.RedHuman, ui.CheckBox4, ui.BlueHuman, ui.CheckBox6, ui.Sound, ui.Music})
        EXPECT_TRUE(box->isEnabled());

    // The Latin "OK" of the sound panel and the Cyrillic "ОК" of the other two.
    EXPECT_EQ(ui.bbSound->text(), QString("O") + QChar('K'));
    // Given as code points because the letters look alike in the source: Cyrillic 0x41E and 0x41A
    // here, against 0x4F and 0x4B for the Latin pair.
    EXPECT_EQ(ui.bbRun->text(), QString(QChar(0x41E)) + QChar(0x41A));
    EXPECT_EQ(ui.BitBtn6->text(), ui.bbRun->text());
    for (TBitBtn *button : form.findChildren<TBitBtn *>())
        EXPECT_TRUE(button->icon().isNull()) << button->objectName().toStdString();

    // The form by itself carries no pictures, so these stay empty after setupUi().
    for (TImage *image : {ui.imRed, ui.imBlue, ui.imLogo, ui.Image1})
        EXPECT_TRUE(image->Picture().isNull()) << image->objectName().toStdString();
    EXPECT_TRUE(ui.imRed->Transparent() && ui.imBlue->Transparent() && ui.imLogo->Transparent());
    EXPECT_TRUE(ui.imLogo->AutoSize() && ui.imLogo->Center());
    EXPECT_TRUE(ui.Image1->AutoSize());
    EXPECT_FALSE(ui.Image1->Transparent() || ui.Image1->Center());

    EXPECT_EQ(ui.mpMusic->FileName, "Angel.mid");
    EXPECT_TRUE(ui.mpMusic->AutoOpen);

    EXPECT_TRUE(ui.Memo1->isReadOnly());
    const QStringList memo = ui.Memo1->toPlainText().split('\n');
    // Checked before first() is called, which needs a list that is not empty.
    ASSERT_EQ(memo.size(), 9);
    EXPECT_EQ(memo.first(), "КРУГОБОЙ v1.7 Beta.");
    // The table skips this caption, so here it is at least required to be more than blanks.
    EXPECT_FALSE(ui.stAbout->text().trimmed().isEmpty());
}

TEST_F(FormTree, TheAboutMemoShowsAllItsLines)
{
    // Laid out at the memo's own size, in whichever font stands in: the last line
    // ends inside the memo's visible area.
    form.show();
    // pnAbout lies inside pnMenu, so both have to be shown for the memo to become visible.
    ui.pnMenu->show();
    ui.pnAbout->show();
    // Handles the events that showing the panels queued, so the memo is laid out before it is
    // measured.
    QCoreApplication::processEvents();
    // A cursor of its own on the same document: moving it to the end does not scroll the memo,
    // which would falsify the measurement.
    QTextCursor end(ui.Memo1->document());
    end.movePosition(QTextCursor::End);
    // In viewport coordinates, so it can be compared directly with the viewport's height.
    const QRect last = ui.Memo1->cursorRect(end);
    // An empty rectangle would pass the next check without proving anything.
    EXPECT_GT(last.height(), 0);
    EXPECT_LE(last.bottom(), ui.Memo1->viewport()->height())
        << "the last line, \"" << ui.Memo1->toPlainText().split('\n').last().toStdString()
        << "\", is cut off";
}

TEST_F(FormTree, LabelsMeasureTheirCaptions)
{
    // Empty captions measure one blank; both frag labels say the same in the same font.
    EXPECT_EQ(ui.lbRedN->size(), ui.lbBlueN->size());
    // A blank has to be narrower than a whole caption in the same font, whichever font is in use.
    EXPECT_LT(ui.lbRedN->width(), ui.lbRed->width());
    EXPECT_GT(ui.lbRedN->width(), 0);
    EXPECT_EQ(ui.lbRed->size(), ui.lbBlue->size());
    EXPECT_GT(ui.lbRed->height(), ui.lbWinner->height()); // 19 px against 16 px
    // 12 points are the same as 16 pixels at 96 dots per inch: 12 * 96 / 72 = 16.
    EXPECT_EQ(ui.lbWinner->FontSize(), 12);
    // Exact sizes depend on the typeface; without it the comparisons between labels above have to
    // do.
    if (QFontDatabase::families().contains(kFormFontFamily)) {
        // With the window's own typeface the sizes are those the layout was made for.
        for (TLabel *label : {ui.lbRedN, ui.lbRed, ui.Label1, ui.Label2, ui.lbWinner}) {
            // The five labels named above have rows in the table, so the search finds one each
            // time.
            const Component *row =
                std::find_if(std::begin(kComponents), std::end(kComponents),
                             [&](const Component &c) { return label->objectName() == c.name; });
            // Text may measure slightly differently from one system to another: lbRed, 54 wide in
            // the table, passes from 52 to 56.
            EXPECT_NEAR(label->width(), row->geometry.width(), 2) << row->name;
            EXPECT_NEAR(label->height(), row->geometry.height(), 1) << row->name;
        }
    }
    // A label without a font of its own follows the window's.
    const QSize before = ui.lbWinner->size();
    // A copy of the window's font with just the size changed, from 16 to 32 pixels.
    QFont bigger = form.font();
    bigger.setPixelSize(32);
    form.setFont(bigger);
    // lbWinner gets the font through pnWinner and has to measure itself again at once, since no
    // events are processed in between.
    EXPECT_GT(ui.lbWinner->height(), before.height());
    EXPECT_GT(ui.lbWinner->width(), before.width());
}

TEST_F(FormTree, StackingWhereControlsOverlap)
{
    form.show();
    // Already in pnMenu's coordinates, because the button is its direct child: (385, 280).
    const QPoint bbPlayMiddle = ui.bbPlay->geometry().center();
    const QPoint bbOptionsMiddle = ui.bbOptions->geometry().center();
    // bbRun lies in pnOptions, so the panel's position is added: (48, 220) + (136, 0) = (184, 220)
    // in pnMenu.
    const QPoint bbRunMiddle = ui.bbRun->geometry().center() + ui.pnOptions->pos();
    const QPoint BitBtn2Middle = ui.BitBtn2->geometry().center() + ui.pnOptions->pos();

    ui.pnAbout->show();
    // The panel spans rows -8 to 432 and so covers the middles of both buttons, at rows 280 and
    // 376.
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbPlayMiddle), "pnAbout");
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbOptionsMiddle), "pnAbout");
    // pnAbout reaches row 432, bbAbout starts there and lies above.
    EXPECT_EQ(TopChildAt(ui.pnMenu, {385, 431}), "pnAbout");
    EXPECT_EQ(TopChildAt(ui.pnMenu, {385, 432}), "bbAbout");

    ui.pnOptions->show();
    // Showing a panel does not raise it: pnOptions is shown last and still lies under pnAbout.
    EXPECT_EQ(TopChildAt(ui.pnMenu, ui.pnOptions->geometry().center()), "pnAbout");
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbRunMiddle), "pnAbout");
    // pnAbout ends at column 128 + 497 - 1 = 624 and pnOptions at 632, so column 630 belongs to
    // pnOptions alone.
    EXPECT_EQ(TopChildAt(ui.pnMenu, {630, 120}), "pnOptions"); // the strip right of pnAbout

    ui.pnAbout->hide();
    ui.pnSound->show();
    // pnSound covers rows 184 to 336, which takes in bbPlay's middle and the button row of
    // pnOptions at 220.
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbPlayMiddle), "pnSound");
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbRunMiddle), "pnSound");
    EXPECT_EQ(TopChildAt(ui.pnMenu, BitBtn2Middle), "pnSound");
    // Row 100 is above the top of pnSound, so pnOptions shows there.
    EXPECT_EQ(TopChildAt(ui.pnMenu, {385, 100}), "pnOptions");
    // Row 376 is below both open panels, which end at rows 336 and 240, so the menu button can be
    // clicked.
    EXPECT_EQ(TopChildAt(ui.pnMenu, bbOptionsMiddle), "bbOptions");

    // All three open: the two panels' own buttons stay reachable.
    ui.pnAbout->show();
    // Asked of the form, so childAt has to return the button itself and not the panel around it.
    // pnSound lies above pnAbout, which keeps bbSound free.
    EXPECT_EQ(form.childAt(ui.bbSound->mapTo(&form, ui.bbSound->rect().center())), ui.bbSound);
    // This button starts at row 392 - 8 = 384 of pnMenu, below the last row of pnSound, 336.
    EXPECT_EQ(form.childAt(ui.BitBtn6->mapTo(&form, ui.BitBtn6->rect().center())), ui.BitBtn6);
    EXPECT_EQ(TopChildAt(ui.pnMenu, {385, 250}), "pnSound"); // the band of pnAbout under pnSound
}

TEST_F(FormTree, ScreensOverThePlayArea)
{
    form.show();
    EXPECT_EQ(TopChildAt(&form, {300, 300}), "pnMenu");
    EXPECT_EQ(TopChildAt(&form, {700, 300}), "pnMenu");

    // The menu covers both the play area and the side panel, so they can be hit only once it is
    // hidden.
    ui.pnMenu->hide();
    EXPECT_EQ(TopChildAt(&form, {300, 300}), "dxDraw");
    EXPECT_EQ(TopChildAt(&form, {700, 300}), "pnGame");
    // dxDraw ends at column 639 and pnGame starts at 644; column 642 lies in the four columns that
    // belong to neither.
    EXPECT_EQ(TopChildAt(&form, {642, 300}), "(none)"); // the black gap between them

    ui.pnWinner->show();
    EXPECT_EQ(TopChildAt(&form, {300, 300}), "pnWinner");
    // pnWinner starts at -8 and is 657 wide, so its last column is 648; columns 644 to 648 overlap
    // pnGame.
    EXPECT_EQ(TopChildAt(&form, {646, 300}), "pnWinner"); // its right edge over the side panel
    EXPECT_EQ(TopChildAt(&form, {700, 300}), "pnGame");
    // The label is at x 0 in a panel that starts at -8, so its first 8 pixels lie outside the
    // window.
    EXPECT_EQ(ui.lbWinner->mapTo(&form, QPoint(0, 0)), QPoint(-8, 200));

    ui.pnMenu->show();
    // The menu comes back below the winner panel, so that panel has to be hidden before the menu
    // can be seen there.
    EXPECT_EQ(TopChildAt(&form, {300, 300}), "pnWinner");
}

TEST_F(FormTree, TabOrder)
{
    // The chain also contains controls of hidden panels, so one list covers the screens together.
    const QStringList expected = {
        "bbPlay",    "bbOptions", "bbClose", "Edit1",   "RedHuman", "CheckBox4", "Edit2",
        "BlueHuman", "CheckBox6", "edFragL", "BitBtn2", "bbRun",    "Memo1",     "BitBtn6",
        "Sound",     "Music",     "bbSound", "bbAbout", "BitBtn1",  "BitBtn3",   "BitBtn4"};
    QStringList stops;
    // The chain is a ring, so the walk ends when it comes back to the form.
    for (QWidget *w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
        // A test of one flag: strong focus contains the tab flag and counts, while focus by click
        // alone does not.
        if (w->focusPolicy() & Qt::TabFocus)
            stops << w->objectName();
    }
    // Other engineers' widgets (the play area, the player) may or may not take focus.
    stops.removeAll("dxDraw");
    // Both are taken out before the comparison, so the result is the same whether or not they
    // accept the tab key.
    stops.removeAll("mpMusic");
    EXPECT_EQ(stops, expected);
}

TEST_F(FormTree, WindowFontFallsBackWhereComicSansIsMissing)
{
    const QStringList installed = QFontDatabase::families();
    QString shown = kFormFontFamily;
    if (!installed.contains(kFormFontFamily)) {
        // Without either font the system would pick some other one, and the family checks below
        // would have nothing to expect.
        ASSERT_TRUE(installed.contains(kFallbackFontFamily))
            << "the stand-in font is missing too; scripts/setup.sh installs it";
        shown = kFallbackFontFamily;
    }
    EXPECT_EQ(InstallFontFallback(), shown == kFormFontFamily ? QString() : shown);
    EXPECT_EQ(QFontInfo(form.font()).family(), shown);
    EXPECT_EQ(QFontInfo(ui.lbRed->font()).family(), shown);
    EXPECT_EQ(QFontInfo(ui.Memo1->font()).family(), shown);
}
