#pragma once
// Playing a demo back on the window.
#include "shell/DemoFile.h"
#include "shell/TfmMain.h"

#include <QObject>

// Runs a step that is not a frame on the window: a text, a tick, a click or a key.
void RunWindowStep(TfmMain &form, const DemoStep &step);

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
