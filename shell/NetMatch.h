#pragma once
// A net match in the window: --host waits for one guest, --join calls a host,
// --watch shows a host's match to a watcher, who changes nothing.
// The host plays red, the guest blue; each peer reads only its own side's keys.
// The window's handlers that change the match (ОК, Escape, Рестарт, Меню) are
// taken over and sent through the rollback session, which runs them on both
// peers at one frame; leaving (Выход, ВЫХОД, closing the window) ends the match
// for both. The menus, the sound settings and the music stay each player's own.
//
// This is the window's side only: the link and the session are pumped by
// net::NetPump, the trace and the demo are NetMatchFiles', a scripted peer's
// keys come from ScriptedPeer.
#include "desktop/Application.h"
#include "net/NetPump.h"
#include "shell/DemoFile.h"
#include "shell/DemoRecorder.h"
#include "shell/FrameTrace.h"
#include "shell/NetMatchFiles.h"
#include "shell/ScriptedPeer.h"
#include "shell/TfmMain.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>
#include <string>

// What a player chose, as the pump takes it: host (on `port`; 0 for the default),
// or join `join` (a match code or ADDRESS[:PORT]); `meetServer` HOST[:PORT] ("":
// none). The command line and the online screen both come through here.
net::PumpOptions NetMatchOptions(bool host, int port, const QString &join,
                                 const QString &meetServer, int delay);

class NetMatch : public QObject, private net::HandlerRunner, private net::NetPump::Peer
{
    Q_OBJECT
  public:
    // `recorder`, `trace`: what the run writes (nullptr: nothing). `script`: a scripted peer.
    NetMatch(TfmMain &form, net::PumpOptions options, DemoRecorder *recorder, FrameTrace *trace,
             std::optional<DemoScript> script);
    ~NetMatch() override;

    // Opens the link and starts the ticks; false with a message when it cannot.
    bool Start(QString &error);
    // Started from the menu: a match that ends before it began (no meeting
    // server, an unknown code, a host that does not answer, the player giving up)
    // gives the window back as it was and says so (EndedBeforeMatch) instead of
    // ending the program. A failed Start gives it back too; PlayerError says why.
    // One that met its peer begins as in a program just started and, when it
    // ends, gives back the menu and the match as they were before it, with a box
    // that says why (EndedAfterMatch); only leaving the program ends the run.
    void ReturnToMenu()
    {
        toMenu_ = true;
        files_.InRunDemo();
    }
    // The player leaves the match for the menu; the other player is told.
    void LeaveToMenu();
    const QString &PlayerError() const { return playerError_; }
    // The port this side's link listens on (the host's match port).
    std::uint16_t Port() const { return pump_.Port(); }
    bool Watching() const { return watching_; }
    // The player gives up waiting: the window is given back, nothing is emitted.
    void GiveUp();
    // The run is over: leaves the match if it still runs and says goodbye.
    void Close();
    // Where a match that goes out of step is written when the run writes no demo
    // of its own (the file is kept only then).
    const QString &ReportDemo() const { return files_.ReportDemo(); }
    // 0 when the match ended by a player leaving, 1 when the link failed, 3 on a desync.
    int ExitCode() const { return exitCode_; }
    // Whether another player ever joined: a run that failed before that wrote
    // nothing worth keeping.
    bool Met() const { return met_; }
    // What the status line over the play area and the menu says now ("" when hidden).
    QString StatusText() const;
    // The handler a click (or, with no component, a key) shares with the other
    // peer in a match, to run on both at one frame; none for this player's own
    // screens. A refused match start shares nothing all the same.
    static std::optional<net::EventCode> SharedCode(const QString &component, std::uint16_t key);
    // Whether a click leaves the match (Выход, ВЫХОД).
    static bool Leaves(const QString &component);

  signals:
    void CodeReady(const QString &code);
    void PeerArrived();
    void PeerAwaited(); // the host waits again
    void EndedBeforeMatch(const QString &text);
    void EndedAfterMatch(const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // A handler from either peer, run by the window.
    void RunHandler(const net::HandlerEvent &event) override;
    // The pump's questions.
    void Started() override;
    TDXInputStates BeforeStep(bool newFrame, std::uint64_t nowMs) override;
    bool HoldsFrame() override { return script_ && !watching_ && script_->HoldsFrame(); }
    bool AfterStep(std::uint64_t nowMs) override;
    void CodeGiven(const meet::Code &code) override;
    void WaitingAgain() override;
    void Over(const net::PumpEnd &end) override;
    std::uint8_t View() const override;
    std::uint32_t TraceFrames() const override { return files_.FramesWritten(); }
    void Joined(const net::Welcome &welcome) override;
    // A watcher's own answers: the clicks and keys that would change the match
    // (true: taken, with a hint), and its status line.
    bool watcherMayNot(const QString &component);
    void showWatching(std::uint64_t nowMs);

    void runShared(const net::HandlerEvent &event);
    bool divert(const QString &component, std::uint16_t key);
    void takeOverWindow();
    void giveBackWindow();
    void shareSettings();
    void showStats();
    void setStatus(const QString &status);
    QString endMessage(const net::PumpEnd &end) const;
    // What the player reads of an end, in the game's language.
    QString endText(const net::PumpEnd &end) const;
    // The status line inside the window, for `forMs` (0: until replaced).
    void say(const QString &text, std::uint64_t forMs = 0);
    void showBox(const QString &text);
    void backToMenu(const QString &text);
    void showLink(std::uint64_t nowMs);
    QString waitingText() const;
    // The match this side calls: its code, or the host's ADDRESS:PORT.
    QString hostShown() const;
    static QString watchersFull();

    TfmMain &form_;
    NetMatchFiles files_;
    net::NetPump pump_;
    std::optional<ScriptedPeer> script_;
    net::Side side_;
    bool watching_; // this run watches
    QString baseTitle_;
    QTimer timer_;
    int exitCode_ = 0;
    bool met_ = false;
    int statsEvery_ = 0;
    class QLabel *status_ = nullptr;
    std::uint64_t statusUntilMs_ = 0; // 0: the status stays
    bool shownInterrupted_ = false;
    QElapsedTimer clock_; // for how long a hint stays

    // What was last taken from the peer and shown.
    std::optional<net::Settings> shownSettings_;
    std::string shownName_;
    bool toMenu_ = false, tookOver_ = false;
    bool soundTickTakenOver_ = true; // "Звуки" when the window was taken over
    QString playerError_;
    Application::ErrorReporter formerReporter_;
};
