#pragma once
// The trace of a run: one JSON line for every frame and every handler.
#include "shell/OutputFile.h"
#include "shell/TfmMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <vector>

// One JSON object a line for every frame and every handler the loop runs: the
// match's state and display, what its frame drew and asked to hear, and which of
// the window's panels show.
class FrameTrace : public TfmMain::Observer
{
  public:
    bool Open(const QString &path, QString &error);
    // Takes what the trace reads: the match and its engine's drawing, the panels.
    void Built(TfmMain &window) override;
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
    // The same for a handler of the match: its line as it ran, written with its frame.
    QJsonObject HandlerLine(const QString &handler) { return describe(handler, false); }
    void WriteHandlerLine(QJsonObject line);
    // A run that joins a running match numbers its frames on from the match's.
    void ContinueFrom(long long frames) { frames_ = frames; }

  private:
    QJsonObject describe(const QString &event, bool withSprites);
    void write(const QString &event, bool withSprites);

    const MatchCore *match_ = nullptr;
    std::vector<const QWidget *> panels_;
    OutputFile file_;
    long long frames_ = 0;
    QJsonArray sounds_;
    QJsonArray sprites_;
};
