#include "shell/NetMatch.h"

#include "desktop/Application.h"
#include "desktop/AudioDevice.h"
#include "desktop/VclControls.h"
#include "net/MatchWire.h"
#include "shell/Language.h"
#include "shell/ProgramOptions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Whether a player sees the window (and can close a box on it).
bool onScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// What a player types into a text the other peer shows: no longer than the wire
// carries whole, counted in bytes of UTF-8.
class WireText : public QValidator
{
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        return net::FitsWire(input.toStdString()) ? Acceptable : Invalid;
    }
};

constexpr std::uint64_t kHintMs = 3000; // a hint on the status line stays this long

} // namespace

net::PumpOptions NetMatchOptions(bool host, int port, const QString &join,
                                 const QString &meetServer, int delay)
{
    net::PumpOptions net;
    net.host = host;
    net.delay = delay;
    std::string why;
    if (host) {
        if (port > 0)
            net.port = std::uint16_t(port);
    } else if (JoinsByCode(join)) {
        net.code = meet::ParseCode(join.toStdString());
    } else {
        net::ParseAddress(join.toStdString(), net.address, net.port, why);
    }
    if (!meetServer.isEmpty())
        net::ParseAddress(meetServer.toStdString(), net.meetHost, net.meetPort, why,
                          meet::kMeetDefaultPort);
    return net;
}

NetMatch::NetMatch(TfmMain &form, net::PumpOptions options, DemoRecorder *recorder,
                   FrameTrace *trace, std::optional<DemoScript> script)
    : form_(form), files_(form, *this, recorder, trace), pump_(files_, options, *this),
      side_(options.host ? net::Red : net::Blue), watching_(options.watch)
{
    const auto leaves = [](const DemoStep &s) {
        return s.kind == DemoStep::Click && Leaves(s.component);
    };
    if (script && watching_)
        script_.emplace(form, std::move(*script), leaves);
    else if (script)
        script_.emplace(
            // The script's frames go in from the first delay on, whatever it becomes.
            form, std::move(*script), side_, std::max(pump_.Options().delay, 0),
            [](const DemoStep &s) {
                return (s.kind == DemoStep::Click || s.kind == DemoStep::Key) &&
                       SharedCode(s.component, s.key);
            },
            leaves);
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!Application::Terminating())
            pump_.Tick();
    });
}

NetMatch::~NetMatch()
{
    Close();
    // A match that never took the window over (its port was busy) leaves the
    // one that did as it is.
    if (tookOver_)
        form_.Divert = nullptr;
}

bool NetMatch::Start(QString &error)
{
    std::string why;
    switch (pump_.Open(why)) {
    case net::NetPump::Opened::NoMeetingServer:
        error = tr("Нет сервера встреч: %1").arg(QString::fromStdString(why));
        playerError_ = error;
        return false;
    case net::NetPump::Opened::NoLink: {
        error = QString::fromStdString(why);
        const net::PumpOptions &o = pump_.Options();
        playerError_ =
            o.host ? tr("Порт %1 занят: матч здесь не открыть.").arg(o.port)
            : o.code ? tr("Сеть недоступна: матч не начать.")
                     : tr("Хозяин матча «%1» не найден.").arg(QString::fromStdString(o.address));
        if (!toMenu_)
            showBox(playerError_);
        return false;
    }
    case net::NetPump::Opened::Yes:
        break;
    }
    files_.Start();
    takeOverWindow();
    // A scripted peer names itself before it calls.
    if (script_)
        script_->RunOpeningSteps();
    baseTitle_ = form_.windowTitle();
    const net::PumpOptions &o = pump_.Options();
    setStatus(
        watching_ ? tr("зритель матча %1").arg(hostShown())
        : pump_.Meets()
            ? (side_ == net::Red
                   ? tr("ждём код матча от сервера встреч")
                   : tr("ищем матч %1").arg(QString::fromStdString(meet::ShowCode(*o.code))))
        : side_ == net::Red
            ? QStringLiteral("waiting for a player on port %1").arg(pump_.Port())
            : QStringLiteral("calling %1:%2").arg(QString::fromStdString(o.address)).arg(o.port));
    if (!pump_.Meets() || watching_)
        say(waitingText());
    // Every 4 ms: packets wait at most that long, frames keep their 10 ms on
    // average (the pump catches up), and the process wakes a quarter as often
    // as every millisecond would.
    timer_.start(4);
    return true;
}

void NetMatch::takeOverWindow()
{
    tookOver_ = true;
    soundTickTakenOver_ = form_.Sound->Checked();
    form_.installEventFilter(this);
    form_.Divert = [this](const QString &component, std::uint16_t key) {
        return divert(component, key);
    };
    // The frames come from the pump, never from the window's idle timer.
    form_.dxTimer.SetManual(true);
    // An error box would stop this peer's frames while the other peer runs on.
    formerReporter_ = Application::SetErrorReporter([this](const QString &caption,
                                                           const QString &text) {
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
    const bool host = side_ == net::Red && !watching_;
    for (QLineEdit *edit :
         {static_cast<QLineEdit *>(form_.Edit1), static_cast<QLineEdit *>(form_.Edit2),
          static_cast<QLineEdit *>(form_.edFragL)})
        edit->setValidator(new WireText(edit));
    form_.Edit1->setReadOnly(!host);
    form_.edFragL->setReadOnly(!host);
    form_.Edit2->setReadOnly(host || watching_);
    for (QWidget *box :
         {static_cast<QWidget *>(form_.RedHuman), static_cast<QWidget *>(form_.CheckBox4),
          static_cast<QWidget *>(form_.BlueHuman), static_cast<QWidget *>(form_.CheckBox6)})
        box->setEnabled(host);
}

void NetMatch::giveBackWindow()
{
    if (!std::exchange(tookOver_, false))
        return;
    const bool putAside = toMenu_ && met_;
    if (putAside)
        files_.NetMatchBounds(false);
    files_.GiveBack();
    if (putAside)
        form_.TakeMatchBack();
    form_.removeEventFilter(this);
    form_.Divert = nullptr;
    form_.dxTimer.SetManual(false);
    Application::SetErrorReporter(std::move(formerReporter_));
    // "Звуки" changed meanwhile means what its ОК means on this computer.
    AudioDevice::SetEffectsVolume(form_.pnSettings->EffectsVolume->value());
    if (form_.Sound->Checked() != soundTickTakenOver_)
        form_.Match.SetSoundOff(!form_.Sound->Checked());
    for (QLineEdit *edit :
         {static_cast<QLineEdit *>(form_.Edit1), static_cast<QLineEdit *>(form_.Edit2),
          static_cast<QLineEdit *>(form_.edFragL)}) {
        edit->setValidator(nullptr);
        edit->setReadOnly(false);
    }
    for (QWidget *box :
         {static_cast<QWidget *>(form_.RedHuman), static_cast<QWidget *>(form_.CheckBox4),
          static_cast<QWidget *>(form_.BlueHuman), static_cast<QWidget *>(form_.CheckBox6)})
        box->setEnabled(true);
    if (status_)
        status_->hide();
    form_.setWindowTitle(baseTitle_);
}

void NetMatch::GiveUp()
{
    Close();
    giveBackWindow();
}

void NetMatch::Close()
{
    timer_.stop();
    pump_.Close();
}

void NetMatch::setStatus(const QString &status)
{
    form_.setWindowTitle(baseTitle_ + QStringLiteral("  —  ") + status);
}

QString NetMatch::waitingText() const
{
    const net::PumpOptions &o = pump_.Options();
    if (watching_)
        return pump_.Meets() ? tr("Зритель: ищем матч %1").arg(hostShown())
                             : tr("Зритель: звоним хозяину матча %1").arg(hostShown());
    return side_ == net::Red ? tr("Ждём второго игрока: порт %1").arg(pump_.Port())
                             : tr("Звоним хозяину матча %1:%2")
                                   .arg(QString::fromStdString(o.address))
                                   .arg(o.port);
}

void NetMatch::say(const QString &text, std::uint64_t forMs)
{
    if (!status_) {
        // Over the play area and the menu alike, inside the window: seen with or
        // without a window manager.
        status_ = new QLabel(&form_);
        status_->setObjectName(QStringLiteral("netStatus"));
        status_->setAlignment(Qt::AlignCenter);
        status_->setAttribute(Qt::WA_TransparentForMouseEvents);
        status_->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(0, 0, 0, 180); color: #ffd040; font-weight: bold;"
            " font-size: 13px; padding: 4px 12px; border: 1px solid #ffd040; }"));
    }
    statusUntilMs_ = forMs ? std::uint64_t(clock_.elapsed()) + forMs : 0;
    if (status_->text() == text && status_->isVisible() == !text.isEmpty())
        return;
    status_->setText(text);
    status_->adjustSize();
    status_->move((form_.width() - status_->width()) / 2, 6);
    status_->setVisible(!text.isEmpty());
    status_->raise();
}

QString NetMatch::StatusText() const
{
    return status_ && status_->isVisible() ? status_->text() : QString();
}

void NetMatch::showBox(const QString &text)
{
    // A box only where a player can see it and close it.
    if (!script_ && onScreen())
        QMessageBox::warning(form_.isVisible() ? &form_ : nullptr, Application::Title(), text);
}

void NetMatch::LeaveToMenu()
{
    std::fprintf(stderr, "left the net match for the menu\n");
    Close(); // the other player is told at once
    backToMenu(QString());
}

// Called from inside the pump's tick too: the link goes with the match, later.
void NetMatch::backToMenu(const QString &text)
{
    timer_.stop();
    giveBackWindow();
    // A box the player closes when it suits: the menu behind it is theirs again.
    if (!text.isEmpty() && !script_ && onScreen()) {
        auto *box = new QMessageBox(QMessageBox::Information, Application::Title(), text,
                                    QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
    emit EndedAfterMatch(text);
}

void NetMatch::showLink(std::uint64_t nowMs)
{
    const net::RollbackSession &session = *pump_.Session();
    if (session.Interrupted(nowMs)) {
        if (!shownInterrupted_)
            std::fprintf(stderr, "the link to the other player is interrupted\n");
        shownInterrupted_ = true;
        say(tr("Связь прервана: ждём другого игрока %1 с из %2")
                .arg(session.SilenceMs(nowMs) / 1000)
                .arg(net::SessionOptions().timeoutMs / 1000));
    } else if (shownInterrupted_) {
        shownInterrupted_ = false;
        std::fprintf(stderr, "the link to the other player is back\n");
        say(tr("Связь восстановлена"), kHintMs);
    } else if (statusUntilMs_ && std::uint64_t(clock_.elapsed()) >= statusUntilMs_) {
        say(QString());
    }
}

// ---- the window's handlers

bool NetMatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &form_ && event->type() == QEvent::Close)
        Close(); // closing the window leaves the match
    return QObject::eventFilter(watched, event);
}

std::optional<net::EventCode> NetMatch::SharedCode(const QString &component, std::uint16_t key)
{
    // The match's calls and its start run on both peers.
    for (const MatchCallRow &row : kMatchCalls)
        if (component.isEmpty() ? row.key != 0 && row.key == key
                                : row.component && component == QLatin1String(row.component))
            return row.call;
    if (component == QLatin1String("bbRun"))
        return net::EventCode::Run;
    return std::nullopt;
}

bool NetMatch::Leaves(const QString &component)
{
    return component == QLatin1String("BitBtn4") || component == QLatin1String("bbClose");
}

bool NetMatch::divert(const QString &component, std::uint16_t key)
{
    if (watching_ && watcherMayNot(component))
        return true;
    const auto share = [this](net::HandlerEvent event) {
        pump_.Share(std::move(event)); // pressed faster than frames run: dropped
        return true;
    };
    const std::optional<net::EventCode> code = SharedCode(component, key);
    if (code && *code != net::EventCode::Run)
        return share({*code, 0, {}});
    if (component.isEmpty())
        return true; // any other key does nothing in a match
    if (code == net::EventCode::Run) {
        if (side_ != net::Red) {
            setStatus(QStringLiteral("the host starts the match"));
            statsEvery_ = -200; // the hint stays a few seconds
            say(tr("Матч начинает хозяин"), kHintMs);
            return true;
        }
        if (!pump_.Session() && !script_) {
            say(tr("Второй игрок ещё не подключился"), kHintMs);
            return true;
        }
        const net::HandlerEvent run = net::RunEvent(form_.SettingsFromControls());
        // Both peers must run the same texts: one that cannot travel whole is refused here.
        if (!net::FitsWire(run)) {
            say(tr("Имена и лимит фрагов: не длиннее %1 байт, без управляющих знаков")
                    .arg(net::kMaxText),
                kHintMs);
            return true;
        }
        return share(run);
    }
    if (Leaves(component)) {
        Close(); // the other player is told at once
        Application::Terminate();
        return true;
    }
    if (component == QLatin1String("bbSound")) {
        // The sound settings are this player's own: the match's own switch of the
        // sounds stays as the rules set it on both peers, and "Звуки" mutes the
        // effects here.
        AudioDevice::SetEffectsVolume(
            form_.Sound->Checked() ? form_.pnSettings->EffectsVolume->value() : 0);
        if (form_.Music->Checked())
            form_.mpMusic->Play();
        else
            form_.mpMusic->Stop();
        form_.HideControl(form_.pnSound);
        return true;
    }
    return false; // the menus are each player's own
}

bool NetMatch::watcherMayNot(const QString &component)
{
    // A key, a match start and the match's calls are the players' own.
    if (component.isEmpty())
        return true;
    const bool call =
        std::any_of(std::begin(kMatchCalls), std::end(kMatchCalls), [&](const auto &row) {
            return row.component && component == QLatin1String(row.component);
        });
    if (!call && component != QLatin1String("bbRun"))
        return false;
    say(tr("Зритель: матч ведут игроки"), kHintMs);
    return true;
}

void NetMatch::showWatching(std::uint64_t nowMs)
{
    const net::WatchSession &watch = *pump_.Watching();
    if (watch.Welcomed() && watch.SilenceMs(nowMs) > 1000)
        say(tr("Зритель: связь с хозяином прервана, ждём %1 с").arg(watch.SilenceMs(nowMs) / 1000));
    else if (watch.Welcomed() &&
             (!statusUntilMs_ || std::uint64_t(clock_.elapsed()) >= statusUntilMs_))
        say(tr("Зритель"));
}

std::uint8_t NetMatch::View() const
{
    return std::uint8_t((form_.pnMenu->isHidden() ? 0 : net::MatchView::MenuShown) |
                        (form_.dxDraw->Initialized() ? net::MatchView::ArenaReady : 0) |
                        (form_.dxSound.Initialized() ? net::MatchView::SoundReady : 0));
}

void NetMatch::Joined(const net::Welcome &welcome)
{
    // The window as the match's handlers left it: the match itself is restored.
    if (welcome.view & net::MatchView::MenuShown)
        form_.pnMenu->show();
    else
        form_.HideControl(form_.pnMenu);
    form_.HideControl(form_.pnOptions);
    if ((welcome.view & net::MatchView::SoundReady) && !form_.dxSound.Initialized())
        form_.dxSound.Initialize();
    if ((welcome.view & net::MatchView::ArenaReady) && !form_.dxDraw->Initialized()) {
        form_.dxDraw->Initialize();
        // The hum the setting up starts is the match's, heard now: it is not
        // one of the frames to come.
        form_.PlayEvents(form_.Match.TakeEvents());
    }
    files_.JoinedMidway(welcome.traceFrames);
    if (watching_) {
        files_.Attach(*pump_.Watching());
        std::fprintf(stderr, "watching the match from frame %u\n", welcome.frame);
        say(tr("Зритель"));
        return;
    }
    files_.Attach(*pump_.Session());
    if (script_)
        script_->SkipTo(welcome.frame);
    shownSettings_.reset();
    say(tr("Мы снова в матче"), kHintMs);
}

void NetMatch::RunHandler(const net::HandlerEvent &event)
{
    runShared(event);
    if (script_)
        script_->HandlerRan(); // the script's own steps after it may follow now
}

void NetMatch::runShared(const net::HandlerEvent &event)
{
    // The session's handlers run as the window's own, never taken over again.
    if (event.code != net::EventCode::Run) {
        if (const MatchCallRow *row = RowOf(event.code)) {
            if (row->component)
                form_.RunClickHandler(QString::fromLatin1(row->component));
            else
                form_.RunKeyHandler(row->key);
        }
        return;
    }
    // The match start reads its controls: they show what the host chose.
    const MatchSettings s = net::SettingsOf(event);
    form_.Edit1->SetText(s.redName);
    form_.Edit2->SetText(s.blueName);
    form_.edFragL->SetText(s.fragLimit);
    form_.CheckBox4->SetChecked(s.redComputer);
    form_.RedHuman->SetChecked(s.redPlays && !s.redComputer);
    form_.CheckBox6->SetChecked(s.blueComputer);
    form_.BlueHuman->SetChecked(s.bluePlays && !s.blueComputer);
    // Both peers must play the same computer: the one before levels, seed 0.
    form_.ArmComputerStart({});
    form_.RunClickHandler(QStringLiteral("bbRun"));
}

// ---- the pump's questions

void NetMatch::Started()
{
    if (toMenu_) {
        // Both players begin alike, whatever each played before.
        if (!met_)
            files_.NetMatchBounds(true);
        form_.SetMatchAside();
    }
    met_ = true;
    emit PeerArrived();
    if (watching_) {
        files_.Attach(*pump_.Watching());
        say(tr("Зритель: ждём матч от хозяина"));
        return;
    }
    files_.Attach(*pump_.Session());
    pump_.OfferName((side_ == net::Red ? form_.Edit1 : form_.Edit2)->Text().toStdString());
    setStatus(side_ == net::Red ? tr("красные, по сети") : tr("синие, по сети"));
    say(side_ == net::Red ? tr("Второй игрок здесь: можно начинать") : tr("Мы у хозяина матча"),
        kHintMs);
}

void NetMatch::WaitingAgain()
{
    shownSettings_.reset();
    shownName_.clear();
    say(waitingText());
    emit PeerAwaited();
}

void NetMatch::shareSettings()
{
    const net::RollbackSession &session = *pump_.Session();
    if (side_ == net::Red) {
        // The guest sees the host's choices as they are made.
        const MatchSettings chosen = form_.SettingsFromControls();
        pump_.Offer({chosen.redName.toStdString(), chosen.blueName.toStdString(),
                     chosen.fragLimit.toStdString()});
        const auto &hello = session.PeerHello();
        if (hello && hello->name != shownName_) {
            shownName_ = hello->name;
            form_.Edit2->SetText(QString::fromStdString(shownName_));
        }
    } else {
        pump_.OfferName(form_.Edit2->Text().toStdString());
        const auto &s = session.PeerSettings();
        if (s && s != shownSettings_) {
            shownSettings_ = s;
            form_.Edit1->SetText(QString::fromStdString(s->redName));
            form_.edFragL->SetText(QString::fromStdString(s->fragLimit));
        }
    }
}

TDXInputStates NetMatch::BeforeStep(bool newFrame, std::uint64_t nowMs)
{
    if (watching_)
        return {};
    if (!newFrame) { // once a step, before the frames it takes
        shareSettings();
        if (script_)
            script_->Step(false, nowMs);
        return {};
    }
    if (script_) {
        const TDXInputStates states = script_->Step(true, nowMs);
        files_.WriteOnlyBelow(script_->FramesToWrite());
        return states;
    }
    form_.dxInput.Update();
    return form_.dxInput.States;
}

bool NetMatch::AfterStep(std::uint64_t nowMs)
{
    if (files_.TakeDrewFrame() && form_.dxDraw->CanDraw())
        form_.dxDraw->Flip();
    if (watching_) {
        showWatching(nowMs);
        const net::WatchSession &watch = *pump_.Watching();
        // A watcher's script counts the frames from the one it came in at.
        return !script_ || !watch.Welcomed() ||
               script_->Watched(watch.NextFrame() - std::int64_t(watch.Welcomed()->frame));
    }
    showLink(nowMs);
    if (++statsEvery_ >= 50) {
        statsEvery_ = 0;
        showStats();
    }
    // A scripted peer leaves once both peers hold every frame of its script final.
    const net::RollbackSession &session = *pump_.Session();
    return !script_ ||
           !script_->Leaves(nowMs, session.ConfirmedFrames(), session.PeerConfirmedAtLeast());
}

void NetMatch::CodeGiven(const meet::Code &code)
{
    const std::string shown = meet::ShowCode(code);
    // Scripts and tests read this line; the player reads the caption.
    std::fprintf(stderr, "match code: %s\n", shown.c_str());
    std::fflush(stderr);
    if (!pump_.Session())
        setStatus(
            tr("код матча %1: назовите его другому игроку").arg(QString::fromStdString(shown)));
    emit CodeReady(QString::fromStdString(shown));
}

QString NetMatch::endMessage(const net::PumpEnd &end) const
{
    using Why = net::PumpEnd::Why;
    switch (end.why) {
    case Why::Left:
        return {};
    case Why::NoLink:
        return QStringLiteral("No net match: %1").arg(QString::fromStdString(end.detail));
    case Why::SessionEnd:
    case Why::LinkClosed:
        return QStringLiteral("The net match is over: %1.").arg(QString::fromStdString(end.detail));
    case Why::Meeting:
        break;
    }
    switch (end.meeting) {
    case net::Meeting::Failure::NoAnswer:
        return tr("Сервер встреч не отвечает.");
    case net::Meeting::Failure::NotFound:
        return tr("Матча с таким кодом нет: проверьте код.");
    case net::Meeting::Failure::Full:
        return tr("Сервер встреч переполнен: попробуйте позже.");
    case net::Meeting::Failure::TooMany:
        return tr("Слишком много попыток: подождите немного.");
    case net::Meeting::Failure::WatchersFull:
        return watchersFull();
    case net::Meeting::Failure::None:
        break;
    }
    return {};
}

void NetMatch::Over(const net::PumpEnd &end)
{
    exitCode_ = end.exitCode;
    timer_.stop();
    if (end.exitCode == 3) {
        // The match as this side saw it, for a bug report.
        if (!files_.ReportDemo().isEmpty())
            std::fprintf(stderr, "this side's match is written to %s\n",
                         files_.ReportDemo().toUtf8().constData());
        files_.DropReport(true);
    }
    const QString message = endMessage(end);
    if (toMenu_ && !met_) {
        // Back to the online screen, which tells the player; the run goes on.
        if (!message.isEmpty())
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        giveBackWindow();
        emit EndedBeforeMatch(message.isEmpty() ? QString() : endText(end));
        return;
    }
    if (toMenu_ && !Application::Terminating()) {
        if (!message.isEmpty())
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        backToMenu(message.isEmpty() ? QString() : endText(end));
        return;
    }
    if (!message.isEmpty()) {
        // Scripts read the English line; the player reads the window.
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        const QString shown = endText(end);
        setStatus(shown);
        say(shown);
        showBox(shown);
    }
    Application::Terminate();
}

QString NetMatch::endText(const net::PumpEnd &end) const
{
    using Why = net::PumpEnd::Why;
    using Closed = net::EnetLink::CloseReason;
    if (end.why == Why::Meeting)
        return endMessage(end); // already the player's words
    if (end.why == Why::SessionEnd && pump_.Watching()) {
        const net::SessionEnd &e = pump_.Watching()->End();
        switch (e.reason) {
        case net::EndReason::Desync:
            return tr("Матч у зрителя разошёлся с матчем игроков на кадре %1.").arg(e.frame);
        case net::EndReason::Broken:
            return tr("Хозяин прислал то, чего в матче не бывает: просмотр окончен.");
        default:
            return tr("Матч окончен: хозяин вышел.");
        }
    }
    if (end.why == Why::SessionEnd && pump_.Session()) {
        const net::SessionEnd &e = pump_.Session()->End();
        switch (e.reason) {
        case net::EndReason::PeerLeft:
            return tr("Другой игрок вышел из матча.");
        case net::EndReason::Desync:
            return tr("Матч разошёлся у двух игроков на кадре %1.").arg(e.frame);
        case net::EndReason::Lost:
            return tr("Другой игрок молчит уже %1 с: матч окончен.")
                .arg(net::SessionOptions().timeoutMs / 1000);
        case net::EndReason::Refused:
            return tr("У другого игрока другая версия игры.");
        case net::EndReason::Broken:
            return tr("Пакеты другого игрока противоречат друг другу: матч окончен.");
        case net::EndReason::Left:
        case net::EndReason::None:
            break;
        }
    }
    switch (end.linkClosed) {
    case Closed::Busy:
        return tr("Хозяин уже играет матч с другим игроком.");
    case Closed::WrongVersion:
        return tr("У хозяина матча другая версия игры.");
    case Closed::NoAnswer:
        return tr("Хозяин матча %1 не отвечает.").arg(hostShown());
    case Closed::WatchersFull:
        return watchersFull();
    case Closed::TooSlow:
        return tr("Зритель отстал от матча слишком далеко: просмотр окончен.");
    case Closed::Ended:
    case Closed::Left:
    case Closed::None:
        break;
    }
    return watching_ ? tr("Связь с хозяином матча оборвалась.")
                     : tr("Связь с другим игроком оборвалась.");
}

QString NetMatch::hostShown() const
{
    const net::PumpOptions &o = pump_.Options();
    return o.code ? QString::fromStdString(meet::ShowCode(*o.code))
                  : QStringLiteral("%1:%2").arg(QString::fromStdString(o.address)).arg(o.port);
}

QString NetMatch::watchersFull()
{
    // The host's seats and the meeting server's places for one code are as many.
    return tr("Матч уже смотрят %1 зрителей: больше мест нет.").arg(net::EnetLink::kMaxWatchers);
}

void NetMatch::showStats()
{
    if (!pump_.Session())
        return;
    const net::SessionStats &s = pump_.Session()->Stats();
    // The figures in the window's face: a decimal comma in Russian.
    const QLocale locale(Language::Installed() == QLatin1String("en") ? QLocale::English
                                                                      : QLocale::Russian);
    setStatus(
        tr("%1, пинг %2 мс, откат %3, впереди на %4, потери %5 %")
            .arg(side_ == net::Red ? tr("красные") : tr("синие"))
            .arg(std::lround(s.roundTripMs))
            .arg(s.lastRollback)
            .arg(locale.toString(std::abs(s.framesAhead) < 0.05 ? 0.0 : s.framesAhead, 'f', 1))
            .arg(locale.toString(s.packetLoss * 100, 'f', 1)));
}
