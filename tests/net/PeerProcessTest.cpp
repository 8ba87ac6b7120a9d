// Two game processes on this machine play one net match through the lossy relay,
// each from the same script: both peers' confirmed traces are the same, and the
// demo each one recorded plays back offline to its trace. Leaving mid-match ends
// both, cleanly, with a message on the other side.
#include "RelayThread.h"
#include "meet/MeetProtocol.h"
#include "net/EnetLink.h"
#include "net/RejoinKey.h"
#include "relay/UdpRelay.h"
#include "support/GameProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace net;

namespace
{

// A UDP port on 127.0.0.1 that nothing holds just now, for a game process to
// bind later. It is taken below the kernel's ephemeral range: a port the kernel
// hands out for a bind to port 0 (a relay's, a guest's, another test's) could be
// given to someone else between this check and the game's own bind.
std::uint16_t freePort()
{
    static std::uint32_t next = 0;
    if (next == 0)
        next = std::uint32_t(getpid()) * 7919u;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint16_t port = std::uint16_t(20000 + next++ % 12000);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no free UDP port between 20000 and 32000";
    return 0;
}

// A trace's lines without the net figures, which each peer measures for itself.
std::vector<QByteArray> confirmedLines(const QString &path)
{
    QFile f(path);
    std::vector<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonObject o = QJsonDocument::fromJson(line).object();
        o.remove(QStringLiteral("net"));
        lines.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    return lines;
}

int countOf(const std::vector<QByteArray> &lines, const QByteArray &what)
{
    int n = 0;
    for (const QByteArray &l : lines)
        n += l.count(what);
    return n;
}

// The lines without the panels: a guest's are its own screens.
std::vector<QByteArray> withoutPanels(std::vector<QByteArray> lines)
{
    for (QByteArray &line : lines) {
        QJsonObject o = QJsonDocument::fromJson(line).object();
        o.remove(QStringLiteral("panels"));
        line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    return lines;
}

// The same lines, the first that differs named.
void expectSameLines(const std::vector<QByteArray> &lines, const std::vector<QByteArray> &wanted,
                     const char *who)
{
    ASSERT_EQ(lines.size(), wanted.size()) << who;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        ASSERT_EQ(lines[i].toStdString(), wanted[i].toStdString()) << who << ", line " << i + 1;
}

class PeerProcesses : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Starts the game in the test's folder, without a window or a sound card.
    void start(QProcess &p, const QStringList &arguments)
    {
        PrepareGameProcess(p, dir.path());
        p.start(QStringLiteral(KRUG_GAME_EXE),
                QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + arguments);
        ASSERT_TRUE(p.waitForStarted(10'000));
    }
    // Waits for the process to end by itself, at most `seconds`; kills it past that.
    static bool ends(QProcess &p, int seconds)
    {
        if (p.waitForFinished(seconds * 1000))
            return true;
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    QStringList peer(bool host, std::uint16_t port, const QString &script, const char *name)
    {
        const QString n = QLatin1String(name);
        return {host ? QStringLiteral("--host") : QStringLiteral("--join"),
                host ? QString::number(port) : QStringLiteral("127.0.0.1:%1").arg(port),
                QStringLiteral("--play"),
                script,
                QStringLiteral("--trace"),
                dir.filePath(n + QStringLiteral(".jsonl")),
                QStringLiteral("--record"),
                dir.filePath(n + QStringLiteral(".demo"))};
    }
    // Plays a demo without a window, as fast as it goes: its trace's lines.
    std::vector<QByteArray> playedOffline(const QString &demo)
    {
        QProcess replay;
        start(replay, {QStringLiteral("--fps"), QStringLiteral("0"), QStringLiteral("--play"), demo,
                       QStringLiteral("--trace"), path("replay.jsonl")});
        EXPECT_TRUE(ends(replay, 60)) << demo.toStdString();
        EXPECT_EQ(replay.exitCode(), 0) << demo.toStdString();
        return confirmedLines(path("replay.jsonl"));
    }
    // Writes `demoText` as the demo NAME and plays it offline: the lines a net
    // match of its script must trace. The menu's clicks are each player's own
    // screens, so they are left out.
    std::vector<QByteArray> offlineLines(const char *name, const char *demoText)
    {
        QFile script(path(name));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly)) << name;
        script.write(demoText);
        script.close();
        std::vector<QByteArray> lines;
        for (const QByteArray &line : playedOffline(script.fileName()))
            if (!line.contains("\"event\":\"bbPlayClick\"") &&
                !line.contains("\"event\":\"bbCloseClick\""))
                lines.push_back(line);
        return lines;
    }
    // Host and guest play `script`, the guest calling `guestPort` (a relay's or
    // the host's own), both with `more` options; both end by themselves with 0.
    // Gives what each said, the host's first.
    std::pair<QByteArray, QByteArray> playBoth(const QString &script, std::uint16_t hostPort,
                                               std::uint16_t guestPort,
                                               const QStringList &more = {})
    {
        QProcess host, guest;
        start(host, peer(true, hostPort, script, "host") + more);
        start(guest, peer(false, guestPort, script, "guest") + more);
        const bool guestEnded = ends(guest, 120), hostEnded = ends(host, 30);
        std::pair said{host.readAllStandardError(), guest.readAllStandardError()};
        EXPECT_TRUE(guestEnded && hostEnded)
            << said.first.toStdString() << said.second.toStdString();
        EXPECT_EQ(host.exitCode(), 0) << said.first.toStdString();
        EXPECT_EQ(guest.exitCode(), 0) << said.second.toStdString();
        return said;
    }
    // The host traced `expected` line for line, the guest too but for its own panels.
    void expectBothTraced(const std::vector<QByteArray> &expected)
    {
        expectSameLines(confirmedLines(path("host.jsonl")), expected, "host");
        expectSameLines(withoutPanels(confirmedLines(path("guest.jsonl"))), withoutPanels(expected),
                        "guest");
    }
    QTemporaryDir dir;
};

TEST_F(PeerProcesses, PlayOneMatchThroughALossyRelayThatEachRecordedDemoGivesOffline)
{
    const std::uint16_t hostPort = freePort();
    // 50 to 150 ms each way, 8 % lost, some twice and some overtaken.
    RelayThread relay(hostPort, {50, 100, 0.08, 0.03, 0.05, 7});
    ASSERT_TRUE(relay.Valid());
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest;
    start(host, peer(true, hostPort, script, "host"));
    start(guest, peer(false, relay.Port(), script, "guest"));
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded)
        << host.readAllStandardError().toStdString() << guest.readAllStandardError().toStdString();
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_EQ(guest.exitCode(), 0) << guest.readAllStandardError().toStdString();

    const auto hostLines = confirmedLines(path("host.jsonl"));
    const auto guestLines = confirmedLines(path("guest.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    ASSERT_EQ(hostLines.size(), guestLines.size());
    for (std::size_t i = 0; i < hostLines.size(); ++i)
        ASSERT_EQ(hostLines[i], guestLines[i]) << "line " << i + 1;
    // The match the script plays: kills on both sides, a block, a victory, Рестарт, Escape.
    EXPECT_GE(countOf(hostLines, "\"name\":\"Death\""), 4);
    EXPECT_GE(countOf(hostLines, "\"name\":\"BLOCK\""), 1);
    EXPECT_GE(countOf(hostLines, "\"RedFrags\":1,"), 1);
    EXPECT_GE(countOf(hostLines, "\"pnWinner\""), 1);
    EXPECT_EQ(countOf(hostLines, "\"event\":\"BitBtn1Click\""), 1);
    EXPECT_EQ(countOf(hostLines, "\"event\":\"FormKeyDown\""), 1);
    // The link was a bad one: the guest corrected its guesses, and said so in its trace.
    QFile raw(path("guest.jsonl"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QJsonObject net;
    for (const QByteArray &line : raw.readAll().split('\n'))
        if (line.contains("\"net\""))
            net = QJsonDocument::fromJson(line).object()["net"].toObject();
    std::printf("the guest's link at the end: %s\n",
                QJsonDocument(net).toJson(QJsonDocument::Compact).constData());
    EXPECT_GE(net["maxRollback"].toInt(), 2);
    EXPECT_GT(net["roundTripMs"].toDouble(), 100);
    EXPECT_GT(net["packetLoss"].toDouble(), 0);

    for (const char *name : {"host", "guest"})
        EXPECT_EQ(playedOffline(dir.filePath(QLatin1String(name) + QStringLiteral(".demo"))),
                  hostLines)
            << name << "'s demo";
}

// Two scripted peers given one demo play the match it describes, over a lossy
// link: both traces are the demo's own offline, frame for frame and handler for
// handler. The demo has Escape, a menu click of the host's own and a new match
// start in a row, twice, and ends with ВЫХОД; the menu's clicks are each
// player's own screens, so they are not in a net match's trace, and the
// guest's panels are its own. With an input delay (chosen by hand here, by
// the link on a loaded machine) the host's own clicks after Escape still come
// before the next start's frame: the script holds that frame until Escape ran.
TEST_F(PeerProcesses, ScriptedPeersPlayExactlyTheMatchTheirDemoDescribes)
{
    const auto expected = offlineLines(
        "order.demo", "krugoboy-demo 1\nset Edit1 Ann\nset Edit2 Bob\nset edFragL 3\nclick bbPlay\n"
                      "click bbRun\nframes 150 10 7 11\nframes 50 10 3 5\nkey 27\nclick bbPlay\n"
                      "click bbRun\nframes 120 10 2 8\nframes 30 10 4 9\nkey 27\nclick bbPlay\n"
                      "set edFragL 1\nclick bbRun\nframes 80 10 7\nframes 3 10 5\nclick bbClose\n");
    ASSERT_GT(expected.size(), 400u);

    for (const QStringList &delay :
         {QStringList{}, QStringList{QStringLiteral("--delay"), QStringLiteral("3")}}) {
        SCOPED_TRACE(delay.join(QLatin1Char(' ')).toStdString());
        const std::uint16_t hostPort = freePort();
        RelayThread relay(hostPort, {30, 40, 0.05, 0.02, 0.05, 3});
        ASSERT_TRUE(relay.Valid());
        playBoth(path("order.demo"), hostPort, relay.Port(), delay);
        expectBothTraced(expected);
    }
}

// A frag limit refused at ОК ("x", then " ") shows the error box and readies
// no arena: the window runs no frame then, and neither peer of a net match
// does (no winner screen). Then a limit that is a number starts the match. Both
// peers' traces are the offline run's, and each one's demo plays back to it.
TEST_F(PeerProcesses, ARefusedFirstStartRunsNoFrameOnEitherPeer)
{
    const auto expected =
        offlineLines("refused.demo",
                     "krugoboy-demo 1\nset edFragL x\nclick bbPlay\nclick bbRun\nframes 80 10 2 8\n"
                     "set edFragL  \nclick bbRun\nframes 80 10 3\nset edFragL 1\nclick bbRun\n"
                     "frames 200 10 7 11\nclick bbClose\n");
    // Offline: no winner screen after either refusal, and the arena's frames after the last start.
    ASSERT_GT(expected.size(), 360u);
    EXPECT_EQ(countOf(expected, "pnWinner"), 0);
    EXPECT_GE(countOf(expected, "\"sprites\":[{"), 100);

    const std::uint16_t port = freePort();
    const auto [hostSaid, guestSaid] = playBoth(path("refused.demo"), port, port);
    for (auto [who, said] : {std::pair{"host", hostSaid}, std::pair{"guest", guestSaid}})
        // The error box, once for each refused limit.
        EXPECT_EQ(said.count("is not a valid integer value"), 2)
            << who << ": " << said.toStdString();
    expectBothTraced(expected);
    for (const char *name : {"host", "guest"})
        // The menu's screens are each player's own and not in a net match's demo:
        // after a refused start the options screen stays open on the peer, not in the replay.
        expectSameLines(withoutPanels(playedOffline(
                            dir.filePath(QLatin1String(name) + QStringLiteral(".demo")))),
                        withoutPanels(confirmedLines(
                            dir.filePath(QLatin1String(name) + QStringLiteral(".jsonl")))),
                        name);
}

// Lines a running game has written to the trace it writes under a temporary
// name next to `path` (or to `path`, once it is done).
int linesWritten(const QString &path)
{
    const QFileInfo file(path);
    const QStringList names = QDir(file.path()).entryList({file.fileName() + QStringLiteral("*")});
    int most = 0;
    for (const QString &name : names) {
        QFile f(QDir(file.path()).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            most = std::max(most, int(f.readAll().count('\n')));
    }
    return most;
}

// Waits until `done` or `seconds` have passed; false then.
bool waitFor(const std::function<bool()> &done, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

TEST_F(PeerProcesses, LeavingMidMatchEndsBothWithAMessage)
{
    // The host leaves with Выход after four seconds; then a guest that is killed.
    for (auto [name, text] :
         {std::pair{"short.demo", "krugoboy-demo 1\nclick bbRun\nframes 300 10 2\n"
                                  "frames 100 10 7\nclick BitBtn4\nframes 2000 10\n"},
          std::pair{"long.demo", "krugoboy-demo 1\nclick bbRun\nframes 3000 10 2\n"}}) {
        QFile script(path(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text);
    }
    {
        const std::uint16_t port = freePort();
        QProcess host, guest;
        start(host, peer(true, port, path("short.demo"), "host"));
        start(guest, peer(false, port, path("short.demo"), "guest"));
        ASSERT_TRUE(ends(host, 60));
        ASSERT_TRUE(ends(guest, 20));
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_EQ(guest.exitCode(), 0);
        EXPECT_TRUE(guest.readAllStandardError().contains("the other player left the match"));
        // Each wrote the frames it had confirmed: one match, the one ahead a little longer.
        auto lines = confirmedLines(path("guest.jsonl")),
             other = confirmedLines(path("host.jsonl"));
        if (lines.size() > other.size())
            std::swap(lines, other);
        EXPECT_GT(lines.size(), 300u);
        EXPECT_LT(other.size(), 1000u);
        ASSERT_TRUE(std::equal(lines.begin(), lines.end(), other.begin()));
        // The computer steered red on both peers, with no key of red's pressed.
        std::set<double> redX;
        for (const QByteArray &line : lines)
            redX.insert(QJsonDocument::fromJson(line).object()["RedX"].toDouble());
        EXPECT_GT(redX.size(), 5u);
    }
    {
        const std::uint16_t port = freePort();
        QProcess host, guest;
        start(host, peer(true, port, path("long.demo"), "host"));
        start(guest, peer(false, port, path("long.demo"), "killed"));
        // Killed well into the match, however long a busy machine took to get there.
        ASSERT_TRUE(waitFor([&] { return linesWritten(path("killed.jsonl")) >= 300; }, 60));
        guest.kill(); // as a crash or a pulled cable would
        ASSERT_TRUE(ends(guest, 5));
        ASSERT_TRUE(ends(host, 30));
        EXPECT_EQ(host.exitCode(), 1);
        const QByteArray said = host.readAllStandardError();
        EXPECT_TRUE(said.contains("The net match is over")) << said.toStdString();
        // The killed guest's demo, left under its temporary name, plays back to
        // the frames its trace holds.
        const QStringList demos =
            QDir(dir.path()).entryList({QStringLiteral("killed.demo.partial-*")});
        const QStringList traces =
            QDir(dir.path()).entryList({QStringLiteral("killed.jsonl.partial-*")});
        ASSERT_EQ(demos.size(), 1);
        ASSERT_EQ(traces.size(), 1);
        const auto written = confirmedLines(dir.filePath(traces[0]));
        QProcess replay;
        start(replay, {QStringLiteral("--fps"), QStringLiteral("0"), QStringLiteral("--play"),
                       dir.filePath(demos[0]), QStringLiteral("--trace"), path("replay.jsonl")});
        ASSERT_TRUE(ends(replay, 60));
        const auto replayed = confirmedLines(path("replay.jsonl"));
        EXPECT_GT(replayed.size(), 50u);
        ASSERT_LE(replayed.size(), written.size());
        EXPECT_GE(replayed.size() + 60, written.size()); // at most the frames since the last flush
        EXPECT_TRUE(std::equal(replayed.begin(), replayed.end(), written.begin()));
    }
}

// Traces compared over the frames both saw: `watched` begins at some frame of
// `played` (after its FormCreate line, which each run writes at its own start).
void expectSameFrames(const std::vector<QByteArray> &played, const std::vector<QByteArray> &watched,
                      const char *who)
{
    ASSERT_GT(watched.size(), 1u) << who;
    const auto first = std::find(played.begin(), played.end(), watched[1]);
    ASSERT_NE(first, played.end()) << who << "'s first frame is not the players'";
    const std::size_t from = std::size_t(first - played.begin());
    const std::size_t common = std::min(played.size() - from, watched.size() - 1);
    EXPECT_GT(common, 500u) << who;
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(played[from + i], watched[1 + i]) << who << ", line " << i + 2;
}

QStringList watcher(std::uint16_t port, const QString &trace)
{
    return {QStringLiteral("--watch"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--trace"), trace};
}

// The guest's program is killed (as by a crash) mid-match and started again
// with the same command: within the host's 20 s it is given the match and both
// play on in step. Before it, callers from the guest's address that do not
// know the guest's secret are turned away. The host's demo, played offline,
// gives the host's trace, and the new guest's trace is that match from where
// it came in. Every wait is for the match's progress, with a wide ceiling.
TEST_F(PeerProcesses, AKilledGuestComesBackIntoTheSameMatch)
{
    RejoinKey probe("probe " + std::to_string(getpid()));
    if (std::string error; !probe.Keep(RejoinSecret{}, 1, error))
        GTEST_SKIP() << "no kernel keyring here (" << error
                     << "): a guest's new program cannot come back";
    probe.Forget();
    const std::uint16_t hostPort = freePort();
    RelayThread relay(hostPort, {30, 40, 0.05, 0.02, 0.05, 12});
    ASSERT_TRUE(relay.Valid());
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest, back;
    start(host, peer(true, hostPort, script, "host"));
    start(guest, peer(false, relay.Port(), script, "guest"));
    // Well into the match: kills and blood marks behind it, most of it ahead.
    ASSERT_TRUE(waitFor([&] { return linesWritten(path("host.jsonl")) >= 700; }, 240))
        << linesWritten(path("host.jsonl")) << " lines";
    guest.kill();
    ASSERT_TRUE(ends(guest, 5));
    // Strangers at the guest's address, with no secret and with a wrong one.
    for (const std::optional<RejoinSecret> &shown :
         {std::optional<RejoinSecret>(), std::optional<RejoinSecret>(RejoinSecret{7})}) {
        std::string error;
        auto stranger = EnetLink::Join("127.0.0.1", hostPort, error, shown);
        ASSERT_TRUE(stranger) << error;
        ASSERT_TRUE(waitFor(
            [&] {
                stranger->Service(5);
                return stranger->GetState() == EnetLink::State::Closed;
            },
            60));
        EXPECT_EQ(stranger->ClosedBecause(), "the host is already playing a match");
    }
    start(back, peer(false, relay.Port(), script, "back"));
    const bool backEnded = ends(back, 300), hostEnded = ends(host, 60);
    const QByteArray hostSaid = host.readAllStandardError(), backSaid = back.readAllStandardError();
    ASSERT_TRUE(backEnded && hostEnded) << hostSaid.toStdString() << backSaid.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << hostSaid.toStdString();
    EXPECT_EQ(back.exitCode(), 0) << backSaid.toStdString();
    EXPECT_TRUE(hostSaid.contains("the other player's program is back")) << hostSaid.toStdString();
    EXPECT_TRUE(backSaid.contains("back in the match at frame ")) << backSaid.toStdString();
    // A demo starts at the menu: the new program, which came in midway, writes none.
    EXPECT_FALSE(QFile::exists(path("back.demo")));

    const auto replayed = playedOffline(path("host.demo"));
    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    EXPECT_EQ(replayed, hostLines);
    const auto backLines = confirmedLines(path("back.jsonl"));
    expectSameFrames(replayed, backLines, "the guest's new program");
    // It came in well into the match and played it to the end.
    EXPECT_LT(backLines.size(), hostLines.size() - 300);
    EXPECT_GT(backLines.size(), 1000u);
}

// Two players over the lossy relay and two watchers at the host, one from the
// start and one joining midway: each watcher's trace is the players' over the
// frames it saw, and the late one was given the match as it stood.
TEST_F(PeerProcesses, WatchersSeeThePlayersMatchFrameForFrame)
{
    const std::uint16_t hostPort = freePort();
    RelayThread relay(hostPort, {30, 40, 0.05, 0.02, 0.05, 9});
    ASSERT_TRUE(relay.Valid());
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest, early, late;
    start(host, peer(true, hostPort, script, "host"));
    QThread::msleep(300);
    start(early, watcher(hostPort, path("early.jsonl")));
    start(guest, peer(false, relay.Port(), script, "guest"));
    QThread::msleep(8000); // a good part of the match, kills and blood marks among it
    start(late, watcher(hostPort, path("late.jsonl")));
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded) << host.readAllStandardError().toStdString();
    for (QProcess *w : {&early, &late}) {
        ASSERT_TRUE(ends(*w, 20));
        // The host left at the end of its script: the watchers are told so.
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
    }
    const QByteArray lateSaid = late.readAllStandardError();
    EXPECT_TRUE(lateSaid.contains("watching the match from frame ")) << lateSaid.toStdString();
    EXPECT_FALSE(lateSaid.contains("watching the match from frame 0\n"));

    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_EQ(confirmedLines(path("guest.jsonl")), hostLines);
    const auto lateLines = confirmedLines(path("late.jsonl"));
    expectSameFrames(hostLines, confirmedLines(path("early.jsonl")), "the early watcher");
    expectSameFrames(hostLines, lateLines, "the late watcher");
    // The late one came in with blood on the field and frags on the board.
    EXPECT_GT(lateLines.size(), 300u);
    EXPECT_LT(lateLines.size(), hostLines.size() - 500);
}

// A watcher's --play is its own window's: its Escape and ОК change nothing of
// the players' match, and its Выход after 700 watched frames ends its watching
// there while the players play on.
TEST_F(PeerProcesses, AWatchersScriptIsItsOwnWindowsAndEndsItsWatching)
{
    const std::uint16_t port = freePort();
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QFile own(path("own.demo"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("krugoboy-demo 1\nframes 300 10 7 11\nkey 27\nclick bbRun\nframes 400 10\n"
              "click BitBtn4\nframes 3000 10\n");
    own.close();
    QProcess host, guest, watching;
    start(host, peer(true, port, script, "host"));
    QThread::msleep(300);
    start(watching, watcher(port, path("watcher.jsonl"))
                        << QStringLiteral("--play") << own.fileName());
    start(guest, peer(false, port, script, "guest"));
    ASSERT_TRUE(ends(watching, 60));
    const QByteArray watcherSaid = watching.readAllStandardError();
    EXPECT_EQ(watching.exitCode(), 0) << watcherSaid.toStdString();
    EXPECT_EQ(guest.state(), QProcess::Running) << "the players play on";
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(guest.exitCode(), 0);
    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    EXPECT_EQ(confirmedLines(path("guest.jsonl")), hostLines);
    const auto watched = confirmedLines(path("watcher.jsonl"));
    expectSameFrames(hostLines, watched, "the scripted watcher");
    // It left with the frames its script counted (a step may run up to three
    // frames late while it catches up).
    const int frames = countOf(watched, "\"event\":\"frame\"");
    EXPECT_GE(frames, 700);
    EXPECT_LE(frames, 703);
}

// Eight watchers that never say how far they got fill the host's seats: a
// ninth is told no, the eight are let go once they are
// far behind, and the players' match goes on as if none had come.
TEST_F(PeerProcesses, ANinthWatcherIsRefusedAndSlowWatchersAreLetGo)
{
    const std::uint16_t port = freePort();
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest, ninth;
    start(host, peer(true, port, script, "host"));
    QThread::msleep(500);
    std::vector<std::unique_ptr<EnetLink>> silent;
    std::string error;
    for (std::size_t i = 0; i < EnetLink::kMaxWatchers; ++i) {
        silent.push_back(EnetLink::Watch("127.0.0.1", port, error));
        ASSERT_TRUE(silent.back()) << error;
    }
    // Connected, and taking whatever comes, but never acknowledging a frame.
    const auto serviceAll = [&silent](int ms) {
        for (int t = 0; t < ms / 10; ++t)
            for (auto &w : silent) {
                w->Service(1);
                w->TakeReceived();
            }
    };
    serviceAll(1500);
    for (auto &w : silent)
        ASSERT_EQ(w->GetState(), EnetLink::State::Connected);
    start(ninth, watcher(port, path("ninth.jsonl")));
    start(guest, peer(false, port, script, "guest"));
    ASSERT_TRUE(ends(ninth, 20));
    EXPECT_EQ(ninth.exitCode(), 1);
    // Scripts read the English line; the window shows the Russian one.
    EXPECT_TRUE(
        ninth.readAllStandardError().contains("the match has as many watchers as it takes"));
    // A watcher more than ten seconds behind is let go.
    for (int t = 0; t < 30 && std::any_of(silent.begin(), silent.end(),
                                          [](const auto &w) {
                                              return w->GetState() != EnetLink::State::Closed;
                                          });
         ++t)
        serviceAll(1000);
    for (auto &w : silent)
        EXPECT_EQ(w->WhyClosed(), EnetLink::CloseReason::TooSlow);
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(guest.exitCode(), 0);
    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    EXPECT_EQ(confirmedLines(path("guest.jsonl")), hostLines);
}

// The meeting server on this machine, as a process of the test's own; it
// ends with the test.
class MeetServerProcess
{
  public:
    MeetServerProcess()
    {
        server_.start(QStringLiteral(KRUG_MEET_EXE),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                       QStringLiteral("127.0.0.1")});
        if (server_.waitForStarted(5000) && server_.waitForReadyRead(5000)) {
            const QByteArray line = server_.readLine().trimmed();
            if (line.startsWith("listening on "))
                address_ = QStringLiteral("127.0.0.1:") + QString::fromLatin1(line.mid(13));
        }
    }
    ~MeetServerProcess()
    {
        server_.terminate();
        if (!server_.waitForFinished(3000))
            server_.kill();
        server_.waitForFinished(3000);
    }
    const QString &Address() const { return address_; }

  private:
    QProcess server_;
    QString address_;
};

// The code from the host's "match code: CODE" line, waiting at most `seconds`.
QString matchCode(QProcess &host, int seconds)
{
    QByteArray said;
    for (int i = 0; i < seconds * 10 && !said.contains("match code: "); ++i) {
        host.waitForReadyRead(100);
        said += host.readAllStandardError();
    }
    const int at = said.indexOf("match code: ");
    return at < 0 ? QString() : QString::fromLatin1(said.mid(at + 12, 9));
}

TEST_F(PeerProcesses, AGuestFindsTheHostByItsMatchCodeAndTheyPlayOneMatch)
{
    MeetServerProcess meeting;
    ASSERT_FALSE(meeting.Address().isEmpty());
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest;
    QStringList hostArgs = peer(true, freePort(), script, "host");
    start(host, hostArgs << QStringLiteral("--meet") << meeting.Address());
    const QString code = matchCode(host, 10);
    ASSERT_EQ(code.size(), 9) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(meet::ParseCode(code.toStdString())) << code.toStdString();
    QStringList guestArgs = peer(false, 0, script, "guest");
    guestArgs[1] = code.toLower(); // as a player might type it
    start(guest, guestArgs << QStringLiteral("--meet") << meeting.Address());
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded) << guest.readAllStandardError().toStdString();
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(guest.exitCode(), 0) << guest.readAllStandardError().toStdString();
    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    EXPECT_EQ(confirmedLines(path("guest.jsonl")), hostLines);
}

// A watcher that knows only the match code: the server names the host to it
// and tells the host, and it sees the match the players play.
TEST_F(PeerProcesses, AWatcherByMatchCodeSeesThePlayersMatch)
{
    MeetServerProcess meeting;
    ASSERT_FALSE(meeting.Address().isEmpty());
    const QString script = QStringLiteral(KRUG_SOURCE_DIR "/tests/net/net_match.demo");
    QProcess host, guest, watching;
    QStringList hostArgs = peer(true, freePort(), script, "host");
    start(host, hostArgs << QStringLiteral("--meet") << meeting.Address());
    const QString code = matchCode(host, 10);
    ASSERT_EQ(code.size(), 9) << host.readAllStandardError().toStdString();
    QStringList guestArgs = peer(false, 0, script, "guest");
    guestArgs[1] = code;
    start(guest, guestArgs << QStringLiteral("--meet") << meeting.Address());
    start(watching, {QStringLiteral("--watch"), code, QStringLiteral("--meet"), meeting.Address(),
                     QStringLiteral("--trace"), path("watcher.jsonl")});
    const bool guestEnded = ends(guest, 150), hostEnded = ends(host, 20);
    ASSERT_TRUE(guestEnded && hostEnded) << host.readAllStandardError().toStdString();
    ASSERT_TRUE(ends(watching, 20));
    const QByteArray watcherSaid = watching.readAllStandardError();
    EXPECT_EQ(watching.exitCode(), 0) << watcherSaid.toStdString();
    EXPECT_TRUE(watcherSaid.contains("watching the match from frame "))
        << watcherSaid.toStdString();
    const auto hostLines = confirmedLines(path("host.jsonl"));
    ASSERT_GT(hostLines.size(), 2000u);
    EXPECT_EQ(confirmedLines(path("guest.jsonl")), hostLines);
    expectSameFrames(hostLines, confirmedLines(path("watcher.jsonl")), "the watcher by code");
}

TEST_F(PeerProcesses, AMeetingThatCannotHappenEndsWithItsReason)
{
    MeetServerProcess meeting;
    ASSERT_FALSE(meeting.Address().isEmpty());
    // A port where no server answers: what a player sees when the server is down.
    const QString silent = QStringLiteral("127.0.0.1:%1").arg(freePort());
    const struct {
        QStringList arguments;
        const char *says;
    } cases[] = {
        {{QStringLiteral("--join"), QStringLiteral("ABCD-EFGH"), QStringLiteral("--meet"),
          meeting.Address()},
         "Матча с таким кодом нет"},
        {{QStringLiteral("--watch"), QStringLiteral("ABCD-EFGH"), QStringLiteral("--meet"),
          meeting.Address()},
         "Матча с таким кодом нет"},
        {{QStringLiteral("--join"), QStringLiteral("ABCD-EFGH"), QStringLiteral("--meet"), silent},
         "Сервер встреч не отвечает"},
        {{QStringLiteral("--host"), QString::number(freePort()), QStringLiteral("--meet"), silent},
         "Сервер встреч не отвечает"},
    };
    for (const auto &c : cases) {
        QProcess peer;
        start(peer, c.arguments);
        ASSERT_TRUE(ends(peer, 30)) << c.says;
        EXPECT_EQ(peer.exitCode(), 1) << c.says;
        EXPECT_TRUE(
            QString::fromUtf8(peer.readAllStandardError()).contains(QString::fromUtf8(c.says)))
            << c.says;
    }
}

// A run that fails before another player ever joined leaves the demo and the
// trace it names as they were, and no temporary file beside them.
TEST_F(PeerProcesses, ARunThatFailsBeforeItsMatchLeavesItsFilesAsTheyWere)
{
    // The host's port held by someone else, and a host that never answers.
    const std::uint16_t taken = freePort();
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(taken);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const struct {
        const char *name;
        QStringList arguments;
    } cases[] = {
        {"port in use", {QStringLiteral("--host"), QString::number(taken)}},
        {"no answer", {QStringLiteral("--join"), QStringLiteral("127.0.0.1:%1").arg(freePort())}},
    };
    for (const auto &c : cases) {
        for (const char *name : {"earlier.demo", "earlier.jsonl"}) {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("an earlier run's ") + name + "\n");
        }
        QProcess peer;
        start(peer, c.arguments + QStringList{QStringLiteral("--record"), path("earlier.demo"),
                                              QStringLiteral("--trace"), path("earlier.jsonl")});
        ASSERT_TRUE(ends(peer, 60)) << c.name;
        EXPECT_EQ(peer.exitCode(), 1) << c.name << peer.readAllStandardError().toStdString();
        for (const char *name : {"earlier.demo", "earlier.jsonl"}) {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), QByteArray("an earlier run's ") + name + "\n") << c.name;
        }
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.partial-*")}), QStringList())
            << c.name;
    }
    close(holder);
}

} // namespace
