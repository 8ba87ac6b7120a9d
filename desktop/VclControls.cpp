/*
 * Styles, draws and sizes the window's controls, which are Qt widgets given one shared style, a
 * fixed set of button colours and hand-drawn bevels. Colours live in each widget's palette and
 * font sizes in its QFont, so the getters read back what Qt holds. Setters that affect only the
 * drawing ask for a repaint, while labels and auto-sized pictures recompute their size when their
 * content changes. The memo sets its line height again after a change of text or font.
 */
#include "desktop/VclControls.h"

#include <QKeyEvent>

#include "desktop/Fonts.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace
{

// The classic bevelled desktop look, shared by every control; owned by the application.
QStyle *ClassicStyle()
{
    // The pointer turns null when the application deletes the style, so a later call makes a new
    // one instead of returning a dangling pointer. QWidget::setStyle takes no ownership, hence the
    // parent.
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Windows"));
        if (style)
            style->setParent(qApp);
    }
    return style;
}

// Rings of one pixel, outside in: top and left edges in topLeft, right and bottom
// edges (with both far corners) in bottomRight. Leaves r inside the rings.
void DrawFrame3D(QPainter &painter, QRect &r, QColor topLeft, QColor bottomRight, int width)
{
    // QRect::right() is left + width - 1. On a 10 by 6 rectangle at 0,0 the top strip covers x 0
    // to 8 and leaves x 9 to the right strip; r then shrinks to 8 by 4. The size test ends the
    // loop when a wide bevel has used up a small control.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

// bvNone draws nothing and leaves r as it is, so an inner bevel then starts at the panel's edge.
void DrawBevel(QPainter &painter, QRect &r, TPanel::TBevelCut cut, int width)
{
    if (cut == TPanel::bvRaised)
        DrawFrame3D(painter, r, clBtnHighlight, clBtnShadow, width);
    else if (cut == TPanel::bvLowered)
        DrawFrame3D(painter, r, clBtnShadow, clBtnHighlight, width);
}

} // namespace

namespace vcl
{

void UseClassicLook(QWidget &control)
{
    // Without the style the control keeps the one it has and still gets the colours.
    if (QStyle *style = ClassicStyle())
        control.setStyle(style);
    QPalette palette = control.palette();
    palette.setColor(QPalette::Button, clBtnFace);
    palette.setColor(QPalette::Light, clBtnHighlight);
    palette.setColor(QPalette::Midlight, cl3DLight);
    palette.setColor(QPalette::Mid, clBtnShadow);
    palette.setColor(QPalette::Dark, clBtnShadow);
    palette.setColor(QPalette::Shadow, cl3DDkShadow);
    control.setPalette(palette);
}

QColor FontColorOf(const QWidget &control, QPalette::ColorRole role)
{
    return control.palette().color(QPalette::Active, role);
}

void SetFontColorOf(QWidget &control, QPalette::ColorRole role, QColor colour)
{
    QPalette palette = control.palette();
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    control.setPalette(palette);
}

int FontSizeOf(const QWidget &control)
{
    // A QFont sized in points reports a pixel size of -1, and one sized in pixels a point size of
    // -1, so the pixel size decides which of the two to read.
    const QFont font = control.font();
    return font.pixelSize() > 0 ? PointsForPixels(font.pixelSize()) : font.pointSize();
}

void SetFontSizeOf(QWidget &control, int points)
{
    QFont font = control.font();
    // QFont refuses a pixel size of 0 or less, hence the lower limit of 1.
    font.setPixelSize(std::max(1, PixelsForPoints(points)));
    control.setFont(font);
}

} // namespace vcl

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    SetColor(clBtnFace);
}

void TPanel::SetBevelOuter(TBevelCut cut)
{
    outer_ = cut;
    update();
}

void TPanel::SetBevelInner(TBevelCut cut)
{
    inner_ = cut;
    update();
}

void TPanel::SetBevelWidth(int width)
{
    width_ = std::max(1, width);
    update();
}

QColor TPanel::Color() const
{
    return palette().color(QPalette::Window);
}

void TPanel::SetColor(QColor colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    // Qt fills the widget with the Window colour before paintEvent runs, so paintEvent draws only
    // the bevels.
    setAutoFillBackground(true);
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    // Each call shrinks r, so the order matters: on a 100 by 50 panel with width 2 the outer bevel
    // leaves 96 by 46 for the inner one.
    DrawBevel(painter, r, outer_, width_);
    DrawBevel(painter, r, inner_, width_);
}

TLabel::TLabel(QWidget *parent) : VclText(parent)
{
    setTextFormat(Qt::PlainText); // a player's name is shown as typed, never as markup
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setAutoFillBackground(true);
    AdjustBounds();
}

void TLabel::SetCaption(const QString &caption)
{
    setText(caption);
    AdjustBounds();
}

void TLabel::changeEvent(QEvent *event)
{
    VclText::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

void TLabel::AdjustBounds()
{
    const QFontMetricsF metrics(font());
    const QString measured = text().isEmpty() ? QStringLiteral(" ") : text();
    // Rounded up, so that a fractional width such as 41.2 gives 42 and the last letter is not cut.
    resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(measured))),
           static_cast<int>(std::ceil(metrics.height())));
}

TCheckBox::TCheckBox(QWidget *parent) : VclText(parent)
{
    // The caption uses the WindowText role, so SetFontColor leaves this Text colour alone.
    vcl::SetFontColorOf(*this, QPalette::Text, Qt::black);
}

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent)
{
    vcl::UseClassicLook(*this);
}

TStaticText::TStaticText(QWidget *parent) : VclText(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(2, 2, 2, 2); // the text stays inside the bevel
    setAutoFillBackground(true);
}

void TStaticText::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the two one-pixel rings lie on top of the background; they
    // fill exactly the contents margin of 2.
    VclText::paintEvent(event);
    QPainter painter(this);
    QRect r = rect();
    DrawFrame3D(painter, r, clBtnShadow, clBtnHighlight, 1);
    DrawFrame3D(painter, r, clBtnHighlight, cl3DLight, 1);
}

TMemo::TMemo(QWidget *parent) : VclText(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setReadOnly(true);
    // Must follow setReadOnly, which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    connect(this, &QTextEdit::textChanged, this, &TMemo::keepLinePitch);
}

void TMemo::changeEvent(QEvent *event)
{
    VclText::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        keepLinePitch();
}

void TMemo::keepLinePitch()
{
    // Setting the lines' format changes the document too: not again from inside.
    if (keepingPitch_)
        return;
    keepingPitch_ = true;
    const int formPitch = int(std::lround(QFontInfo(font()).pixelSize() * kFormFontLinePitch));
    QTextBlockFormat format;
    // The smaller pitch wins: a font spacing of 17 against a form pitch of 15 gives 15, while 13
    // against 15 stays 13.
    format.setLineHeight(std::min(fontMetrics().lineSpacing(), formPitch),
                         QTextBlockFormat::FixedHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Merging changes only the line height and keeps the blocks' other formatting. The separate
    // cursor leaves the user's selection alone.
    all.mergeBlockFormat(format);
    keepingPitch_ = false;
}

void TMemo::SetColor(QColor colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, colour);
    setPalette(palette);
}

void TImage::SetPicture(const QPixmap &picture)
{
    picture_ = picture;
    AdjustBounds();
    update();
}

void TImage::SetCenter(bool center)
{
    center_ = center;
    update();
}

void TImage::SetTransparent(bool transparent)
{
    transparent_ = transparent;
    update();
}

void TImage::SetAutoSize(bool autoSize)
{
    // Switching this off keeps the current size; the size from before is not restored.
    autoSize_ = autoSize;
    AdjustBounds();
}

void TImage::AdjustBounds()
{
    // Without a picture the control keeps the size the form gave it.
    if (autoSize_ && !picture_.isNull())
        resize(picture_.deviceIndependentSize().toSize());
}

void TImage::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    // Size in layout units: a 200 by 100 pixmap with a device pixel ratio of 2 counts as 100 by
    // 50.
    const QSize size = picture_.deviceIndependentSize().toSize();
    // A picture larger than the control gets a negative offset: 80 wide in 50 starts at -15 and is
    // cut on both sides.
    const QPoint at = center_ ? QPoint((width() - size.width()) / 2, (height() - size.height()) / 2)
                              : QPoint(0, 0);
    if (!transparent_ && picture_.hasAlphaChannel())
        painter.fillRect(QRect(at, size), palette().color(QPalette::Window));
    painter.drawPixmap(at, picture_);
}

void TBitBtn::keyPressEvent(QKeyEvent *event)
{
    // Enter clicks at once on the key press. Auto-repeat is left out, so holding the key down does
    // not click again from here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        return;
    }
    VclText::keyPressEvent(event);
}
