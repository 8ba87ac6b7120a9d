#include "shell/NetMatch.h"

#include "desktop/Application.h"
#include "desktop/VclControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <cmath>
#include <cstdio>

namespace
{

constexpr std::uint64_t kStepMs = 10; // a net match runs at 100 frames a second
// Time values start here, so that the session's "a while ago" never goes below zero.
constexpr std::uint64_t kClockStart = 1'000'000;
// A scripted peer that has played its script stays this long, so that the other
// peer gets every input of it, before it leaves.
constexpr std::uint64_t kLingerMs = 1000;
constexpr std::uint64_t kLingerMaxMs = 10'000;
constexpr std::size_t kMaxPending = 8; // handlers pressed faster than frames run

} // namespace

NetMatch::NetMatch(TfmMain &form, NetOptions options, DemoRecorder *recorder, FrameTrace *trace,
                   std::optional<DemoScript> script)
    : form_(form), options_(std::move(options)), recorder_(recorder), trace_(trace),
      script_(std::move(script)), side_(options_.host ? net::Red : net::Blue),
      game_(form.Match, *this, form.dxDraw->Drawing())
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &NetMatch::tick);
    // Every run's sounds ask the gate below; display and timer follow each run.
    game_.OnEvents = [this](const MatchEvents &events) { form_.PlayEvents(events); };
}

NetMatch::~NetMatch()
{
    Close();
    dropReport(false); // kept only when the match went out of step
    form_.Divert = nullptr;
    form_.SoundGate = nullptr;
}

bool NetMatch::Start(QString &error)
{
    std::string why;
    meet::Endpoint server;
    if (!options_.meetHost.empty() &&
        !net::Resolve(options_.meetHost, options_.meetPort, server, why)) {
        error = tr("Нет сервера встреч: %1").arg(QString::fromStdString(why));
        return false;
    }
    const bool byCode = !options_.host && options_.code;
    link_ = options_.host ? net::EnetLink::Host(options_.port, "", why)
            : byCode      ? net::EnetLink::Open(why)
                          : net::EnetLink::Join(options_.address, options_.port, why);
    if (!link_) {
        error = QString::fromStdString(why);
        return false;
    }
    if (!options_.meetHost.empty()) {
        const meet::Endpoint local{net::LocalAddressToward(server), link_->Port()};
        meeting_ = options_.host ? net::Meeting::Host(server, local)
                                 : net::Meeting::Guest(server, *options_.code, local);
    }
    // A match that goes out of step is written for a bug report: where the run
    // names no demo, to a temporary one. Its trace is that demo played back, so
    // no trace is written meanwhile (at a line a frame it would grow fast).
    const QString report = QDir::temp().filePath(
        QStringLiteral("krugoboy-desync-%1").arg(QCoreApplication::applicationPid()));
    QString ignored;
    if (!recorder_) {
        ownRecorder_ = std::make_unique<DemoRecorder>();
        if (ownRecorder_->Open(report + QStringLiteral(".demo"), ignored)) {
            ownRecorder_->Attach(&form_);
            recorder_ = ownRecorder_.get();
            reportDemo_ = report + QStringLiteral(".demo");
        } else {
            ownRecorder_.reset();
        }
    }
    // The trace and the demo are fed from here: each frame once, when it is final.
    for (TfmMain::Observer *o :
         {static_cast<TfmMain::Observer *>(recorder_), static_cast<TfmMain::Observer *>(trace_)})
        if (o)
            form_.RemoveObserver(o);
    form_.AddObserver(this);
    form_.installEventFilter(this);
    form_.Divert = [this](const QString &component, std::uint16_t key) {
        return divert(component, key);
    };
    form_.SoundGate = [this](const QString &name) {
        return soundsOn_ && (!session_ || session_->StartSound(name.toStdString()));
    };
    // The frames come from the ticks here, never from the window's idle timer.
    form_.dxTimer.SetManual(true);
    // An error box would stop this peer's frames while the other peer runs on.
    Application::SetErrorReporter([this](const QString &caption, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        if (script_)
            return;
        auto *box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
    // The other peer's controls: red's name and the frag limit are the host's,
    // blue's name is the guest's.
    const bool host = side_ == net::Red;
    form_.Edit1->setReadOnly(!host);
    form_.edFragL->setReadOnly(!host);
    form_.Edit2->setReadOnly(host);
    for (QWidget *box :
         {static_cast<QWidget *>(form_.RedHuman), static_cast<QWidget *>(form_.CheckBox4),
          static_cast<QWidget *>(form_.BlueHuman), static_cast<QWidget *>(form_.CheckBox6)})
        box->setEnabled(host);

    // A scripted peer names itself before it calls.
    if (script_)
        while (scriptAt_ < script_->steps.size() &&
               script_->steps[scriptAt_].kind != DemoStep::Frames)
            runScriptStep(script_->steps[scriptAt_++]);

    baseTitle_ = form_.windowTitle();
    form_.setWindowTitle(
        baseTitle_ +
        (meeting_ ? (host ? tr("  —  ждём код матча от сервера встреч")
                          : tr("  —  ищем матч %1")
                                .arg(QString::fromStdString(meet::ShowCode(*options_.code))))
         : host   ? QStringLiteral("  —  waiting for a player on port %1").arg(link_->Port())
                  : QStringLiteral("  —  calling %1:%2")
                      .arg(QString::fromStdString(options_.address))
                      .arg(options_.port)));
    clock_.start();
    timer_.start(1);
    return true;
}

void NetMatch::Close()
{
    over_ = true; // this side ended it: nothing more to tell the player
    timer_.stop();
    if (!link_)
        return;
    if (meeting_)
        if (const auto leave = meeting_->Leave())
            link_->SendRaw(leave->to, leave->bytes);
    if (session_ && !session_->Ended()) {
        session_->Leave();
        for (const net::Outgoing &o : session_->TakeOutgoing())
            link_->Send(o);
    }
    link_->Disconnect(300);
    link_.reset();
}

// ---- the window's handlers

bool NetMatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &form_ && event->type() == QEvent::Close)
        Close(); // closing the window leaves the match
    return QObject::eventFilter(watched, event);
}

bool NetMatch::divert(const QString &component, std::uint16_t key)
{
    if (runningShared_)
        return false; // the session runs it: the window's own handler
    const auto share = [this](net::HandlerEvent event) {
        if (pending_.size() < kMaxPending)
            pending_.push_back(std::move(event));
        return true;
    };
    if (component.isEmpty()) // a key: only Escape does anything in a match
        return key != 27 || share({net::EventCode::Escape, 0, {}});
    if (component == QLatin1String("bbRun")) {
        if (side_ != net::Red) {
            form_.setWindowTitle(baseTitle_ + QStringLiteral("  —  the host starts the match"));
            statsEvery_ = -200; // the hint stays a few seconds
            return true;
        }
        return share(net::RunEvent({form_.edFragL->Text(), form_.Edit1->Text(), form_.Edit2->Text(),
                                    form_.RedHuman->Checked() || form_.CheckBox4->Checked(),
                                    form_.BlueHuman->Checked() || form_.CheckBox6->Checked(),
                                    form_.CheckBox4->Checked(), form_.CheckBox6->Checked()}));
    }
    if (component == QLatin1String("BitBtn1"))
        return share({net::EventCode::Restart, 0, {}});
    if (component == QLatin1String("BitBtn3"))
        return share({net::EventCode::Menu, 0, {}});
    if (component == QLatin1String("BitBtn4") || component == QLatin1String("bbClose")) {
        Close(); // the other player is told at once
        Application::Terminate();
        return true;
    }
    if (component == QLatin1String("bbSound")) {
        // The sound settings are this player's own: the match's own switch of the
        // sounds stays as the rules set it on both peers, and "Звуки" mutes here.
        soundsOn_ = form_.Sound->Checked();
        if (form_.Music->Checked())
            form_.mpMusic->Play();
        else
            form_.mpMusic->Stop();
        form_.HideControl(form_.pnSound);
        return true;
    }
    return false; // the menus are each player's own
}

void NetMatch::RunHandler(net::Side, const net::HandlerEvent &event)
{
    runningShared_ = true;
    switch (event.code) {
    case net::EventCode::Run: {
        // The match start reads its controls: they show what the host chose.
        const MatchSettings s = net::SettingsOf(event);
        form_.Edit1->SetText(s.redName);
        form_.Edit2->SetText(s.blueName);
        form_.edFragL->SetText(s.fragLimit);
        form_.CheckBox4->SetChecked(s.redComputer);
        form_.RedHuman->SetChecked(s.redPlays && !s.redComputer);
        form_.CheckBox6->SetChecked(s.blueComputer);
        form_.BlueHuman->SetChecked(s.bluePlays && !s.blueComputer);
        form_.ClickButton(QStringLiteral("bbRun"));
        break;
    }
    case net::EventCode::Escape:
        form_.PressKey(27);
        break;
    case net::EventCode::Restart:
        form_.ClickButton(QStringLiteral("BitBtn1"));
        break;
    case net::EventCode::Menu:
        form_.ClickButton(QStringLiteral("BitBtn3"));
        break;
    }
    runningShared_ = false;
    timerAtFrame_ = form_.Match.Display().timerOn;
}

void NetMatch::BeforeHandler(const QString &component, const QString &handler, std::uint16_t key)
{
    if (!runningShared_)
        return;
    if (trace_)
        trace_->BeforeHandler(component, handler, key);
    if (recorder_)
        recorder_->BeforeHandler(component, handler, key);
}

void NetMatch::AfterHandler(const QString &handler)
{
    if (runningShared_ && trace_)
        trace_->AfterHandler(handler);
}

void NetMatch::SoundPlayed(const QString &name, bool heard)
{
    if (trace_)
        trace_->SoundPlayed(name, heard);
}

// ---- the frames

void NetMatch::Advance(const net::FrameInput &input, bool draw)
{
    if (trace_)
        trace_->BeforeFrame(net::kNetLagCount);
    timerAtFrame_ = form_.Match.Display().timerOn;
    game_.Advance(input, draw);
    drewFrame_ = drewFrame_ || (draw && timerAtFrame_);
    RunFrame &r = runs_[session_->RunningFrame()];
    r.ran = timerAtFrame_;
    r.states = input.states;
    r.line = trace_ && r.ran ? trace_->FrameLine() : QJsonObject();
}

void NetMatch::Confirmed(std::int64_t frame, const net::FrameInput &)
{
    auto it = runs_.find(frame);
    if (it == runs_.end())
        return;
    if (it->second.ran && frame < writeUpTo_) {
        if (trace_)
            trace_->WriteFrameLine(std::move(it->second.line), netFigures());
        if (recorder_)
            recorder_->RecordFrame(net::kNetLagCount, it->second.states);
    }
    runs_.erase(runs_.begin(), std::next(it));
}

void NetMatch::startSession()
{
    net::SessionOptions o;
    o.side = side_;
    o.delay = options_.delay;
    net::RollbackGame &game = *this;
    session_ = std::make_unique<net::RollbackSession>(game, o);
    sentName_ = (side_ == net::Red ? form_.Edit1 : form_.Edit2)->Text().toStdString();
    session_->Send(net::Hello{net::kProtocolVersion, side_, sentName_}, true);
    nextStepMs_ = kClockStart + std::uint64_t(clock_.elapsed());
    form_.setWindowTitle(baseTitle_ + (side_ == net::Red ? QStringLiteral("  —  red, online")
                                                         : QStringLiteral("  —  blue, online")));
}

void NetMatch::tick()
{
    if (inTick_ || over_ || Application::Terminating())
        return;
    inTick_ = true;
    const std::uint64_t now = kClockStart + std::uint64_t(clock_.elapsed());
    link_->Service(0);
    if (meeting_)
        meetStep(now);
    if (over_) {
        inTick_ = false;
        return;
    }
    if (!session_) {
        if (link_->GetState() == net::EnetLink::State::Connected)
            startSession();
        else if (link_->GetState() == net::EnetLink::State::Closed)
            finish(QStringLiteral("No net match: %1")
                       .arg(QString::fromStdString(link_->ClosedBecause())),
                   1);
    }
    if (session_ && !over_) {
        for (const std::vector<std::uint8_t> &d : link_->TakeReceived())
            session_->Receive(d, now);
        // One frame a tick of 10 ms; a peer that fell far behind does not burst.
        for (int n = 0; n < 4 && now >= nextStepMs_ && !session_->Ended() && !over_; ++n) {
            step(now);
            nextStepMs_ += kStepMs;
        }
        if (now > nextStepMs_ + 5 * kStepMs)
            nextStepMs_ = now;
    }
    // A handler in the frames may have closed the link (Выход).
    if (session_ && link_) {
        for (const net::Outgoing &o : session_->TakeOutgoing())
            link_->Send(o);
        link_->Service(0);
        if (!over_ && session_->Ended()) {
            const net::SessionEnd &end = session_->End();
            const int code = end.reason == net::EndReason::PeerLeft ? 0
                             : end.reason == net::EndReason::Desync ? 3
                                                                    : 1;
            finish(QStringLiteral("The net match is over: %1.")
                       .arg(QString::fromStdString(end.message)),
                   code);
        } else if (!over_ && link_->GetState() == net::EnetLink::State::Closed) {
            finish(QStringLiteral("The net match is over: %1.")
                       .arg(QString::fromStdString(link_->ClosedBecause())),
                   1);
        }
    }
    inTick_ = false;
}

void NetMatch::meetStep(std::uint64_t nowMs)
{
    for (const net::EnetLink::Raw &raw : link_->TakeRaw())
        meeting_->Receive(raw.from, raw.bytes, nowMs);
    for (const net::Meeting::Datagram &d : meeting_->Step(nowMs))
        link_->SendRaw(d.to, d.bytes);
    if (meeting_->Failed() != net::Meeting::Failure::None && !session_) {
        finish(meetingFailure(meeting_->Failed()), 1);
        return;
    }
    if (meeting_->Code() && !codeShown_) {
        codeShown_ = true;
        const std::string code = meet::ShowCode(*meeting_->Code());
        // Scripts and tests read this line; the player reads the caption.
        std::fprintf(stderr, "match code: %s\n", code.c_str());
        std::fflush(stderr);
        if (!session_)
            form_.setWindowTitle(baseTitle_ + tr("  —  код матча %1: назовите его другому игроку")
                                                  .arg(QString::fromStdString(code)));
    }
    if (meeting_->CallAt() && link_->GetState() == net::EnetLink::State::Connecting)
        link_->Connect(*meeting_->CallAt());
}

QString NetMatch::meetingFailure(net::Meeting::Failure failure) const
{
    switch (failure) {
    case net::Meeting::Failure::NoAnswer:
        return tr("Сервер встреч не отвечает.");
    case net::Meeting::Failure::NotFound:
        return tr("Матча с таким кодом нет: проверьте код.");
    case net::Meeting::Failure::Full:
        return tr("Сервер встреч переполнен: попробуйте позже.");
    case net::Meeting::Failure::TooMany:
        return tr("Слишком много попыток: подождите немного.");
    case net::Meeting::Failure::None:
        break;
    }
    return {};
}

void NetMatch::shareSettings()
{
    if (side_ == net::Red) {
        // The guest sees the host's choices as they are made.
        const net::Settings now{form_.Edit1->Text().toStdString(),
                                form_.Edit2->Text().toStdString(),
                                form_.edFragL->Text().toStdString()};
        if (sentSettings_ != now) {
            session_->Send(now, true);
            sentSettings_ = now;
        }
        const auto &hello = session_->PeerHello();
        if (hello && hello->name != shownName_) {
            shownName_ = hello->name;
            form_.Edit2->SetText(QString::fromStdString(shownName_));
        }
    } else {
        const std::string name = form_.Edit2->Text().toStdString();
        if (name != sentName_) {
            session_->Send(net::Hello{net::kProtocolVersion, side_, name}, true);
            sentName_ = name;
        }
        const auto &s = session_->PeerSettings();
        if (s && s != shownSettings_) {
            shownSettings_ = s;
            form_.Edit1->SetText(QString::fromStdString(s->redName));
            form_.edFragL->SetText(QString::fromStdString(s->fragLimit));
        }
    }
}

void NetMatch::step(std::uint64_t nowMs)
{
    shareSettings();
    TDXInputStates local;
    std::optional<net::HandlerEvent> event;
    if (script_) {
        if (takesInput_)
            local = scriptInput();
        if (scriptDone_ && leaveAtMs_ == 0)
            leaveAtMs_ = nowMs + kLingerMs;
    } else {
        form_.dxInput.Update();
        local = form_.dxInput.States;
    }
    if (takesInput_ && !pending_.empty()) {
        event = std::move(pending_.front());
        pending_.pop_front();
    }
    const net::RollbackSession::Tick tick = session_->Step(local, std::move(event), nowMs);
    takesInput_ = tick == net::RollbackSession::Tick::Ran;
    if (drewFrame_ && form_.dxDraw->CanDraw())
        form_.dxDraw->Flip();
    drewFrame_ = false;
    if (++statsEvery_ >= 50) {
        statsEvery_ = 0;
        showStats();
    }
    // A scripted peer leaves once the other peer has had time to take all of its input.
    if (scriptDone_ && nowMs >= leaveAtMs_ &&
        (session_->ConfirmedFrames() >= writeUpTo_ || nowMs >= leaveAtMs_ + kLingerMaxMs)) {
        session_->Leave();
        finish(QString(), 0);
    }
}

TDXInputStates NetMatch::scriptInput()
{
    const std::vector<DemoStep> &steps = script_->steps;
    // The steps up to the next frame step, once the handlers pressed before are on their way.
    if (pending_.empty())
        while (scriptAt_ < steps.size() && steps[scriptAt_].kind != DemoStep::Frames)
            runScriptStep(steps[scriptAt_++]);
    if (scriptAt_ >= steps.size()) {
        if (!scriptDone_)
            writeUpTo_ = scriptFrames_ + options_.delay;
        scriptDone_ = true;
        return {};
    }
    const DemoStep &s = steps[scriptAt_];
    if (framesLeftInStep_ == 0)
        framesLeftInStep_ = s.count;
    // A frame carries one handler: while more wait, the frames keep the script where it is.
    if (pending_.size() <= 1) {
        ++scriptFrames_;
        if (--framesLeftInStep_ == 0)
            ++scriptAt_;
    }
    return s.states;
}

void NetMatch::runScriptStep(const DemoStep &step)
{
    // The guest takes only its own name from the script; the rest is the host's.
    if (side_ != net::Red &&
        !(step.kind == DemoStep::Set && step.component == QLatin1String("Edit2")))
        return;
    RunWindowStep(form_, step);
}

void NetMatch::finish(const QString &message, int exitCode)
{
    if (over_)
        return;
    over_ = true;
    exitCode_ = exitCode;
    timer_.stop();
    if (exitCode == 3) {
        // The match as this side saw it, for a bug report.
        if (!reportDemo_.isEmpty())
            std::fprintf(stderr, "this side's match is written to %s\n",
                         reportDemo_.toUtf8().constData());
        dropReport(true);
    }
    if (!message.isEmpty()) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        form_.setWindowTitle(baseTitle_ + QStringLiteral("  —  ") + message);
        // A box only where a player can see it and close it.
        const QString platform = QGuiApplication::platformName();
        if (!script_ && platform != QLatin1String("offscreen") &&
            platform != QLatin1String("minimal"))
            QMessageBox::information(&form_, Application::Title(), message);
    }
    Application::Terminate();
}

void NetMatch::dropReport(bool keep)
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

QJsonObject NetMatch::netFigures() const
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
    return o;
}

void NetMatch::showStats()
{
    const net::SessionStats &s = session_->Stats();
    form_.setWindowTitle(
        baseTitle_ + QStringLiteral("  —  %1, %2 ms, rollback %3, ahead %4, loss %5 %")
                         .arg(side_ == net::Red ? QStringLiteral("red") : QStringLiteral("blue"))
                         .arg(std::lround(s.roundTripMs))
                         .arg(s.lastRollback)
                         .arg(std::abs(s.framesAhead) < 0.05 ? 0.0 : s.framesAhead, 0, 'f', 1)
                         .arg(s.packetLoss * 100, 0, 'f', 1));
}
