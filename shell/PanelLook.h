#pragma once
// Our panels in the look of the game's own: grey, raised twice, with its fonts
// and colours. The settings, keys and online screens are built with these.
#include "desktop/VclControls.h"

#include <QColor>
#include <QLabel>
#include <QRect>

namespace panel_look
{

inline const QColor kRed(255, 0, 0), kNavy(0, 0, 128), kMaroon(128, 0, 0),
    kPanelGrey(240, 240, 240);

void lookLikeTheGamesPanels(TPanel &panel, QRect geometry);

template <class Control> Control *place(QWidget *parent, QRect geometry, QColor colour = kMaroon)
{
    auto *control = new Control(parent);
    control->setGeometry(geometry);
    control->SetFontSize(12);
    control->SetFontColor(colour);
    return control;
}

TBitBtn *button(QWidget *parent, QRect geometry, const QString &caption, QColor colour);
TCheckBox *checkBox(QWidget *parent, QRect geometry, const QString &caption, const char *name);
TLabel *label(QWidget *parent, QPoint at, const QString &caption, QColor colour = kMaroon);
// Text that wraps in its box (a game label sizes itself to one line instead).
QLabel *note(QWidget *parent, QRect geometry, int points, const QString &text = QString());

} // namespace panel_look
