/*
 * Builds the online screen and switches it between two pages laid over each other in one group
 * box: the choice of how to play, and the wait while a match is being set up. The constructor
 * creates the widgets of both and ends on the choice; ShowChoice and ShowWait then fill in the
 * texts and show one page with its own bottom button. The panel acts on nothing itself: clicks are
 * left for its owner to connect.
 */
#include "shell/OnlinePanel.h"

#include "shell/PanelLook.h"

using namespace panel_look;

namespace
{
QLabel *centred(QWidget *parent, QRect geometry, int points, QColor colour, bool bold)
{
    QLabel *l = note(parent, geometry, points);
    l->setAlignment(Qt::AlignCenter);
    vcl::SetFontColorOf(*l, QPalette::WindowText, colour);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    return l;
}
} // namespace

OnlinePanel::OnlinePanel(QWidget *parent) : TPanel(parent)
{
    setObjectName(QStringLiteral("pnOnline"));
    lookLikeTheGamesPanels(*this, {128, 96, 497, 433});
    auto *group = new TGroupBox(this);
    group->setGeometry(8, 8, 481, 370);
    group->setTitle(tr("Игра по сети"));

    choice_ = new QWidget(group);
    // Both pages take this same rectangle, 20 down to clear the group's title: 20 + 350 is the
    // group's height of 370.
    choice_->setGeometry(0, 20, 481, 350);
    label(choice_, {16, 10}, tr("Сервер встреч:"));
    MeetServer = place<TEdit>(choice_, {176, 4, 289, 31}, kNavy);
    MeetServer->setObjectName(QStringLiteral("edMeetServer"));
    MeetServer->setMaxLength(260);

    Host = button(choice_, {16, 48, 200, 33}, tr("СОЗДАТЬ МАТЧ"), kRed);
    Host->setObjectName(QStringLiteral("bbHost"));
    note(choice_, {226, 44, 244, 50}, 9,
         tr("Код матча даст сервер встреч; в локальной сети матч виден и без него."));

    label(choice_, {16, 104}, tr("Код или адрес:"));
    JoinWhat = place<TEdit>(choice_, {176, 98, 169, 31}, kNavy);
    JoinWhat->setObjectName(QStringLiteral("edJoin"));
    JoinWhat->setMaxLength(260);
    Join = button(choice_, {355, 97, 110, 33}, tr("ВОЙТИ"), kNavy);
    Join->setObjectName(QStringLiteral("bbJoin"));
    // The same code or address, to watch instead of playing.
    note(choice_, {176, 132, 169, 40}, 9, tr("Или смотреть этот матч, ничего в нём не меняя:"));
    Watch = button(choice_, {355, 134, 110, 33}, tr("СМОТРЕТЬ"), kNavy);
    Watch->setObjectName(QStringLiteral("bbWatch"));

    label(choice_, {16, 184}, tr("В локальной сети:"));
    LanHosts = new QListWidget(choice_);
    LanHosts->setObjectName(QStringLiteral("lsLanHosts"));
    LanHosts->setGeometry(16, 210, 329, 86);
    vcl::SetFontSizeOf(*LanHosts, 11);
    vcl::SetFontColorOf(*LanHosts, QPalette::Text, kNavy);
    JoinLan = button(choice_, {355, 210, 110, 33}, tr("К НЕМУ"), kNavy);
    JoinLan->setObjectName(QStringLiteral("bbJoinLan"));

    Problem = note(choice_, {16, 300, 450, 48}, 10);
    Problem->setObjectName(QStringLiteral("lbOnlineProblem"));
    vcl::SetFontColorOf(*Problem, QPalette::WindowText, kRed);

    wait_ = new QWidget(group);
    wait_->setGeometry(0, 20, 481, 350);
    Code = centred(wait_, {8, 40, 465, 90}, 40, kRed, true);
    Code->setObjectName(QStringLiteral("lbMatchCode"));
    // Lets the player select the code with the mouse and copy it for the other player.
    Code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Waiting = centred(wait_, {8, 150, 465, 40}, 16, kMaroon, true);
    Waiting->setObjectName(QStringLiteral("lbWaiting"));
    WaitingNote = centred(wait_, {16, 200, 449, 120}, 11, kNavy, false);
    WaitingNote->setWordWrap(true);

    // Back and Cancel share one rectangle and belong to the panel, not to the pages, so hiding a
    // page does not hide its button: each switch has to swap the two as well.
    Back = button(this, {368, 388, 121, 33}, tr("НАЗАД"), kNavy);
    Back->setObjectName(QStringLiteral("bbOnlineBack"));
    Cancel = button(this, {368, 388, 121, 33}, tr("ОТМЕНА"), kNavy);
    Cancel->setObjectName(QStringLiteral("bbOnlineCancel"));
    // Until this call nothing is hidden, and both pages and both buttons would show on top of each
    // other.
    ShowChoice();
}

void OnlinePanel::ShowChoice(const QString &problem)
{
    // Called without an argument, this clears the last error.
    Problem->setText(problem);
    wait_->hide();
    Cancel->hide();
    choice_->show();
    Back->show();
}

void OnlinePanel::ShowWait(const QString &headline, const QString &waiting, const QString &note)
{
    Code->setText(headline);
    Waiting->setText(waiting);
    WaitingNote->setText(note);
    choice_->hide();
    Back->hide();
    wait_->show();
    Cancel->show();
}
