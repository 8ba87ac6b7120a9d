// The online screen as a player drives it, against a real meeting server on
// this machine's loopback and another peer in the test (a small game of its own
// over the same pump the window uses): hosting shows the code and the wait,
// joining by code or from the local network list begins the match, watching by
// code shows the players' match, and what
// goes wrong before a match begins is told on the screen, which stays usable.
// The local network is searched on 127.255.255.255 at a port of this process.
#include "shell/OnlinePlay.h"
#include "LoopbackRouter.h"
#include "ToyGame.h"
#include "assets/Catalogue.h"
#include "net/MatchGame.h"
#include "shell/PlayerOptions.h"
#include "support/GameFixture.h"

#include "desktop/Application.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace net;

namespace
{

// The other peer: a toy game pumped without a window.
class ToyPeer : public NetPump::Peer
{
  public:
    explicit ToyPeer(PumpOptions options) : pump(toy, std::move(options), *this) {}
    void Started() override { started = true; }
    TDXInputStates BeforeStep(bool, std::uint64_t) override { return {}; }
    bool AfterStep(std::uint64_t) override { return true; }
    void WaitingAgain() override {}
    void CodeGiven(const meet::Code &c) override { code = meet::ShowCode(c); }
    void Over(const PumpEnd &) override { over = true; }

    ToyGame toy;
    NetPump pump;
    bool started = false, over = false;
    std::string code;
};

// A player of the real match without a window: its core's own handlers.
class PlayerCore : public NetPump::Peer
{
  public:
    explicit PlayerCore(PumpOptions options)
        : match(CatalogueImages()), handlers(match), game(match, handlers, nullptr),
          pump(game, std::move(options), *this)
    {
    }
    void Started() override
    {
        game.Attach(*pump.Session());
        started = true;
    }
    TDXInputStates BeforeStep(bool, std::uint64_t) override { return {}; }
    bool AfterStep(std::uint64_t) override { return true; }
    void WaitingAgain() override {}
    void CodeGiven(const meet::Code &c) override { code = meet::ShowCode(c); }
    void Over(const PumpEnd &) override {}

    MatchCore match;
    CoreHandlers handlers;
    MatchGame game;
    NetPump pump;
    bool started = false;
    std::string code;
};

class OnlineScreen : public GameFixture
{
  protected:
    static void SetUpTestSuite()
    {
        meet = new QProcess;
        meet->start(QStringLiteral(KRUG_MEET_EXE),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                     QStringLiteral("127.0.0.1")});
        ASSERT_TRUE(meet->waitForReadyRead(5000));
        const QString line = QString::fromLatin1(meet->readLine()).trimmed();
        ASSERT_TRUE(line.startsWith(QStringLiteral("listening on "))) << line.toStdString();
        meetPort = line.section(QLatin1Char(' '), 2).toInt();
    }
    static void TearDownTestSuite()
    {
        meet->kill();
        meet->waitForFinished();
        delete meet;
    }

    void SetUp() override
    {
        GameFixture::SetUp();
        options = std::make_unique<PlayerOptions>(
            *form, std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("k.conf"))));
        OnlinePlay::Setup setup;
        setup.lan = {"127.255.255.255", lanPort()};
        online = std::make_unique<OnlinePlay>(*form, *options, setup);
        form->bbPlay->click();
        online->WayIn->click();
        ASSERT_TRUE(online->Panel->isVisible());
        online->Panel->MeetServer->SetText(QStringLiteral("127.0.0.1:%1").arg(meetPort));
    }
    void TearDown() override
    {
        online.reset();
        options.reset();
        // A match given up (a try on a port in use, a wait given up) is deleted
        // once its own call is over: while this window still stands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Application::CancelTerminate();
        GameFixture::TearDown();
    }

    // A port of this process for the local network, apart from parallel tests.
    static std::uint16_t lanPort() { return std::uint16_t(30000 + getpid() % 20000); }

    PumpOptions toyOptions(bool host) const
    {
        PumpOptions o;
        o.host = host;
        o.port = 0;
        o.meetHost = "127.0.0.1";
        o.meetPort = std::uint16_t(meetPort);
        return o;
    }

    // The window's events, the other peer and the test's announcer, every 5 ms,
    // until `done` or `forMs`.
    bool runUntil(const std::function<bool()> &done, int forMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < forMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (peer)
                peer->pump.Tick();
            for (const auto &player : players)
                player->pump.Tick();
            if (announcer)
                announcer->Poll(std::uint64_t(clock.elapsed()) + 1000);
            if (done())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // What a match that never began leaves: the screen, the window as it was.
    void expectBackToChoice(const QString &problem)
    {
        EXPECT_TRUE(online->Panel->isVisible());
        EXPECT_FALSE(online->Panel->Waits());
        EXPECT_EQ(online->Panel->Problem->text(), problem);
        EXPECT_EQ(online->Match(), nullptr);
        EXPECT_FALSE(form->Divert);
        EXPECT_FALSE(form->Edit1->isReadOnly());
        EXPECT_TRUE(form->RedHuman->isEnabled());
        EXPECT_TRUE(options->Settings->ModernRules->isEnabled());
        EXPECT_FALSE(Application::Terminating());
    }

    void joinAndPlay(bool fromList);

    static QProcess *meet;
    static int meetPort;
    QTemporaryDir dir;
    std::unique_ptr<PlayerOptions> options;
    std::unique_ptr<OnlinePlay> online;
    std::unique_ptr<ToyPeer> peer;
    std::vector<std::unique_ptr<PlayerCore>> players;
    std::unique_ptr<LanAnnouncer> announcer;
};
QProcess *OnlineScreen::meet = nullptr;
int OnlineScreen::meetPort = 0;

TEST_F(OnlineScreen, HostShowsItsCodeAndIsFoundOnTheLocalNetworkUntilTheGuestComes)
{
    form->Edit1->SetText(QStringLiteral("Алиса"));
    online->Panel->Host->click();
    ASSERT_TRUE(online->Panel->Waits());
    EXPECT_EQ(online->Panel->Waiting->text(), "ждём второго игрока");
    ASSERT_TRUE(runUntil([&] {
        return meet::ParseCode(online->Panel->Code->text().toStdString()).has_value();
    })) << online->Panel->Code->text().toStdString();
    ASSERT_TRUE(online->Match());
    EXPECT_TRUE(form->Divert); // the window is the net match's now
    EXPECT_FALSE(options->Settings->ModernRules->isEnabled());

    LanFinder finder;
    std::string error;
    ASSERT_TRUE(finder.Open({"127.255.255.255", lanPort()}, error)) << error;
    ASSERT_TRUE(runUntil([&] {
        finder.Poll(std::uint64_t(QDateTime::currentMSecsSinceEpoch()));
        return !finder.Hosts().empty();
    }));
    EXPECT_EQ(finder.Hosts()[0].name, "Алиса");
    EXPECT_EQ(finder.Hosts()[0].port, online->Match()->Port());

    // A guest by the code shown: the screen gives way to the match screen.
    PumpOptions o = toyOptions(false);
    o.code = meet::ParseCode(online->Panel->Code->text().toStdString());
    peer = std::make_unique<ToyPeer>(o);
    ASSERT_EQ(peer->pump.Open(error), NetPump::Opened::Yes) << error;
    ASSERT_TRUE(runUntil([&] { return peer->started && online->Panel->isHidden(); }));
    EXPECT_TRUE(online->Match()->Met());
    EXPECT_TRUE(form->pnOptions->isVisible());
    EXPECT_FALSE(form->Edit1->isReadOnly()); // the host chooses the match
    EXPECT_TRUE(form->Edit2->isReadOnly());
    // The kept settings name the server the player used.
    EXPECT_EQ(options->Current().meetServer, QStringLiteral("127.0.0.1:%1").arg(meetPort));
}

// Another program holds the usual port: the menu's host takes another, and the
// window stays the new match's even once the first try is gone (or the host's
// clicks would run on its machine alone and the match go out of step).
TEST_F(OnlineScreen, AHostWhosePortIsTakenHostsOnAnotherAndKeepsTheWindow)
{
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(net::kDefaultPort);
    // Taken already by another program on this machine is as good.
    bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a);
    online->Panel->Host->click();
    ASSERT_TRUE(online->Match());
    EXPECT_NE(online->Match()->Port(), net::kDefaultPort);
    ASSERT_TRUE(runUntil([&] { return !online->Panel->Code->text().startsWith(u'…'); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->Divert) << "the window's clicks still go to the match";
    close(holder);
}

// Joins a toy host by its code or from the local network list; the host's ОК
// starts the window's match.
void OnlineScreen::joinAndPlay(bool fromList)
{
    std::string error;
    peer = std::make_unique<ToyPeer>(toyOptions(true));
    ASSERT_EQ(peer->pump.Open(error), NetPump::Opened::Yes) << error;
    ASSERT_TRUE(runUntil([&] { return !peer->code.empty(); }));
    if (fromList) {
        announcer = std::make_unique<LanAnnouncer>();
        ASSERT_TRUE(announcer->Open({"127.255.255.255", lanPort()}, error)) << error;
        announcer->SetAnswer({peer->pump.Port(), "Борис"});
        ASSERT_TRUE(runUntil([&] { return online->Panel->LanHosts->count() == 1; }));
        EXPECT_EQ(online->Panel->LanHosts->item(0)->text(),
                  QStringLiteral("Борис — 127.0.0.1:%1").arg(peer->pump.Port()));
        online->Panel->LanHosts->setCurrentRow(0);
        online->Panel->JoinLan->click();
        EXPECT_EQ(online->Panel->Waiting->text(), "звоним хозяину матча");
    } else {
        online->Panel->JoinWhat->SetText(QString::fromStdString(peer->code).toLower());
        online->Panel->Join->click();
        EXPECT_EQ(online->Panel->Code->text().toStdString(), peer->code);
        EXPECT_EQ(online->Panel->Waiting->text(), "ищем матч");
    }
    ASSERT_TRUE(runUntil([&] { return peer->started && online->Panel->isHidden(); }));
    EXPECT_TRUE(form->Edit1->isReadOnly()); // the host's choice

    peer->pump.Share(RunEvent({"3", "Ann", "Bob", true, true}));
    ASSERT_TRUE(runUntil([&] { return form->Match.Display().timerOn; }));
    EXPECT_EQ(form->lbRedN->Caption(), "Ann");
    EXPECT_TRUE(form->pnMenu->isHidden());
    EXPECT_TRUE(online->Match()->Met());
}

TEST_F(OnlineScreen, GuestByCodePlaysTheMatchTheHostStarts)
{
    joinAndPlay(false);
}

TEST_F(OnlineScreen, GuestFromTheLocalNetworkListPlaysTheMatchTheHostStarts)
{
    joinAndPlay(true);
}

// Two players met by code play; the window watches by the same code from the
// screen, is shown their match, and its own Escape changes nothing of it.
TEST_F(OnlineScreen, AWatcherByCodeIsShownThePlayersMatchAndChangesNothing)
{
    std::string error;
    players.push_back(std::make_unique<PlayerCore>(toyOptions(true)));
    PlayerCore &host = *players.back();
    ASSERT_EQ(host.pump.Open(error), NetPump::Opened::Yes) << error;
    ASSERT_TRUE(runUntil([&] { return !host.code.empty(); }));
    PumpOptions guestOptions = toyOptions(false);
    guestOptions.code = meet::ParseCode(host.code);
    players.push_back(std::make_unique<PlayerCore>(guestOptions));
    PlayerCore &guest = *players.back();
    ASSERT_EQ(guest.pump.Open(error), NetPump::Opened::Yes) << error;
    ASSERT_TRUE(runUntil([&] { return host.started && guest.started; }));
    host.pump.Share(RunEvent({"3", "Ann", "Bob", true, true}));
    ASSERT_TRUE(runUntil([&] { return host.match.Display().timerOn; }));

    online->Panel->JoinWhat->SetText(QString::fromStdString(host.code));
    online->Panel->Watch->click();
    ASSERT_TRUE(online->Match() && online->Match()->Watching());
    EXPECT_EQ(online->Panel->Code->text().toStdString(), host.code);
    EXPECT_EQ(online->Panel->Waiting->text(), "ищем матч");
    EXPECT_FALSE(online->Panel->WaitingNote->text().isEmpty());
    ASSERT_TRUE(runUntil([&] { return form->Match.Display().timerOn; }, 10'000));
    EXPECT_TRUE(online->Panel->isHidden());
    EXPECT_TRUE(form->pnOptions->isHidden());
    EXPECT_TRUE(form->pnMenu->isHidden()) << "the window as the host has it";
    EXPECT_EQ(form->lbRedN->Caption(), "Ann");
    EXPECT_EQ(host.pump.WatcherCount(), 1u);

    form->PressKey(27); // Escape
    form->ClickButton(QStringLiteral("bbRun"));
    EXPECT_EQ(online->Match()->StatusText(), "Зритель: матч ведут игроки");
    runUntil([] { return false; }, 300);
    EXPECT_TRUE(host.match.Display().timerOn) << "the players' match goes on";
    EXPECT_TRUE(form->Match.Display().timerOn);
    EXPECT_TRUE(form->pnMenu->isHidden());
}

TEST_F(OnlineScreen, WhatGoesWrongBeforeAMatchIsToldOnTheScreen)
{
    struct Case {
        const char *what;
        QString meetServer, join;
        QString problem;
        int waitMs; // how long the other side may take to say so
    };
    const QString server = QStringLiteral("127.0.0.1:%1").arg(meetPort);
    const Case cases[] = {
        {"nothing typed", server, "", "Введите код матча или адрес хозяина.", 0},
        {"a code too short", server, "ABCD-EFG",
         "«ABCD-EFG» — не код матча: в коде 8 знаков, цифры 2–9 и латинские буквы без I, L и "
         "O. Адрес пишется с точками или с портом (имя:27960).",
         0},
        {"a code without a server", "", "ABCD-EFGH", "Чтобы войти по коду, нужен сервер встреч.",
         0},
        {"a server that is not a name", "meet server;rm", "ABCD-EFGH",
         "Сервер встреч: имя или адрес и, если нужно, порт (например meet.example.org:27961).", 0},
        {"a code nobody hosts", server, "ABCD-EFGH", "Матча с таким кодом нет: проверьте код.",
         5000},
        {"a server that does not answer", "127.0.0.1:9", "ABCD-EFGH", "Сервер встреч не отвечает.",
         12000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        online->Panel->MeetServer->SetText(c.meetServer);
        online->Panel->JoinWhat->SetText(c.join);
        online->Panel->Join->click();
        if (c.waitMs) {
            ASSERT_TRUE(
                runUntil([&] { return !online->Panel->Waits() && !online->Match(); }, c.waitMs));
        }
        expectBackToChoice(c.problem);
    }

    // Giving up the wait gives the window back at once.
    online->Panel->MeetServer->SetText(server);
    online->Panel->Host->click();
    ASSERT_TRUE(online->Panel->Waits());
    // "Звуки" unticked meanwhile is this player's own choice, and stays so.
    form->Sound->SetChecked(false);
    form->ClickButton(QStringLiteral("bbSound"));
    EXPECT_FALSE(form->Match.State().SoundOff); // a net match leaves the rules' switch alone
    online->Panel->Cancel->click();
    runUntil([] { return false; }, 50);
    expectBackToChoice(QString());
    EXPECT_TRUE(form->Match.State().SoundOff);
}

// A host from the menu asks the router to forward its port while it hosts and
// has the mapping removed when its match ends; told not to, it asks nothing.
TEST_F(OnlineScreen, AHostFromTheMenuHasItsPortForwardedWhileItHosts)
{
    for (const bool mapPort : {true, false}) {
        SCOPED_TRACE(mapPort ? "forwarding" : "--no-port-map");
        LoopbackRouter router(LoopbackRouter::Answer::Honest);
        if (!router.Bound())
            GTEST_SKIP() << "UDP port 5351 of the loopback is taken: no router of the test's own";
        online.reset();
        OnlinePlay::Setup setup;
        setup.lan = {"127.255.255.255", lanPort()};
        setup.mapPort = mapPort;
        setup.mapRouter = {0x7f000001, false};
        online = std::make_unique<OnlinePlay>(*form, *options, setup);
        online->WayIn->click();
        online->Panel->MeetServer->SetText(QString());
        online->Panel->Host->click();
        ASSERT_TRUE(online->Match());
        const int port = online->Match()->Port();
        runUntil([&] { return router.Requests(port) > 0; }, mapPort ? 5000 : 1500);
        EXPECT_EQ(router.Requests(port) > 0, mapPort);
        online->Panel->Cancel->click();
        runUntil([&] { return router.Removals(port) > 0; }, mapPort ? 5000 : 300);
        EXPECT_EQ(router.Removals(port), mapPort ? 1 : 0);
    }
}

// The other player's game as a match core without a window, as a fresh
// program has it: the window's match must agree with it frame for frame.
class CorePeer : public NetPump::Peer
{
  public:
    explicit CorePeer(PumpOptions options)
        : core(CatalogueImages()), handlers(core), game(core, handlers, nullptr),
          pump(game, std::move(options), *this)
    {
    }
    void Started() override { game.Attach(*pump.Session()); }
    // Keys from the first frame on, changing every other: the window's side
    // guesses them wrong and runs its first frames again from the match's start.
    TDXInputStates BeforeStep(bool newFrame, std::uint64_t) override
    {
        if (newFrame)
            ++steps;
        TDXInputStates on;
        if (steps % 2)
            on.set();
        return on;
    }
    bool AfterStep(std::uint64_t) override { return true; }
    void WaitingAgain() override {}
    void CodeGiven(const meet::Code &) override {}
    void Over(const PumpEnd &e) override { end = e; }
    std::int64_t Confirmed() const
    {
        return pump.Session() ? pump.Session()->ConfirmedFrames() : 0;
    }

    MatchCore core;
    CoreHandlers handlers;
    MatchGame game;
    NetPump pump;
    std::optional<PumpEnd> end;
    int steps = 0;
};

// A match from the menu that met its peer begins as in a program just started
// (the offline match before it is put aside, so the peers agree), and when it
// ends, by the other player leaving or by this one, the menu and the match
// before it come back: the run goes on, for another match offline or online.
TEST_F(OnlineScreen, AMatchThatMetItsPeerEndsInTheMenuAsItWas)
{
    // An offline match first: its sprites and state are nothing like a new program's.
    online->Panel->Back->click();
    startMatch(QStringLiteral("5"));
    frames(40, {isButton1});
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(form->pnMenu->isVisible());
    const Snapshot before = form->Match.Save();
    click(form->bbPlay);

    for (const bool otherLeaves : {true, false}) {
        SCOPED_TRACE(otherLeaves ? "the other player leaves" : "this player leaves");
        online->WayIn->click();
        ASSERT_TRUE(online->Panel->isVisible());
        online->Panel->Host->click();
        ASSERT_TRUE(runUntil([&] {
            return meet::ParseCode(online->Panel->Code->text().toStdString()).has_value();
        }));
        PumpOptions o = toyOptions(false);
        o.code = meet::ParseCode(online->Panel->Code->text().toStdString());
        auto guest = std::make_unique<CorePeer>(o);
        std::string error;
        ASSERT_EQ(guest->pump.Open(error), NetPump::Opened::Yes) << error;
        const auto both = [&](const std::function<bool()> &done, int forMs = 15000) {
            return runUntil(
                [&] {
                    guest->pump.Tick();
                    return done();
                },
                forMs);
        };
        ASSERT_TRUE(both([&] { return online->Panel->isHidden() && guest->pump.Session(); }));
        EXPECT_EQ(online->WayIn->text(), "ПОКИНУТЬ");
        QString ended = QStringLiteral("(not ended)");
        QObject::connect(online->Match(), &NetMatch::EndedAfterMatch,
                         [&](const QString &text) { ended = text; });
        form->ClickButton(QStringLiteral("bbRun"));
        ASSERT_TRUE(both([&] { return guest->Confirmed() > 150 || guest->end; }));
        ASSERT_FALSE(guest->end) << guest->end->detail;
        EXPECT_TRUE(guest->core.Display().timerOn);
        EXPECT_EQ(form->Match.State().RedName, guest->core.State().RedName);

        if (otherLeaves)
            guest->pump.Close();
        else
            online->WayIn->click();
        ASSERT_TRUE(both([&] { return !online->Match() && (otherLeaves || guest->end); }));
        EXPECT_EQ(ended, otherLeaves ? QStringLiteral("Другой игрок вышел из матча.") : QString());
        if (!otherLeaves) {
            EXPECT_EQ(guest->pump.Session()->End().reason, EndReason::PeerLeft);
        }
        EXPECT_EQ(form->Match.Save(), before);
        EXPECT_TRUE(form->pnMenu->isVisible());
        EXPECT_TRUE(form->pnOptions->isVisible());
        EXPECT_TRUE(online->Panel->isHidden());
        EXPECT_FALSE(form->Divert);
        EXPECT_FALSE(form->dxTimer.Enabled());
        EXPECT_FALSE(form->Edit1->isReadOnly());
        EXPECT_TRUE(options->Settings->ModernRules->isEnabled());
        EXPECT_EQ(online->WayIn->text(), "ПО СЕТИ");
        EXPECT_FALSE(Application::Terminating());
    }
    // An offline match starts as ever.
    form->ClickButton(QStringLiteral("bbRun"));
    EXPECT_TRUE(form->Match.Display().timerOn);
    EXPECT_TRUE(form->pnMenu->isHidden());
    EXPECT_TRUE(errors.empty());
}

} // namespace
