/*
 * Runs the online screen from the menu: turns what the player picks there into the options of a
 * net match, starts it, and brings the menu back when it ends. host() and join() check the input,
 * then go through start(), which builds the match and connects its signals. From there PeerArrived
 * hides the screen, a failure or early end comes back through backToChoice(), and a finished match
 * through afterMatch(). While match_ is set, Open() does nothing. One timer drives both sides of
 * the local network, searching for hosts and answering searches.
 */
#include "shell/OnlinePlay.h"

#include "net/Protocol.h"
#include "shell/GameSettings.h"
#include "shell/PanelLook.h"
#include "shell/PlayerOptions.h"
#include "shell/ProgramOptions.h"

#include <QKeyEvent>
#include <cstdio>

namespace
{
constexpr int kLanPollMs = 50;

// The host's name as the local network sees it: cut to what the wire carries.
QString fitted(QString name)
{
    while (!name.isEmpty() && !net::FitsWire(name.toStdString()))
        name.chop(1);
    return name;
}
// One end of the local network's search, opened unless it is open; a network
// that cannot be used leaves the rest of the screen working.
template <class End>
bool openOnce(std::optional<End> &end, const net::LanPlace &place, const char *otherwise)
{
    if (end)
        return true;
    std::string error;
    // The end is created first and thrown away if Open fails, so a filled optional means an open
    // end and the next call tries afresh.
    if (end.emplace(); !end->Open(place, error)) {
        std::fprintf(stderr, "krugoboy: %s: %s\n", otherwise, error.c_str());
        end.reset();
    }
    return end.has_value();
}
} // namespace

OnlinePlay::OnlinePlay(TfmMain &window, PlayerOptions &options, Setup setup)
    : window_(window), options_(options), setup_(std::move(setup))
{
    Panel = new OnlinePanel(window.pnMenu);
    // Between the match screen's ОК and ОТМЕНА, where a player about to play looks.
    WayIn =
        panel_look::button(window.pnOptions, {198, 208, 101, 25}, tr("ПО СЕТИ"), panel_look::kNavy);
    WayIn->setObjectName(QStringLiteral("bbOnline"));
    WayIn->setFocusPolicy(Qt::ClickFocus); // the game's own Tab order stays as it was
    WayIn->setToolTip(tr("Игра по сети: F2 в меню"));
    // In a match from here it takes the player back to the menu.
    connect(WayIn, &QPushButton::clicked, this, [this] {
        if (match_ && match_->Met())
            match_->LeaveToMenu();
        else
            Open();
    });
    connect(Panel->Back, &QPushButton::clicked, this, &OnlinePlay::Close);
    connect(Panel->Host, &QPushButton::clicked, this, &OnlinePlay::host);
    connect(Panel->Join, &QPushButton::clicked, this,
            [this] { join(Panel->JoinWhat->Text().trimmed(), false); });
    connect(Panel->JoinWhat, &QLineEdit::returnPressed, Panel->Join, &QPushButton::click);
    connect(Panel->Watch, &QPushButton::clicked, this,
            [this] { join(Panel->JoinWhat->Text().trimmed(), false, true); });
    // The row keeps ADDRESS:PORT as its data, so join() is told the text came from the local
    // network and must not be read as a code.
    const auto joinPicked = [this] {
        if (QListWidgetItem *item = Panel->LanHosts->currentItem())
            join(item->data(Qt::UserRole).toString(), true);
        else
            Panel->Problem->setText(tr("Выберите матч в списке локальной сети."));
    };
    connect(Panel->JoinLan, &QPushButton::clicked, this, joinPicked);
    connect(Panel->LanHosts, &QListWidget::itemActivated, this, joinPicked);
    connect(Panel->Cancel, &QPushButton::clicked, this, [this] {
        if (match_)
            match_->GiveUp();
        backToChoice(QString());
    });
    lanTimer_.setInterval(kLanPollMs);
    connect(&lanTimer_, &QTimer::timeout, this, &OnlinePlay::pollLan);
    clock_.start();
    window.installEventFilter(this);
}

OnlinePlay::~OnlinePlay()
{
    window_.removeEventFilter(this);
}

void OnlinePlay::Open()
{
    // backToChoice() has to let go of match_ before it calls here, or the screen would not come
    // back.
    if (match_)
        return;
    Panel->MeetServer->SetText(options_.MeetServer());
    Panel->ShowChoice();
    Panel->show();
    Panel->raise();
    Panel->Host->setFocus(Qt::OtherFocusReason);
    openOnce(finder_, setup_.lan, "the local network cannot be searched");
    showLanHosts();
    lanTimer_.start();
}

void OnlinePlay::Close()
{
    lanTimer_.stop();
    finder_.reset();
    // Text that is no valid server is dropped and the stored one stays; Open() then puts that one
    // back in the field.
    if (const std::optional<QString> server =
            MeetServerFromText(Panel->MeetServer->Text().trimmed()))
        options_.SetMeetServer(*server);
    options_.Save();
    window_.HideControl(Panel);
}

QString OnlinePlay::hostName() const
{
    return fitted(window_.Edit1->Text());
}

// What both ways into a match need first: a meeting server that is a name or
// address, kept for the next time. nullopt when the screen now says why not.
std::optional<QString> OnlinePlay::serverForMatch()
{
    // No result means the text cannot be used. An empty name as the result is different: host()
    // and join() take it as playing without a meeting server.
    const std::optional<QString> server = MeetServerFromText(Panel->MeetServer->Text().trimmed());
    if (!server) {
        Panel->ShowChoice(tr("Сервер встреч: имя или адрес и, если нужно, порт "
                             "(например meet.example.org:27961)."));
        return std::nullopt;
    }
    options_.SetMeetServer(*server);
    options_.Save();
    return server;
}

void OnlinePlay::host()
{
    const std::optional<QString> server = serverForMatch();
    if (!server)
        return;
    net::PumpOptions o = NetMatchOptions(true, 0, QString(), *server, setup_.delay);
    o.mapPort = setup_.mapPort;
    o.mapRouter = setup_.mapRouter;
    // Another game on this machine may hold the usual port: any free one does,
    // as the guest learns it from the meeting server or the local network.
    if (!start(o)) {
        // The failed start has already dropped its match and put its error on the screen through
        // backToChoice(). A second failure leaves the new error there; a success replaces the page
        // with the wait below.
        o.port = 0;
        if (!start(o))
            return;
    }
    announce();
    const QString name = hostName();
    // With a meeting server the headline is a placeholder until CodeReady brings the code; without
    // one it is the port the second player needs.
    Panel->ShowWait(
        server->isEmpty() ? tr("порт %1").arg(match_->Port()) : tr("…"), tr("ждём второго игрока"),
        server->isEmpty() ? tr("Сервера встреч нет: второй игрок входит по адресу этой машины "
                               "и порту %1 или находит матч «%2» в локальной сети.")
                                .arg(match_->Port())
                                .arg(name)
                          : tr("Назовите этот код второму игроку: он вводит его в поле «Код или "
                               "адрес». В локальной сети матч виден как «%1».")
                                .arg(name));
    Panel->Cancel->setFocus(Qt::OtherFocusReason);
}

void OnlinePlay::join(const QString &what, bool byLan, bool watch)
{
    const std::optional<QString> server = serverForMatch();
    if (!server)
        return;
    // A host picked from the list always comes as an address, so it skips the code checks.
    const bool byCode = !byLan && JoinsByCode(what);
    QString problem;
    std::string host, why;
    std::uint16_t port = 0;
    // The first complaint that fits wins, so the order matters. Text that JoinsByCode refuses, say
    // "server", is answered as a mistyped code, while "server:27960" has a colon and goes on to
    // ParseAddress.
    if (what.isEmpty())
        problem = tr("Введите код матча или адрес хозяина.");
    // A word without a dot or a port is a code typed wrong, not a host to look up.
    else if (!byLan && !byCode && !what.contains(QLatin1Char('.')) &&
             !what.contains(QLatin1Char(':')))
        problem = tr("«%1» — не код матча: в коде %2 знаков, цифры 2–9 и латинские буквы без "
                     "I, L и O. Адрес пишется с точками или с портом (имя:27960).")
                      .arg(what)
                      .arg(meet::kCodeSize);
    else if (byCode && server->isEmpty())
        problem = tr("Чтобы войти по коду, нужен сервер встреч.");
    else if (!byCode && !net::ParseAddress(what.toStdString(), host, port, why))
        problem = tr("Адрес хозяина: имя или IP и, если нужно, порт (например 192.168.1.5:27960).");
    if (!problem.isEmpty())
        return Panel->ShowChoice(problem);
    // The parsed host and port served only as a check: the options get the text itself. The
    // meeting server goes along only for a code, and a watcher gets -1 in place of the set delay.
    net::PumpOptions o =
        NetMatchOptions(false, 0, what, byCode ? *server : QString(), watch ? -1 : setup_.delay);
    o.watch = watch;
    if (!start(o))
        return;
    Panel->ShowWait(
        byCode ? QString::fromStdString(meet::ShowCode(*meet::ParseCode(what.toStdString())))
               : what,
        byCode ? tr("ищем матч") : tr("звоним хозяину матча"),
        watch ? tr("Зритель видит матч чуть позже игроков и ничего в нём не меняет.") : QString());
    Panel->Cancel->setFocus(Qt::OtherFocusReason);
}

// Replaces match_ and returns whether it started. On false the choice is back on the screen with
// the reason and match_ is null, so callers can return or try again. ForNetMatch() here is paired
// with LeaveNetMatch() in backToChoice() and afterMatch().
bool OnlinePlay::start(const net::PumpOptions &options)
{
    options_.ForNetMatch();
    match_ =
        std::make_unique<NetMatch>(window_, options, setup_.recorder, setup_.trace, std::nullopt);
    match_->ReturnToMenu();
    // Connected before Start(), so signals sent while it runs are not missed.
    connect(match_.get(), &NetMatch::CodeReady, this,
            [this](const QString &code) { Panel->Code->setText(code); });
    connect(match_.get(), &NetMatch::PeerArrived, this, [this] {
        announcer_.reset();
        lanTimer_.stop();
        finder_.reset();
        window_.HideControl(Panel);
        WayIn->setText(tr("ПОКИНУТЬ"));
        WayIn->setToolTip(tr("Выйти из матча по сети в меню"));
        // A watcher is shown the window as the host has it, once it is given the match.
        if (match_->Watching())
            return;
        window_.pnOptions->show();
        window_.bbRun->setFocus(Qt::OtherFocusReason);
    });
    connect(match_.get(), &NetMatch::PeerAwaited, this, [this] {
        announce();
        Panel->show();
        Panel->raise();
    });
    connect(match_.get(), &NetMatch::EndedBeforeMatch, this,
            [this](const QString &text) { backToChoice(text); });
    connect(match_.get(), &NetMatch::EndedAfterMatch, this, &OnlinePlay::afterMatch);
    QString error;
    if (match_->Start(error))
        return true;
    std::fprintf(stderr, "krugoboy: %s\n", error.toUtf8().constData());
    // Read before backToChoice(), which empties match_.
    const QString problem = match_->PlayerError();
    backToChoice(problem);
    return false;
}

// Needs match_ for the port. If the network cannot be used, the match goes on, only unseen by
// local searches. The timer is started here too, as PeerArrived stops it.
void OnlinePlay::announce()
{
    if (!openOnce(announcer_, setup_.lan, "the match is not shown on the local network"))
        return;
    announcer_->SetAnswer({match_->Port(), hostName().toStdString()});
    lanTimer_.start();
}

// The order counts: Open() refuses while match_ is set, and it clears the problem line, so the
// match goes first and the text is written last.
void OnlinePlay::backToChoice(const QString &problem)
{
    announcer_.reset();
    options_.LeaveNetMatch();
    // Called from inside the match's own tick: it goes when that is over.
    if (match_)
        match_.release()->deleteLater();
    Open();
    Panel->Problem->setText(problem);
}

// For a match that met its peer, so match_ must be set. Unlike backToChoice() it does not open the
// online screen again; it gives the button its first role back.
void OnlinePlay::afterMatch()
{
    announcer_.reset();
    lanTimer_.stop();
    finder_.reset();
    options_.LeaveNetMatch();
    // Called from inside the match's own tick: it goes when that is over.
    match_.release()->deleteLater();
    WayIn->setText(tr("ПО СЕТИ"));
    WayIn->setToolTip(tr("Игра по сети: F2 в меню"));
    (window_.pnOptions->isHidden() ? window_.bbPlay : window_.bbRun)
        ->setFocus(Qt::OtherFocusReason);
}

void OnlinePlay::pollLan()
{
    const std::uint64_t now = std::uint64_t(clock_.elapsed());
    if (announcer_) {
        // Renewed at every tick, so a name edited while the host waits reaches the next search
        // answered.
        announcer_->SetAnswer({match_->Port(), hostName().toStdString()});
        announcer_->Poll(now);
    }
    if (finder_ && Panel->isVisible() && !Panel->Waits()) {
        finder_->Poll(now);
        showLanHosts();
    }
}

void OnlinePlay::showLanHosts()
{
    const QString picked = Panel->LanHosts->currentItem()
                               ? Panel->LanHosts->currentItem()->data(Qt::UserRole).toString()
                               : QString();
    QStringList shown;
    std::vector<std::pair<QString, QString>> rows; // text, ADDRESS:PORT
    if (finder_)
        for (const net::LanHost &h : finder_->Hosts()) {
            const QString at =
                QStringLiteral("%1:%2").arg(QString::fromStdString(h.address)).arg(h.port);
            const QString name = QString::fromStdString(h.name);
            rows.emplace_back(
                QStringLiteral("%1 — %2").arg(name.isEmpty() ? tr("без имени") : name, at), at);
        }
    // Rebuilt only when it changed, so a pick stays picked.
    bool same = int(rows.size()) == Panel->LanHosts->count();
    for (int i = 0; same && i < int(rows.size()); ++i)
        same = Panel->LanHosts->item(i)->text() == rows[size_t(i)].first;
    if (same)
        return;
    Panel->LanHosts->clear();
    for (const auto &[text, at] : rows) {
        auto *item = new QListWidgetItem(text, Panel->LanHosts);
        item->setData(Qt::UserRole, at);
        // Matched by address, so a host that changed its name stays picked. With nothing picked
        // before, the text is empty and fits no row, as each address holds a colon.
        if (at == picked)
            Panel->LanHosts->setCurrentItem(item);
    }
}

bool OnlinePlay::eventFilter(QObject *watched, QEvent *event)
{
    // F2 counts only with the menu up, no winner shown, Divert unset and the button not hidden. It
    // is then swallowed even if Open() does nothing because a match is being set up.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2 &&
        !WayIn->isHidden() && !window_.Divert && !window_.pnMenu->isHidden() &&
        window_.pnWinner->isHidden()) {
        Open();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
