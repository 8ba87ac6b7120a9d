/*
 * Opens the output files the options name, gathers their observers for the window, and at the end
 * finishes or discards both; a failed write sets one flag, which End turns into exit code 1.
 */
#include "shell/RunFiles.h"

#include "desktop/Application.h"

#include <cstdio>

bool RunFiles::Open(const ProgramOptions &options)
{
    // The callback keeps `this`, so this object must stay at its address while an output can still
    // report a failure.
    const auto stopRun = [this](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        writeFailed_ = true;
        Application::Terminate();
    };
    QString error;
    for (auto [file, observer] :
         {std::pair{options.recordFile, static_cast<TfmMain::Observer *>(&recorder_)},
          std::pair{options.traceFile, static_cast<TfmMain::Observer *>(&trace_)}}) {
        if (file.isEmpty())
            continue;
        const bool record = observer == &recorder_;
        OutputFile &output = record ? recorder_.Output() : trace_.Output();
        output.OnFailed = stopRun;
        if (!(record ? recorder_.Open(file, error) : trace_.Open(file, error))) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            // The recorder comes first in the list, so a recording may already be open when the
            // trace fails.
            recorder_.Output().Discard();
            return false;
        }
        if (!output.TemporaryPath().isEmpty())
            std::fprintf(
                stderr,
                "%s is written as %s until the run ends; an interrupted run leaves it there\n",
                file.toUtf8().constData(), output.TemporaryPath().toUtf8().constData());
        (record ? recording_ : tracing_) = true;
        observers_.push_back(observer);
    }
    return true;
}

void RunFiles::Attach(TfmMain &window)
{
    if (recording_)
        recorder_.Attach(&window);
}

int RunFiles::End(int code)
{
    recorder_.Finish();
    trace_.Finish();
    // Read after both Finish calls, so a failure reported during them still turns code 0 into 1.
    return writeFailed_ ? 1 : code;
}

int RunFiles::Discard(int code)
{
    recorder_.Output().Discard();
    trace_.Output().Discard();
    return code;
}
