#pragma once
// The window base of the game: a top-level widget with its own taskbar button
// that minimises itself.
#include <QWidget>

class TDXForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TDXForm(QWidget *parent = nullptr) : QWidget(parent, Qt::Window) {}
};
