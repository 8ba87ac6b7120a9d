#include "shell/NetMatchFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{

constexpr std::int64_t kFlushEvery = 50; // frames

} // namespace

NetMatchFiles::NetMatchFiles(TfmMain &form, net::HandlerRunner &windowHandlers,
                             DemoRecorder *recorder, FrameTrace *trace)
    : form_(form), windowHandlers_(windowHandlers), recorder_(recorder), trace_(trace),
      game_(form.Match, *this, form.dxDraw->Drawing())
{
    // Every run is played: display and timer follow it, and a sound an earlier run
    // of the frame started is only told (to the trace), not started again.
    game_.OnEvents = [this](const MatchEvents &events) { form_.PlayEvents(events); };
    game_.PlayAreaReady = [this] { return form_.dxDraw->CanDraw(); };
}

NetMatchFiles::~NetMatchFiles()
{
    form_.RemoveObserver(this);
    DropReport(false); // kept only when the match went out of step
}

void NetMatchFiles::Start()
{
    // The bug report's trace is its demo played back, so no trace is written
    // meanwhile (at a line a frame it would grow fast).
    const QString report = QDir::temp().filePath(
        QStringLiteral("krugoboy-desync-%1.demo").arg(QCoreApplication::applicationPid()));
    QString ignored;
    if (!recorder_) {
        ownRecorder_ = std::make_unique<DemoRecorder>();
        if (ownRecorder_->Open(report, ignored)) {
            ownRecorder_->Attach(&form_);
            recorder_ = ownRecorder_.get();
            reportDemo_ = report;
        } else {
            ownRecorder_.reset();
        }
    }
    // Each frame is written once, when it is final: from here, not by the window.
    for (TfmMain::Observer *o :
         {static_cast<TfmMain::Observer *>(recorder_), static_cast<TfmMain::Observer *>(trace_)})
        if (o)
            form_.RemoveObserver(o);
    form_.AddObserver(this);
}

void NetMatchFiles::GiveBack()
{
    form_.RemoveObserver(this);
    DropReport(false);
    if (notWriting_)
        recorder_ = std::exchange(notWriting_, nullptr);
    for (TfmMain::Observer *o :
         {static_cast<TfmMain::Observer *>(recorder_), static_cast<TfmMain::Observer *>(trace_)})
        if (o)
            form_.AddObserver(o);
}

void NetMatchFiles::DropReport(bool keep)
{
    if (ownRecorder_) {
        if (keep)
            ownRecorder_->Finish();
        else
            ownRecorder_->Output().Discard();
        recorder_ = nullptr;
        ownRecorder_.reset();
    }
}

void NetMatchFiles::JoinedMidway(std::uint32_t traceFrames)
{
    framesWritten_ = traceFrames;
    if (trace_)
        trace_->ContinueFrom(traceFrames);
    runs_.clear();
    if (ownRecorder_) {
        DropReport(false);
    } else if (recorder_ && inRunDemo_) {
        // Put aside and back, the match before it plays back as it was.
        std::fprintf(stderr, "a match joined midway is not recorded: the run's demo goes on "
                             "without it\n");
        notWriting_ = std::exchange(recorder_, nullptr);
    } else if (recorder_) {
        std::fprintf(stderr, "a match joined midway is not recorded: a demo starts at the menu\n");
        recorder_->Output().Discard();
        recorder_ = nullptr;
    }
}

void NetMatchFiles::RunHandler(const net::HandlerEvent &event)
{
    runningShared_ = true;
    windowHandlers_.RunHandler(event);
    runningShared_ = false;
    timerAtFrame_ = form_.Match.Display().timerOn;
}

void NetMatchFiles::BeforeHandler(const QString &component, const QString &handler,
                                  std::uint16_t key)
{
    if (!runningShared_)
        return;
    if (trace_)
        trace_->BeforeHandler(component, handler, key);
    runs_[session_->RunningFrame()].handlers.push_back({component, handler, key, {}});
}

void NetMatchFiles::AfterHandler(const QString &handler)
{
    if (runningShared_ && trace_)
        runs_[session_->RunningFrame()].handlers.back().line = trace_->HandlerLine(handler);
}

void NetMatchFiles::SoundPlayed(const QString &name, bool heard)
{
    if (trace_)
        trace_->SoundPlayed(name, heard);
}

void NetMatchFiles::Advance(const net::FrameInput &input, bool draw)
{
    if (trace_)
        trace_->BeforeFrame(net::kNetLagCount);
    timerAtFrame_ = form_.Match.Display().timerOn;
    runs_[session_->RunningFrame()].handlers.clear(); // the handlers of this run only
    game_.Advance(input, draw);
    drewFrame_ = drewFrame_ || (draw && timerAtFrame_);
    RunFrame &r = runs_[session_->RunningFrame()];
    r.ran = timerAtFrame_;
    r.states = input.states;
    r.line = trace_ && r.ran ? trace_->FrameLine() : QJsonObject();
}

void NetMatchFiles::Confirmed(std::int64_t frame, const net::FrameInput &)
{
    auto it = runs_.find(frame);
    if (it == runs_.end())
        return;
    if (frame < writeUpTo_)
        for (Handler &h : it->second.handlers) {
            if (recorder_)
                recorder_->BeforeHandler(h.component, h.name, h.key);
            if (trace_)
                trace_->WriteHandlerLine(std::move(h.line));
        }
    if (it->second.ran && frame < writeUpTo_) {
        ++framesWritten_;
        if (trace_)
            trace_->WriteFrameLine(std::move(it->second.line), netFigures(frame));
        if (recorder_)
            recorder_->RecordFrame(net::kNetLagCount, it->second.states);
    }
    runs_.erase(runs_.begin(), std::next(it));
    // Twice a second the confirmed frames go to the demo (the trace writes each
    // line at once), so that a killed process leaves a demo that plays up to
    // where its trace stops.
    if (recorder_ && frame % kFlushEvery == kFlushEvery - 1)
        recorder_->Flush();
}

QJsonObject NetMatchFiles::netFigures(std::int64_t frame) const
{
    const net::SessionStats &s = session_->Stats();
    QJsonObject o;
    o["roundTripMs"] = std::round(s.roundTripMs * 10) / 10;
    o["rollback"] = s.lastRollback;
    o["maxRollback"] = s.maxRollback;
    o["framesAhead"] = std::round(s.framesAhead * 100) / 100 + 0.0; // never -0
    o["packetLoss"] = std::round(s.packetLoss * 1000) / 1000;
    o["waits"] = double(s.waits);
    o["dropped"] = double(s.dropped);
    o["delay"] = s.delay;
    o["frame"] = double(frame); // with runMs: the pace
    o["runMs"] = double(s.runMs);
    // The key-to-screen lag: its mean and its worst over the match so far.
    o["keyLagMs"] = std::round(s.keyLagMs * 10) / 10;
    o["keyLagMaxMs"] = double(s.keyLagMaxMs);
    return o;
}
