/*
 * Helpers that build or dress widgets in one call, so a screen gives just places, captions and
 * colours. Each new widget gets its parent at once, and Qt deletes it with that parent, so callers
 * hold plain pointers and delete nothing.
 */
#include "shell/PanelLook.h"

namespace panel_look
{

void lookLikeTheGamesPanels(TPanel &panel, QRect geometry)
{
    panel.setGeometry(geometry);
    panel.SetBevelOuter(TPanel::bvRaised);
    panel.SetBevelInner(TPanel::bvRaised);
    panel.SetBevelWidth(2);
    panel.SetColor(kPanelGrey);
    // A child that was not hidden explicitly would appear together with its parent.
    panel.hide();
}

TBitBtn *button(QWidget *parent, QRect geometry, const QString &caption, QColor colour)
{
    TBitBtn *b = place<TBitBtn>(parent, geometry, colour);
    b->setText(caption);
    return b;
}

TCheckBox *checkBox(QWidget *parent, QRect geometry, const QString &caption, const char *name)
{
    TCheckBox *box = place<TCheckBox>(parent, geometry, kNavy);
    box->setText(caption);
    // The object name lets the box be found by name, apart from its translated caption.
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

TLabel *label(QWidget *parent, QPoint at, const QString &caption, QColor colour)
{
    auto *l = new TLabel(parent);
    l->move(at);
    l->SetFontSize(12);
    l->SetFontColor(colour);
    l->SetCaption(caption);
    return l;
}

QLabel *note(QWidget *parent, QRect geometry, int points, const QString &text)
{
    auto *l = new QLabel(parent);
    l->setGeometry(geometry);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vcl::SetFontSizeOf(*l, points);
    vcl::SetFontColorOf(*l, QPalette::WindowText, kMaroon);
    l->setText(text);
    return l;
}

} // namespace panel_look
