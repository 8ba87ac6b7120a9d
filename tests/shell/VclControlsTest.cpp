// The classic controls: panel bevels, labels that size to their caption, font
// sizes in points, and pictures.
#include "desktop/VclControls.h"
#include "desktop/Fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QtMath>
#include <gtest/gtest.h>

static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

QRgb PixelAt(QWidget &widget, int x, int y)
{
    return widget.grab().toImage().pixel(x, y);
}

} // namespace

TEST(TPanel, PaintsOuterThenInnerBevel)
{
    TPanel panel;
    panel.resize(20, 12);
    panel.SetColor(Qt::black);
    panel.SetBevelOuter(TPanel::bvRaised);
    panel.SetBevelInner(TPanel::bvLowered);
    panel.SetBevelWidth(2);
    struct Pixel {
        int x, y;
        QRgb colour;
    } const expected[] = {
        // Outer bevel, raised: light top and left edges, dark right and bottom
        // edges with both far corners; two pixels wide.
        {0, 0, clBtnHighlight},
        {10, 0, clBtnHighlight},
        {0, 6, clBtnHighlight},
        {19, 0, clBtnShadow},
        {19, 11, clBtnShadow},
        {0, 11, clBtnShadow},
        {10, 11, clBtnShadow},
        {1, 1, clBtnHighlight},
        {18, 10, clBtnShadow},
        // Inner bevel, lowered: the reverse.
        {2, 2, clBtnShadow},
        {3, 3, clBtnShadow},
        {17, 9, clBtnHighlight},
        {16, 8, clBtnHighlight},
        // The panel's colour inside.
        {4, 4, qRgb(0, 0, 0)},
        {15, 7, qRgb(0, 0, 0)},
    };
    const QImage image = panel.grab().toImage();
    for (const Pixel &p : expected)
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;

    panel.SetBevelInner(TPanel::bvNone);
    panel.SetBevelWidth(1);
    EXPECT_EQ(PixelAt(panel, 1, 1), qRgb(0, 0, 0));
    panel.SetBevelOuter(TPanel::bvNone);
    EXPECT_EQ(PixelAt(panel, 0, 0), qRgb(0, 0, 0));
}

TEST(TPanel, ChildrenTakeItsColour)
{
    TPanel panel;
    panel.SetColor(QColor(12, 34, 56));
    TLabel label(&panel);
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(12, 34, 56));
}

TEST(TLabel, SizesItselfToItsCaption)
{
    InstallFontFallback();
    QWidget parent;
    TLabel label(&parent);
    label.move(40, 48);
    label.SetFontSize(14);
    const QFontMetricsF metrics(label.font());
    // An empty caption measures one blank.
    EXPECT_EQ(label.width(), qCeil(metrics.horizontalAdvance(' ')));
    EXPECT_EQ(label.height(), qCeil(metrics.height()));

    label.SetCaption("Фраги : 15");
    EXPECT_EQ(label.width(), qCeil(metrics.horizontalAdvance("Фраги : 15")));
    EXPECT_EQ(label.pos(), QPoint(40, 48));

    // A name is shown as typed, never read as markup.
    label.SetCaption("<b>Вася</b>");
    EXPECT_EQ(label.Caption(), "<b>Вася</b>");
    EXPECT_EQ(label.width(), qCeil(metrics.horizontalAdvance("<b>Вася</b>")));

    label.SetCaption("");
    EXPECT_EQ(label.width(), qCeil(metrics.horizontalAdvance(' ')));
}

TEST(TLabel, FontSizeInPointsAt96Dpi)
{
    struct Case {
        int points, pixels;
    } const cases[] = {{11, 15}, {12, 16}, {13, 17}, {14, 19}, {59, 79}, {60, 80}, {0, 1}, {-5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        TLabel label;
        label.SetCaption("Cиний !!!");
        label.SetFontSize(12);
        const QSize before = label.size();
        label.SetFontSize(c.points);
        EXPECT_EQ(label.font().pixelSize(), c.pixels);
        if (c.points > 0) {
            EXPECT_EQ(label.FontSize(), c.points);
        }
        if (c.pixels > 16) {
            EXPECT_GT(label.height(), before.height()); // the banner grows with its font
            EXPECT_GT(label.width(), before.width());
        }
    }
}

TEST(TLabel, FontColourLeavesDisabledTextGrey)
{
    TLabel label;
    label.SetFontColor(QColor(0, 0, 255));
    EXPECT_EQ(label.FontColor(), QColor(0, 0, 255));
    EXPECT_EQ(label.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_NE(label.palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0, 0, 255));
}

TEST(TImage, AutoSizeCentreAndTransparency)
{
    QImage half(10, 6, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
            half.setPixel(x, y, qRgb(0, 255, 0)); // left half green, right half see-through
    const QPixmap picture = QPixmap::fromImage(half);

    // A black parent with a red control under the picture.
    TPanel parent;
    parent.SetColor(Qt::black);
    parent.SetBevelOuter(TPanel::bvNone);
    parent.resize(40, 40);
    TPanel below(&parent);
    below.SetColor(Qt::red);
    below.SetBevelOuter(TPanel::bvNone);
    below.setGeometry(0, 0, 40, 40);
    TImage image(&parent);
    image.setGeometry(0, 0, 20, 20);

    image.SetPicture(picture);
    EXPECT_EQ(image.size(), QSize(20, 20)); // no AutoSize: the form's size stays
    image.SetCenter(true);
    const QImage centred = parent.grab().toImage();
    EXPECT_EQ(centred.pixel(5 + 2, 7 + 3), qRgb(0, 255, 0));
    EXPECT_EQ(centred.pixel(5 + 7, 7 + 3), qRgb(0, 0, 0)); // opaque image: parent's colour
    EXPECT_EQ(centred.pixel(1, 1), qRgb(255, 0, 0));       // outside the picture nothing is drawn

    image.SetTransparent(true);
    EXPECT_EQ(parent.grab().toImage().pixel(5 + 7, 7 + 3), qRgb(255, 0, 0));

    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(10, 6));
    image.SetPicture(QPixmap(30, 25));
    EXPECT_EQ(image.size(), QSize(30, 25));
    image.SetPicture(QPixmap());
    EXPECT_EQ(image.size(), QSize(30, 25)); // no picture: the size stays
}
