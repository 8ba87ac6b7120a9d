#pragma once
// The online screen, laid over the menu like the game's own panels: the meeting
// server, hosting a match, joining one by its code or address or from the hosts
// found on the local network, watching one by its code or address; and, while a match is being set
// up, its code in large letters and what the game waits for.
#include "desktop/VclControls.h"

#include <QLabel>
#include <QListWidget>

class OnlinePanel : public TPanel
{
    Q_OBJECT
  public:
    explicit OnlinePanel(QWidget *parent);

    // What the player chooses.
    TEdit *MeetServer;
    TBitBtn *Host;
    TEdit *JoinWhat; // a code or ADDRESS[:PORT]
    TBitBtn *Join;
    TBitBtn *Watch; // the match of JoinWhat, as a watcher
    QListWidget *LanHosts;
    TBitBtn *JoinLan;
    QLabel *Problem; // an error or a hint, in red
    TBitBtn *Back;

    // While a match is being set up.
    QLabel *Code;
    QLabel *Waiting;
    QLabel *WaitingNote;
    TBitBtn *Cancel;

    // The choice, or the wait with its headline (the code, or whom we call).
    void ShowChoice(const QString &problem = QString());
    void ShowWait(const QString &headline, const QString &waiting, const QString &note);
    bool Waits() const { return !wait_->isHidden(); }

  private:
    QWidget *choice_, *wait_;
};
