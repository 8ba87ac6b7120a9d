/*
 * Writes a live run as a demo that can be played back. Handlers and frames report here: frames
 * with equal input are gathered into one pending step, and anything else that is recorded first
 * pushes that step out, which keeps the file in the order of events. Edits and check boxes are not
 * reported when they change; they are compared with their last known values just before a handler
 * is recorded. Open and Attach come before the recording, Finish after it.
 */
#include "shell/DemoRecorder.h"

#include "desktop/VclControls.h"

namespace
{

// Both name lists serve twice: they are the controls compared for changes and the names ParseDemo
// accepts. Attach looks each one up on the form and uses the result unchecked.
const char *const kEdits[] = {"Edit1", "Edit2", "edFragL"};
// The ticks a player can change.
const char *const kCheckBoxes[] = {"RedHuman", "CheckBox4", "BlueHuman",    "CheckBox6",
                                   "Sound",    "Music",     "cbModernRules"};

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

bool DemoRecorder::Open(const QString &path, QString &error)
{
    if (!file_.Open(path, error))
        return false;
    // A write that fails is reported through the file; the run stops there.
    file_.Write(QByteArray(kDemoHeader) + '\n');
    file_.Flush();
    return true;
}

void DemoRecorder::Attach(TfmMain *form)
{
    form_ = form;
    // A demo starts from the window as it is built; only changes are written.
    for (const char *name : kEdits)
        texts_[QString::fromLatin1(name)] = form->findChild<TEdit *>(name)->Text();
    for (const char *name : kCheckBoxes)
        ticks_[QString::fromLatin1(name)] = form->findChild<TCheckBox *>(name)->Checked();
}

void DemoRecorder::write(const DemoStep &step)
{
    file_.Write(FormatDemoStep(step).toUtf8() + '\n');
}

// Does nothing when no frame is pending, so it can be called before any other write.
void DemoRecorder::flushFrames()
{
    if (pendingFrames_)
        write(*pendingFrames_);
    pendingFrames_.reset();
}

void DemoRecorder::recordControls()
{
    for (auto it = texts_.begin(); it != texts_.end(); ++it) {
        const QString now = form_->findChild<TEdit *>(it.key())->Text();
        if (now == it.value())
            continue;
        // Remembering the new value makes a change appear once, not again at each later handler.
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

// The order of lines matters for playback: earlier frames, then changed controls, then the
// computer's start if there is one, then the key or click itself. Before Attach, and for
// FormCreate, nothing is recorded.
void DemoRecorder::BeforeHandler(const QString &component, const QString &handler,
                                 std::uint16_t key)
{
    if (!form_ || handler == QLatin1String("FormCreate"))
        return;
    flushFrames();
    recordControls();
    DemoStep step;
    if (handler == QLatin1String("FormKeyDown")) {
        step.kind = DemoStep::Key;
        step.key = key;
    } else {
        step.kind = DemoStep::Click;
        step.component = component;
    }
    // The computer's levels and fresh seed go before the start that uses them.
    if (component == QLatin1String("bbRun") &&
        (form_->CheckBox4->Checked() || form_->CheckBox6->Checked())) {
        // Written only when at least one of the two boxes is ticked.
        DemoStep computer;
        computer.kind = DemoStep::Computer;
        computer.computer = form_->NextComputerStart();
        write(computer);
    }
    write(step);
    file_.Flush();
}

void DemoRecorder::AfterFrame()
{
    if (form_)
        RecordFrame(lag_, form_->dxInput.States);
}

void DemoRecorder::RecordFrame(std::int32_t lagCount, const TDXInputStates &states)
{
    // Three frames in a row with LagCount 10 and the same states end up as one step with count 3.
    // A different LagCount or set of states closes the run and begins another.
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
    // Held back with its default count of 1, since the next frame may still extend it.
    pendingFrames_ = step;
}

void DemoRecorder::Flush()
{
    flushFrames();
    file_.Flush();
}

void DemoRecorder::NetMatchBounds(bool begins)
{
    DemoStep step;
    step.kind = DemoStep::NetMatch;
    step.ticked = begins;
    // The frames gathered so far belong before the bound, so they are written first.
    flushFrames();
    write(step);
    file_.Flush();
}

bool DemoRecorder::Finish()
{
    // The last run of frames is still in memory and would be missing from the file if it were
    // committed first.
    flushFrames();
    return file_.Commit();
}
