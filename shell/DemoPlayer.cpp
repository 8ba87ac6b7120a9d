/*
 * Replays a script on the real window in place of a player. The constructor puts a scripted input
 * device and a manual timer under the form and filters out mouse and keyboard events; Start then
 * queues the first call of next. That method works through the steps, returning to the event loop
 * after each frame, and ends the program when the script runs out.
 */
#include "shell/DemoPlayer.h"

#include "desktop/Application.h"
#include "desktop/VclControls.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

DemoPlayer::~DemoPlayer()
{
    // The form was given a pointer to device_, so it must go back to its own devices before that
    // member is destroyed.
    form_.dxInput.RestoreDevices();
}

// The delay is in whole milliseconds: 60 frames a second gives 1000 / 60 = 16. A rate of zero or
// less gives no delay, so frames follow as fast as the event loop allows.
DemoPlayer::DemoPlayer(TfmMain &form, DemoScript script, int framesPerSecond)
    : form_(form), script_(std::move(script)),
      frameMs_(framesPerSecond > 0 ? 1000 / framesPerSecond : 0)
{
    form_.dxInput.ReplaceDevices({&device_});
    form_.dxTimer.SetManual(true);
    // Only the demo's own `computer` steps seed the computer.
    form_.SetFreshComputerSeeds(false);
    // An error box would wait for a click that never comes: errors go to standard error.
    Application::SetErrorReporter([](const QString &caption, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    });
    qApp->installEventFilter(this);
}

void DemoPlayer::Start()
{
    // Queued, so that the first step runs inside the event loop; the exit call at the end of a
    // script has no effect before the loop runs.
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
        // Zero means the step is just being entered. The count must be at least 1, as ParseDemo
        // ensures, or the countdown below would miss zero.
        if (framesLeftInStep_ == 0)
            framesLeftInStep_ = step.count;
        runStep(step);
        if (--framesLeftInStep_ == 0)
            ++at_;
        QTimer::singleShot(frameMs_, this, &DemoPlayer::next);
        return;
    }
    // When the application is already terminating, its own way out is left alone.
    if (!Application::Terminating())
        QCoreApplication::exit(0);
}

void RunWindowStep(TfmMain &form, const DemoStep &step)
{
    switch (step.kind) {
    case DemoStep::Set:
        // The lookup result is used unchecked, so the name must be that of an existing control of
        // this type.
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
    case DemoStep::Computer:
        // The boxes cannot show Classic, so the exact levels go to the form with the seed in
        // ArmComputerStart.
        ShowLevel(*form.cbRedLevel, step.computer.red);
        ShowLevel(*form.cbBlueLevel, step.computer.blue);
        form.ArmComputerStart(step.computer);
        break;
    case DemoStep::NetMatch:
        if (step.ticked)
            form.SetMatchAside();
        else
            form.TakeMatchBack();
        break;
    case DemoStep::Frames:
        break;
    }
}

void DemoPlayer::runStep(const DemoStep &step)
{
    if (step.kind != DemoStep::Frames) {
        RunWindowStep(form_, step);
        return;
    }
    // Set before the frame runs, and also when the timer is off and the frame is skipped.
    device_.held = step.states;
    // A frame runs only while the timer is on, as in a live run.
    if (form_.dxTimer.Enabled())
        form_.RunFrame(step.lagCount);
}
