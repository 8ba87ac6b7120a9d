#pragma once
// The trace and the demo of a net match. They hold its confirmed frames only,
// each once, as the match came out after every correction, and the handlers
// that ran through the session, each before its frame (a handler can run in a
// correction, before the frames in front of it are final): played back
// offline, the demo gives that trace.
// A match that goes out of step is written for a bug report: where the run
// names no demo, to a temporary one, kept only then.
//
// It stands between the session and the window: the session runs the match
// through it, and the handlers that come through the session reach the window
// through it, so it sees which handlers and frames are the match's own.
#include "net/MatchGame.h"
#include "shell/DemoRecorder.h"
#include "shell/FrameTrace.h"
#include "shell/TfmMain.h"

#include <QJsonObject>
#include <limits>
#include <map>
#include <memory>
#include <vector>

class NetMatchFiles : public TfmMain::Observer, public net::RollbackGame, private net::HandlerRunner
{
  public:
    // `recorder`, `trace`: what the run writes (nullptr: nothing); they are taken
    // off the window and fed from here. `windowHandlers` runs the session's handlers.
    NetMatchFiles(TfmMain &form, net::HandlerRunner &windowHandlers, DemoRecorder *recorder,
                  FrameTrace *trace);
    ~NetMatchFiles() override;

    // Takes the files off the window; opens the bug report's demo when the run writes none.
    void Start();
    // A match that never began: the files go back on the window as they were.
    void GiveBack();
    // The session that runs the match: which frame each run is, and its figures.
    void Attach(const net::FrameClock &session)
    {
        session_ = &session;
        game_.Attach(session);
    }
    // Frames from this one on are not written (a scripted peer's lingering frames).
    void WriteOnlyBelow(std::int64_t frame) { writeUpTo_ = frame; }
    // Whether a frame was drawn since the last call, for the play area to show.
    bool TakeDrewFrame() { return std::exchange(drewFrame_, false); }
    // Where a match that goes out of step is written when the run writes no demo
    // of its own; empty when there is no such file.
    const QString &ReportDemo() const { return reportDemo_; }
    // A net match started from the menu: the run's demo holds what was played
    // offline too, so a match joined midway leaves it out and keeps the rest.
    void InRunDemo() { inRunDemo_ = true; }
    // Where a net match from the menu begins or ends, in the run's demo.
    void NetMatchBounds(bool begins)
    {
        if (DemoRecorder *r = recorder_ ? recorder_ : notWriting_)
            r->NetMatchBounds(begins);
    }
    // The bug report's own demo: put in place, or removed.
    void DropReport(bool keep);
    // Frames of the match the trace holds (or would hold) so far.
    std::uint32_t FramesWritten() const { return framesWritten_; }
    // This run joined a running match, whose trace holds `traceFrames` frames
    // before: the trace numbers on from there. A demo begins at the menu, so
    // none is written of a match joined midway (the file named is left as it was).
    void JoinedMidway(std::uint32_t traceFrames);

    // The window's handlers as the trace and the demo see them: only those that
    // ran through the session.
    void BeforeHandler(const QString &component, const QString &handler,
                       std::uint16_t key) override;
    void AfterHandler(const QString &handler) override;
    void SoundPlayed(const QString &name, bool heard) override;

    // The match as the session runs it.
    std::any Save() const override { return game_.Save(); }
    void Restore(const std::any &snapshot) override { game_.Restore(snapshot); }
    std::uint64_t Checksum(const std::any &snapshot) const override
    {
        return game_.Checksum(snapshot);
    }
    void Advance(const net::FrameInput &input, bool draw) override;
    void Confirmed(std::int64_t frame, const net::FrameInput &input) override;
    std::vector<std::uint8_t> EncodeState(const std::any &snapshot) const override
    {
        return game_.EncodeState(snapshot);
    }
    std::optional<std::any> DecodeState(std::span<const std::uint8_t> bytes) const override
    {
        return game_.DecodeState(bytes);
    }

  private:
    void RunHandler(const net::HandlerEvent &event) override;
    QJsonObject netFigures(std::int64_t frame) const;

    TfmMain &form_;
    net::HandlerRunner &windowHandlers_;
    DemoRecorder *recorder_;
    FrameTrace *trace_;
    std::unique_ptr<DemoRecorder> ownRecorder_; // the bug report's, when the run names none
    bool inRunDemo_ = false;
    DemoRecorder *notWriting_ = nullptr; // the run's demo, while a match joined midway is left out
    QString reportDemo_;
    net::MatchGame game_;
    const net::FrameClock *session_ = nullptr;
    std::int64_t writeUpTo_ = std::numeric_limits<std::int64_t>::max();
    std::uint32_t framesWritten_ = 0;

    bool runningShared_ = false; // a handler from the session is running
    bool timerAtFrame_ = false;  // the frame timer after the frame's handlers
    bool drewFrame_ = false;     // a frame was recorded for the play area
    // The frames run and not yet final: whether the match frame ran, its states
    // and its trace line, from its latest run.
    struct Handler {
        QString component, name;
        std::uint16_t key = 0;
        QJsonObject line;
    };
    struct RunFrame {
        std::vector<Handler> handlers; // run before the frame, in order
        bool ran = false;
        TDXInputStates states;
        QJsonObject line;
    };
    std::map<std::int64_t, RunFrame> runs_;
};
