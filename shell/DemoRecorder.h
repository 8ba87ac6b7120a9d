#pragma once
// Recording a live run of the game as a demo.
#include "shell/DemoFile.h"
#include "shell/OutputFile.h"
#include "shell/TfmMain.h"

#include <QHash>
#include <optional>

// The components of the window that a demo may name.
DemoComponents DemoComponentsOfWindow();

// Writes a demo of a live run: before each handler the texts and ticks that
// changed since the last one, then the click or key; every frame with its
// LagCount and the input states that were on (equal frames in a row as one line).
class DemoRecorder : public TfmMain::Observer
{
  public:
    // Opens the file; false with a message when it cannot be written.
    bool Open(const QString &path, QString &error);
    void Attach(TfmMain *form);
    // The run has ended: the last frames are written and the demo put in place.
    bool Finish();
    OutputFile &Output() { return file_; }

    void BeforeHandler(const QString &component, const QString &handler,
                       std::uint16_t key) override;
    void BeforeFrame(std::int32_t lagCount) override { lag_ = lagCount; }
    void AfterFrame() override;
    // A frame that ran with these states (a net match's confirmed frames).
    void RecordFrame(std::int32_t lagCount, const TDXInputStates &states);
    // Everything recorded so far goes to the file, the frames held for a longer line too.
    void Flush();
    // Where a net match started from the menu begins or ends, after the frames before.
    void NetMatchBounds(bool begins);

  private:
    void write(const DemoStep &step);
    void flushFrames();
    void recordControls();

    TfmMain *form_ = nullptr;
    OutputFile file_;
    std::int32_t lag_ = 1;
    std::optional<DemoStep> pendingFrames_;
    QHash<QString, QString> texts_;
    QHash<QString, bool> ticks_;
};
