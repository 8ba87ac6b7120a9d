/*
 * Turns a live run of the window into a demo script, writes a JSON trace of it, and drives the
 * window from a script again. The recorder compares the controls with their last written values
 * before each handler, so a change stands in the script ahead of the click or key that follows it.
 * Equal frames are held and counted until a step of another kind or the end flushes them. The
 * trace gathers sounds and sprites between its lines. The player walks the script from the event
 * loop, one timer shot a frame, with its own device in place of the real input.
 */
#include "shell/DemoSession.h"

#include "core/MatchState.h"
#include "desktop/Application.h"
#include "desktop/VclControls.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

namespace
{

// Each name must be the object name of a TEdit in the window: Attach and recordControls use what
// findChild returns without a null test.
const char *const kEdits[] = {"Edit1", "Edit2", "edFragL"};
// The ticks a player can change.
const char *const kCheckBoxes[] = {"RedHuman",  "CheckBox4", "BlueHuman",
                                   "CheckBox6", "Sound",     "Music"};

// Colours without a name here come out as #rrggbb, so QColor(0, 128, 0) gives #008000.
QString colourName(const QColor &c)
{
    if (c == QColor(255, 0, 0))
        return QStringLiteral("clRed");
    if (c == QColor(0, 0, 255))
        return QStringLiteral("clBlue");
    if (c == QColor(128, 0, 0))
        return QStringLiteral("clMaroon");
    return c.name();
}

} // namespace

DemoComponents DemoComponentsOfWindow()
{
    DemoComponents c;
    for (const char *name : kEdits)
        c.edits << QString::fromLatin1(name);
    for (const char *name : kCheckBoxes)
        c.checkBoxes << QString::fromLatin1(name);
    c.buttons = TfmMain::ClickableButtons();
    return c;
}

// --- recording -------------------------------------------------------------

bool DemoRecorder::Open(const QString &path, QString &error)
{
    if (!file_.Open(path, error))
        return false;
    // A write that fails is reported through the file; the run stops there.
    file_.Write(QByteArray(kDemoHeader) + '\n');
    file_.Flush();
    return true;
}

// Takes the controls' present values as the baseline for recordControls. Until this has run, form_
// is null and neither handlers nor frames are recorded through the observer calls.
void DemoRecorder::Attach(TfmMain *form)
{
    form_ = form;
    // A demo starts from the window as it is built; only changes are written.
    for (const char *name : kEdits)
        texts_[QString::fromLatin1(name)] = form->findChild<TEdit *>(name)->Text();
    for (const char *name : kCheckBoxes)
        ticks_[QString::fromLatin1(name)] = form->findChild<TCheckBox *>(name)->Checked();
}

// Does not flush the held frames, since flushFrames itself calls this: whoever writes another kind
// of step flushes first.
void DemoRecorder::write(const DemoStep &step)
{
    file_.Write(FormatDemoStep(step).toUtf8() + '\n');
}

// Does nothing when no frames are held. Without the reset the same frames would be written again
// at the next flush.
void DemoRecorder::flushFrames()
{
    if (pendingFrames_)
        write(*pendingFrames_);
    pendingFrames_.reset();
}

// Writes only the differences and moves the baseline along. A text changed from A to B and back
// between two handlers leaves no step. QHash keeps no fixed order, so several changed texts may
// come in any order, but texts stay ahead of ticks.
void DemoRecorder::recordControls()
{
    for (auto it = texts_.begin(); it != texts_.end(); ++it) {
        const QString now = form_->findChild<TEdit *>(it.key())->Text();
        if (now == it.value())
            continue;
        it.value() = now;
        DemoStep step;
        step.kind = DemoStep::Set;
        step.component = it.key();
        step.text = now;
        write(step);
    }
    for (auto it = ticks_.begin(); it != ticks_.end(); ++it) {
        const bool now = form_->findChild<TCheckBox *>(it.key())->Checked();
        if (now == it.value())
            continue;
        it.value() = now;
        DemoStep step;
        step.kind = DemoStep::Tick;
        step.component = it.key();
        step.ticked = now;
        write(step);
    }
}

// The order matters for playback: frames that ran before, then the changed controls, then the
// event, so the handler meets the same window again. FormCreate is left out because a demo starts
// from the window already built.
void DemoRecorder::BeforeHandler(const QString &component, const QString &handler,
                                 std::uint16_t key)
{
    if (!form_ || handler == QLatin1String("FormCreate"))
        return;
    flushFrames();
    recordControls();
    DemoStep step;
    // A key press is told by the handler's name and carries a code; every other handler is written
    // as a click on its component.
    if (handler == QLatin1String("FormKeyDown")) {
        step.kind = DemoStep::Key;
        step.key = key;
    } else {
        step.kind = DemoStep::Click;
        step.component = component;
    }
    write(step);
    file_.Flush();
}

// Joins the LagCount kept by BeforeFrame with the input states as they stand once the frame has
// run.
void DemoRecorder::AfterFrame()
{
    if (form_)
        RecordFrame(lag_, form_->dxInput.States);
}

// Run-length coding. Of three frames with LagCount 1 and equal states, the first opens a step and
// the other two raise its count; a fourth with LagCount 2 flushes that step and opens a new one.
void DemoRecorder::RecordFrame(std::int32_t lagCount, const TDXInputStates &states)
{
    if (pendingFrames_ && pendingFrames_->lagCount == lagCount &&
        pendingFrames_->states == states) {
        ++pendingFrames_->count;
        return;
    }
    flushFrames();
    DemoStep step;
    step.kind = DemoStep::Frames;
    step.lagCount = lagCount;
    step.states = states;
    pendingFrames_ = step;
}

bool DemoRecorder::Finish()
{
    flushFrames();
    return file_.Commit();
}

// --- the trace -------------------------------------------------------------

bool FrameTrace::Open(const QString &path, QString &error)
{
    return file_.Open(path, error);
}

// The callback holds this, so the trace must live as long as the engine may draw. Bounds are read
// at the moment of drawing, before the sprite moves on.
void FrameTrace::Attach(TfmMain *form)
{
    form->dxEngine.Engine.OnDrawn = [this](const TSprite &s) {
        QJsonObject sprite;
        sprite["class"] = QString::fromLatin1(s.ClassName());
        const SpriteBounds b = s.BoundsRect();
        sprite["x"] = double(b.Left);
        sprite["y"] = double(b.Top);
        sprite["frame"] = double(s.DrawnFrame());
        sprites_.append(sprite);
    };
}

// Whatever was drawn or played since the last line does not belong to this frame.
void FrameTrace::BeforeFrame(std::int32_t)
{
    sounds_ = {};
    sprites_ = {};
}

// Counted before writing, so the first frame is number 1, and a handler run after frame 5 is
// written with frame 5.
void FrameTrace::AfterFrame()
{
    ++frames_;
    write(QStringLiteral("frame"), true);
}

void FrameTrace::AfterHandler(const QString &handler)
{
    write(handler, false);
}

void FrameTrace::SoundPlayed(const QString &name, bool heard)
{
    QJsonObject sound;
    sound["name"] = name;
    sound["heard"] = heard;
    sounds_.append(sound);
}

// Describing empties the sound and sprite lists, so a second call for the same frame would give a
// line without them.
QJsonObject FrameTrace::FrameLine()
{
    return describe(QStringLiteral("frame"), true);
}

// Raises the same counter as AfterFrame, so a frame must go through only one of the two. An empty
// line takes no number.
void FrameTrace::WriteFrameLine(QJsonObject line, const QJsonObject &net)
{
    if (!file_.IsOpen() || file_.Failed() || line.isEmpty())
        return;
    line["frame"] = double(++frames_);
    line["net"] = net;
    file_.Write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    file_.Flush();
}

void FrameTrace::write(const QString &event, bool withSprites)
{
    if (!file_.IsOpen() || file_.Failed())
        return;
    QJsonObject o = describe(event, withSprites);
    if (o.isEmpty())
        return;
    o["frame"] = double(frames_);
    file_.Write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    file_.Flush();
}

QJsonObject FrameTrace::describe(const QString &event, bool withSprites)
{
    // FormCreate runs while the window is still being built: reach it through fmMain.
    const TfmMain *form = fmMain;
    if (!form)
        return {};
    QJsonObject o;
    o["event"] = event;
    // Brings each field type to a JSON value: true becomes 1, and unsigned goes through double,
    // which holds every 32-bit value exactly and avoids an ambiguous QJsonValue constructor.
    struct Field {
        QJsonObject &o;
        void operator()(const char *name, bool v, Traced t) { put(name, v ? 1 : 0, t); }
        void operator()(const char *name, double v, Traced t) { put(name, v, t); }
        void operator()(const char *name, std::int32_t v, Traced t) { put(name, v, t); }
        void operator()(const char *name, std::uint32_t v, Traced t) { put(name, double(v), t); }
        void operator()(const char *name, const QString &v, Traced t) { put(name, v, t); }
        void put(const char *name, const QJsonValue &v, Traced t)
        {
            if (t == Traced::Yes)
                o[QLatin1String(name)] = v;
        }
    };
    ForEachField(form->Match.State(), Field{o});
    o["lbRed"] = form->lbRed->Caption();
    o["lbBlue"] = form->lbBlue->Caption();
    o["lbRedN"] = form->lbRedN->Caption();
    o["lbBlueN"] = form->lbBlueN->Caption();
    QJsonObject banner;
    banner["caption"] = form->lbWinner->Caption();
    banner["colour"] = colourName(form->lbWinner->FontColor());
    banner["size"] = form->lbWinner->FontSize();
    o["banner"] = banner;
    o["timer"] = form->dxTimer.Enabled() ? QStringLiteral("on") : QStringLiteral("off");
    QJsonArray panels;
    for (QWidget *panel :
         {static_cast<QWidget *>(form->pnMenu), static_cast<QWidget *>(form->pnOptions),
          static_cast<QWidget *>(form->pnSound), static_cast<QWidget *>(form->pnAbout),
          static_cast<QWidget *>(form->pnWinner)})
        if (!panel->isHidden())
            panels.append(panel->objectName());
    o["panels"] = panels;
    o["sounds"] = sounds_;
    if (withSprites)
        o["sprites"] = sprites_;
    sounds_ = {};
    sprites_ = {};
    return o;
}

// --- playback --------------------------------------------------------------

DemoPlayer::~DemoPlayer()
{
    // The input holds a pointer to device_, a member of this object, so the real devices must
    // return before it is destroyed.
    form_.dxInput.RestoreDevices();
}

// The division drops the remainder: 50 frames a second wait 20 ms, 60 wait 16. Zero or less gives
// no wait, so frames follow as fast as the event loop allows.
DemoPlayer::DemoPlayer(TfmMain &form, DemoScript script, int framesPerSecond)
    : form_(form), script_(std::move(script)),
      frameMs_(framesPerSecond > 0 ? 1000 / framesPerSecond : 0)
{
    form_.dxInput.ReplaceDevices({&device_});
    form_.dxTimer.SetManual(true);
    // An error box would wait for a click that never comes: errors go to standard error.
    Application::SetErrorReporter([](const QString &caption, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    });
    qApp->installEventFilter(this);
}

void DemoPlayer::Start()
{
    // Waits for the event loop, because an empty script makes next call exit at once, and exit has
    // no effect before the loop runs.
    QTimer::singleShot(0, this, &DemoPlayer::next);
}

bool DemoPlayer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
        return true; // the demo alone drives the run
    default:
        return QObject::eventFilter(watched, event);
    }
}

// For a click, three frames and a key, the first call runs the click and frame one, the next two
// calls a frame each, and the fourth the key and the exit.
void DemoPlayer::next()
{
    // Steps other than frames run at once; each frame waits for its time.
    while (at_ < script_.steps.size() && !Application::Terminating()) {
        const DemoStep &step = script_.steps[at_];
        if (step.kind != DemoStep::Frames) {
            runStep(step);
            ++at_;
            continue;
        }
        // Zero means the step is just being entered. Its count must be at least 1, as the
        // countdown below ends only on reaching zero.
        if (framesLeftInStep_ == 0)
            framesLeftInStep_ = step.count;
        runStep(step);
        if (--framesLeftInStep_ == 0)
            ++at_;
        // The wait starts after the frame has run, so the frame's own time adds to it.
        QTimer::singleShot(frameMs_, this, &DemoPlayer::next);
        return;
    }
    if (!Application::Terminating())
        QCoreApplication::exit(0);
}

void RunWindowStep(TfmMain &form, const DemoStep &step)
{
    switch (step.kind) {
    case DemoStep::Set:
        form.findChild<TEdit *>(step.component)->SetText(step.text);
        break;
    case DemoStep::Tick:
        form.findChild<TCheckBox *>(step.component)->SetChecked(step.ticked);
        break;
    case DemoStep::Click:
        form.ClickButton(step.component);
        break;
    case DemoStep::Key:
        form.PressKey(step.key);
        break;
    case DemoStep::Frames:
        break;
    }
}

// With the timer off a frame step runs nothing, yet next still counts it and waits for it.
void DemoPlayer::runStep(const DemoStep &step)
{
    if (step.kind != DemoStep::Frames) {
        RunWindowStep(form_, step);
        return;
    }
    device_.held = step.states;
    // A frame runs only while the timer is on, as in a live run.
    if (form_.dxTimer.Enabled())
        form_.RunFrame(step.lagCount);
}
