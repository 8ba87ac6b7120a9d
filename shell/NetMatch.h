#pragma once
// A net match in the window: --host waits for one guest, --join calls a host.
// The host plays red, the guest blue; each peer reads only its own side's keys.
// The window's handlers that change the match (ОК, Escape, Рестарт, Меню) are
// taken over and sent through the rollback session, which runs them on both
// peers at one frame; leaving (Выход, ВЫХОД, closing the window) ends the match
// for both. The menus, the sound settings and the music stay each player's own.
//
// The trace and the demo of a net match hold its confirmed frames only, each
// once, as the match came out after every correction, and the handlers that ran
// through the session: played back offline, the demo gives that trace.
#include "net/EnetLink.h"
#include "net/MatchGame.h"
#include "net/Meeting.h"
#include "shell/DemoFile.h"
#include "shell/DemoPlayer.h"
#include "shell/DemoRecorder.h"
#include "shell/FrameTrace.h"
#include "shell/TfmMain.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct NetOptions {
    bool host = false;
    std::uint16_t port = net::kDefaultPort; // --host: listens here; --join: calls here
    std::string address;                    // --join
    int delay = 0;                          // frames between a key and its frame
    // --meet: the meeting server's HOST and port; empty for none. A host then
    // registers for a code, a guest with `code` asks for the host by it.
    std::string meetHost;
    std::uint16_t meetPort = meet::kMeetDefaultPort;
    std::optional<meet::Code> code;
};

class NetMatch : public QObject,
                 public TfmMain::Observer,
                 private net::RollbackGame,
                 private net::HandlerRunner
{
    Q_OBJECT
  public:
    // `recorder`, `trace`: what the run writes (nullptr: nothing); they are
    // taken off the window and fed from here. `script`: a scripted peer.
    NetMatch(TfmMain &form, NetOptions options, DemoRecorder *recorder, FrameTrace *trace,
             std::optional<DemoScript> script);
    ~NetMatch() override;

    // Opens the link and starts the ticks; false with a message when it cannot.
    bool Start(QString &error);
    // The run is over: leaves the match if it still runs and says goodbye.
    void Close();
    // Where a match that goes out of step is written when the run writes no demo
    // of its own (the file is kept only then).
    const QString &ReportDemo() const { return reportDemo_; }
    // 0 when the match ended by a player leaving, 1 when the link failed, 3 on a desync.
    int ExitCode() const { return exitCode_; }

    // The window's handlers as the trace and the demo see them: only those that
    // ran through the session.
    void BeforeHandler(const QString &component, const QString &handler,
                       std::uint16_t key) override;
    void AfterHandler(const QString &handler) override;
    void SoundPlayed(const QString &name, bool heard) override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The match as the session runs it.
    std::any Save() const override { return game_.Save(); }
    void Restore(const std::any &snapshot) override { game_.Restore(snapshot); }
    std::uint64_t Checksum(const std::any &snapshot) const override
    {
        return game_.Checksum(snapshot);
    }
    void Advance(const net::FrameInput &input, bool draw) override;
    void Confirmed(std::int64_t frame, const net::FrameInput &input) override;
    // A handler from either peer, run by the window.
    void RunHandler(net::Side side, const net::HandlerEvent &event) override;

    bool divert(const QString &component, std::uint16_t key);
    void tick();
    void step(std::uint64_t nowMs);
    void startSession();
    void shareSettings();
    TDXInputStates scriptInput();
    void runScriptStep(const DemoStep &step);
    void finish(const QString &message, int exitCode);
    // The bug report's own demo: put in place, or removed.
    void dropReport(bool keep);
    void showStats();
    // The meeting server's part of a tick: its datagrams in and out, the code
    // shown once it comes, the call once the host is known.
    void meetStep(std::uint64_t nowMs);
    QString meetingFailure(net::Meeting::Failure failure) const;
    QJsonObject netFigures() const;

    TfmMain &form_;
    NetOptions options_;
    DemoRecorder *recorder_;
    FrameTrace *trace_;
    // For a bug report: the demo written when the run names none.
    std::unique_ptr<DemoRecorder> ownRecorder_;
    QString reportDemo_;
    std::optional<DemoScript> script_;
    net::Side side_;
    QString baseTitle_;

    std::unique_ptr<net::EnetLink> link_;
    std::optional<net::Meeting> meeting_;
    bool codeShown_ = false;
    std::unique_ptr<net::RollbackSession> session_;
    net::MatchGame game_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::uint64_t nextStepMs_ = 0;
    bool inTick_ = false, over_ = false;
    int exitCode_ = 0;

    // Handlers pressed here, waiting for a frame of their own.
    std::deque<net::HandlerEvent> pending_;
    bool runningShared_ = false; // a handler from the session is running
    bool takesInput_ = true;     // the next Step takes this side's input for a new frame
    bool timerAtFrame_ = false;  // the frame timer after the frame's handlers
    bool drewFrame_ = false;     // this tick recorded a frame for the play area
    // The frames run and not yet final: whether the match frame ran, its states
    // and its trace line, from its latest run.
    struct RunFrame {
        bool ran = false;
        TDXInputStates states;
        QJsonObject line;
    };
    std::map<std::int64_t, RunFrame> runs_;

    // What was last told to the peer and taken from it.
    std::optional<net::Settings> sentSettings_;
    std::string sentName_;
    std::optional<net::Settings> shownSettings_;
    std::string shownName_;
    bool soundsOn_ = true; // this player's own "Звуки"

    // A scripted peer: where it stands in the script, and the frames it wrote.
    std::size_t scriptAt_ = 0;
    std::int64_t framesLeftInStep_ = 0;
    std::int64_t scriptFrames_ = 0; // local inputs taken from the script
    bool scriptDone_ = false;
    std::int64_t writeUpTo_ = std::numeric_limits<std::int64_t>::max();
    std::uint64_t leaveAtMs_ = 0;
    int statsEvery_ = 0;
};
