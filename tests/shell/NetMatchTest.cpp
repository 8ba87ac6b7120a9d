// The window as the guest of a net match, against a host in the test that runs a
// small game of its own: the host's choices reach the guest's controls, the
// host's ОК starts the guest's match, the guest's Escape reaches the host as a
// handler, the guest's own ОК starts nothing, and every way of leaving tells the
// host at once. A scripted peer leaves only once both peers hold its frames final.
#include "shell/NetMatch.h"
#include "ToyGame.h"
#include "shell/ScriptedPeer.h"
#include "support/GameFixture.h"

#include "desktop/Application.h"
#include "desktop/AudioDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QValidator>

using namespace net;

namespace
{

class NetGuest : public GameFixture
{
  protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The bug report is named by the process id: a private temporary folder
        // keeps an old report of a process that once had this id out of the look.
        ASSERT_TRUE(privateTemp.isValid());
        hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
        hostClock.start();
        std::string error;
        link = EnetLink::Host(0, "127.0.0.1", error);
        ASSERT_TRUE(link) << error;
        SessionOptions o;
        o.side = Red;
        o.checksumEvery = checksumEvery();
        host = std::make_unique<RollbackSession>(toy, o);
        form->Edit2->SetText(QStringLiteral("Bob"));
        PumpOptions net;
        net.address = "127.0.0.1";
        net.port = link->Port();
        guest = std::make_unique<NetMatch>(*form, net, nullptr, nullptr, std::nullopt);
        QString why;
        ASSERT_TRUE(guest->Start(why)) << why.toStdString();
        ASSERT_TRUE(runUntil([this] { return host->PeerHello().has_value(); }));
    }
    void TearDown() override
    {
        guest.reset();
        Application::CancelTerminate();
        if (hadTemp)
            qputenv("TMPDIR", oldTemp);
        else
            qunsetenv("TMPDIR");
        GameFixture::TearDown();
    }

    // The toy's checksums are not the window's match: the host compares none.
    virtual int checksumEvery() const { return 1 << 30; }

    // The host's ticks and the window's events, every 10 ms, until `done` or 20 s
    // (a loaded machine may take much longer than an idle one).
    bool runUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            ++rounds;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            link->Service(0);
            const std::uint64_t now = 1000 + std::uint64_t(hostClock.elapsed());
            for (const auto &d : link->TakeReceived())
                host->Receive(d, now);
            if (link->GetState() == EnetLink::State::Connected && !host->Ended())
                host->Step({}, std::exchange(hostEvent, std::nullopt), now);
            // What the session says as it stops (a checksum that differs, read
            // in Receive) goes out too, as the pump sends it.
            for (const auto &o : host->TakeOutgoing())
                link->Send(o);
            link->Service(0);
            if (done())
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    QTemporaryDir privateTemp;
    bool hadTemp = false;
    QByteArray oldTemp;
    QElapsedTimer hostClock;
    int rounds = 0; // of runUntil's: the window's events, then the host's link and step
    ToyGame toy;
    std::unique_ptr<EnetLink> link;
    std::unique_ptr<RollbackSession> host;
    std::unique_ptr<NetMatch> guest;
    std::optional<HandlerEvent> hostEvent;
};

TEST_F(NetGuest, SeesTheHostsChoicesAndPlaysTheMatchTheHostStarts)
{
    EXPECT_EQ(host->PeerHello()->name, "Bob");
    EXPECT_EQ(host->PeerHello()->side, Blue);
    host->Send(Settings{"Ann", "Bob", "3"}, true);
    ASSERT_TRUE(runUntil([this] { return form->Edit1->Text() == "Ann"; }));
    EXPECT_EQ(form->edFragL->Text(), "3");
    EXPECT_EQ(form->Edit2->Text(), "Bob"); // the guest's own
    EXPECT_TRUE(form->Edit1->isReadOnly());

    // The guest's own ОК starts nothing: only the host starts the match.
    form->bbPlay->click();
    form->bbRun->click();
    ASSERT_TRUE(runUntil([this] { return host->ConfirmedFrames() > 30; }));
    EXPECT_FALSE(form->Match.Display().timerOn);
    EXPECT_EQ(toy.handlerRuns, 0);

    hostEvent = RunEvent({"3", "Ann", "Bob", true, true});
    ASSERT_TRUE(runUntil([this] { return form->Match.Display().timerOn; }));
    EXPECT_TRUE(form->pnMenu->isHidden());
    EXPECT_EQ(form->lbRedN->Caption(), "Ann");
    EXPECT_EQ(form->lbBlueN->Caption(), "Bob");

    // "Звуки" is this player's own: off, the effects go quiet here and the match's
    // switch of its sounds stays as the rules set it, as on the other peer.
    form->Sound->SetChecked(false);
    form->ClickButton(QStringLiteral("bbSound"));
    EXPECT_EQ(AudioDevice::EffectsVolume(), 0);
    EXPECT_FALSE(form->Match.State().SoundOff);
    form->pnSettings->EffectsVolume->setValue(40);
    form->Sound->SetChecked(true);
    form->ClickButton(QStringLiteral("bbSound"));
    EXPECT_EQ(AudioDevice::EffectsVolume(), 40);
    AudioDevice::SetEffectsVolume(100); // as every test starts

    // Blue's keys go to the host; red's pressed here are not the guest's to give.
    input->held.set(2);
    input->held.set(8);
    ASSERT_TRUE(runUntil([this] { return toy.state.blue > 20; }));
    EXPECT_EQ(toy.state.red, 0);
    input->held.reset();

    // Escape on the guest runs on both: the host's game gets it, the guest shows its menu.
    const std::int64_t before = toy.handlerRuns;
    form->PressKey(27);
    ASSERT_TRUE(runUntil([&] { return toy.handlerRuns > before && !form->pnMenu->isHidden(); }));
    EXPECT_FALSE(form->Match.Display().timerOn);
    EXPECT_FALSE(guest->ExitCode());
}

TEST_F(NetGuest, EveryWayOfLeavingTellsTheHostAtOnce)
{
    // Each case on a connection of its own.
    const std::vector<std::pair<const char *, std::function<void()>>> ways{
        {"Выход", [this] { form->ClickButton(QStringLiteral("BitBtn4")); }},
        {"ВЫХОД", [this] { form->ClickButton(QStringLiteral("bbClose")); }},
        {"closing the window", [this] { form->close(); }},
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        if (i > 0) {
            TearDown();
            SetUp();
        }
        ASSERT_TRUE(runUntil([this] { return host->ConfirmedFrames() > 10; })) << ways[i].first;
        ways[i].second();
        const int before = rounds;
        ASSERT_TRUE(runUntil([this] { return host->Ended(); })) << ways[i].first;
        // The guest's goodbye is on the wire when the click is over: the host
        // reads it at its link's next round or so (one held back 300 ms takes
        // some 30), long before its silence rule would end the match as lost.
        EXPECT_LE(rounds - before, 3) << ways[i].first;
        EXPECT_EQ(host->End().reason, EndReason::PeerLeft) << ways[i].first;
    }
}

// What the player is told goes on a status line inside the window, in the
// game's language: seen with no window manager, and with no title bar.
TEST_F(NetGuest, TellsThePlayerInTheWindow)
{
    ASSERT_TRUE(runUntil([this] { return guest->StatusText() == "Мы у хозяина матча"; }));
    // The link's figures in the title bar, in Russian with a decimal comma.
    const QRegularExpression figures(QStringLiteral(
        "  —  синие, пинг \\d+ мс, откат \\d+, впереди на -?\\d+,\\d, потери \\d+,\\d %$"));
    ASSERT_TRUE(runUntil([&] { return figures.match(form->windowTitle()).hasMatch(); }))
        << form->windowTitle().toStdString();
    form->bbPlay->click();
    form->bbRun->click();
    EXPECT_EQ(guest->StatusText(), "Матч начинает хозяин");
    // The hint goes after a few seconds.
    ASSERT_TRUE(runUntil([this] { return guest->StatusText().isEmpty(); }));

    // The host falls silent: after a quarter of a second the guest says so and counts.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500 && !guest->StatusText().startsWith("Связь прервана"))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(quiet.elapsed(), 250);
    EXPECT_TRUE(guest->StatusText().startsWith("Связь прервана: ждём другого игрока"))
        << guest->StatusText().toStdString();
    while (quiet.elapsed() < 2300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(guest->StatusText().contains(" 2 с из 20")) << guest->StatusText().toStdString();
    ASSERT_TRUE(runUntil([this] { return guest->StatusText() == "Связь восстановлена"; }));
    EXPECT_FALSE(guest->ExitCode());

    // A name longer than the wire carries cannot be typed.
    QString name = QString(32, QChar(0x416)); // 32 letters of two bytes: 64 bytes
    int at = 0;
    EXPECT_EQ(form->Edit2->validator()->validate(name, at), QValidator::Acceptable);
    name += QChar(0x416);
    EXPECT_EQ(form->Edit2->validator()->validate(name, at), QValidator::Invalid);
    QString broken = QStringLiteral("Bob\nframes 9");
    EXPECT_EQ(form->Edit2->validator()->validate(broken, at), QValidator::Invalid);
}

// A host whose match differs: both stop at the first second's check, and the
// guest keeps its demo of the match for a bug report.
class NetGuestOutOfStep : public NetGuest
{
  protected:
    int checksumEvery() const override { return 100; }
};

TEST_F(NetGuestOutOfStep, StopsBothNamingTheFrameAndKeepsTheMatchForABugReport)
{
    hostEvent = RunEvent({"3", "Ann", "Bob", true, true});
    // The guest hears of it a moment after the host stops (later on a busy machine).
    ASSERT_TRUE(runUntil([this] { return host->Ended() && guest->ExitCode() != 0; }));
    EXPECT_EQ(host->End().reason, EndReason::Desync);
    EXPECT_EQ(host->End().frame, 100);
    EXPECT_EQ(guest->ExitCode(), 3);
    ASSERT_FALSE(guest->ReportDemo().isEmpty());
    QFile demo(guest->ReportDemo());
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    EXPECT_TRUE(demo.readAll().contains("click bbRun\nframes "));
    demo.remove();
}

TEST_F(NetGuest, KeepsNoBugReportOfAMatchThatStayedInStep)
{
    const QString demo = guest->ReportDemo();
    ASSERT_FALSE(demo.isEmpty());
    ASSERT_EQ(QFileInfo(demo).path(), privateTemp.path());
    ASSERT_TRUE(runUntil([this] { return host->ConfirmedFrames() > 10; }));
    guest.reset();
    EXPECT_FALSE(QFile::exists(demo));
    EXPECT_TRUE(QDir(QFileInfo(demo).path())
                    .entryList({QFileInfo(demo).fileName() + QStringLiteral("*")})
                    .isEmpty());
}

} // namespace

// A scripted peer that has given every frame of its script stays until both
// peers hold them all final (or its wait runs out): this side alone holding
// them is not enough, for its Quit would end the other peer before the last
// of them, when a late handler's event holds them back there. With an input
// delay the script's frames reach that much further.
using ScriptedPeerTest = GameFixture;

TEST_F(ScriptedPeerTest, LeavesOnceBothPeersHoldItsFramesFinal)
{
    struct Case {
        int delay;
        std::uint64_t nowMs;
        std::int64_t own, peer;
        bool leaves;
    };
    // The script's last frame is given at 1000 ms: it lingers a second at least
    // and ten more at most.
    const Case cases[] = {
        {0, 1999, 5, 5, false}, {0, 2000, 5, 5, true},   {0, 2000, 5, 4, false},
        {0, 2000, 4, 5, false}, {0, 11999, 5, 4, false}, {0, 12000, 5, 0, true},
        {3, 2000, 8, 7, false}, {3, 2000, 7, 8, false},  {3, 2000, 8, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", " << c.nowMs << " ms, own "
                                        << c.own << ", peer " << c.peer);
        DemoStep frames;
        frames.kind = DemoStep::Frames;
        frames.count = 5;
        const auto none = [](const DemoStep &) { return false; };
        ScriptedPeer script(*form, DemoScript{{frames}}, net::Red, c.delay, none, none);
        for (int i = 0; i < 5; ++i)
            script.Step(true, 500);
        EXPECT_FALSE(script.Leaves(20'000, 100, 100)); // its script is not played yet
        script.Step(true, 1000);
        EXPECT_EQ(script.FramesToWrite(), 5 + c.delay);
        EXPECT_EQ(script.Leaves(c.nowMs, c.own, c.peer), c.leaves);
    }
}
