#pragma once
// Recording, playing back and tracing runs of the game.
#include "shell/DemoFile.h"
#include "shell/OutputFile.h"
#include "shell/TfmMain.h"

#include <QFile>
#include <QJsonArray>
#include <QObject>
#include <QTextStream>
#include <memory>

// The components of the window that a demo may name.
DemoComponents DemoComponentsOfWindow();

// Runs a step that is not a frame on the window: a text, a tick, a click or a key.
void RunWindowStep(TfmMain &form, const DemoStep &step);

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

// One JSON object a line for every frame and every handler the loop runs.
class FrameTrace : public TfmMain::Observer
{
  public:
    bool Open(const QString &path, QString &error);
    void Attach(TfmMain *form);
    // The run has ended: the trace is put in place.
    bool Finish() { return file_.Commit(); }
    OutputFile &Output() { return file_; }

    void BeforeHandler(const QString &, const QString &, std::uint16_t) override { sounds_ = {}; }
    void AfterHandler(const QString &handler) override;
    void BeforeFrame(std::int32_t) override;
    void AfterFrame() override;
    void SoundPlayed(const QString &name, bool heard) override;

    // A net match runs frames again after corrections and writes each once, when
    // it is final: the line of the frame just run, without its number, and later
    // that line with the number and the net figures.
    QJsonObject FrameLine();
    void WriteFrameLine(QJsonObject line, const QJsonObject &net);

  private:
    QJsonObject describe(const QString &event, bool withSprites);
    void write(const QString &event, bool withSprites);

    OutputFile file_;
    long long frames_ = 0;
    QJsonArray sounds_;
    QJsonArray sprites_;
};

// Plays a demo back on the window: real input is ignored, the frames come from
// the file, and the program ends at the file's end.
class DemoPlayer : public QObject
{
    Q_OBJECT
  public:
    DemoPlayer(TfmMain &form, DemoScript script, int framesPerSecond);
    ~DemoPlayer() override;
    void Start();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void next();
    void runStep(const DemoStep &step);

    TfmMain &form_;
    DemoScript script_;
    size_t at_ = 0;
    std::int64_t framesLeftInStep_ = 0;
    int frameMs_ = 0;
    ScriptedInputDevice device_;
};
