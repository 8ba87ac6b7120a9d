#pragma once
// --sync-test N: after every frame the match goes back N frames and runs them
// again without pixels; the checksums of both runs must agree. Any difference
// is reported with its frame and ends the run. Works with live play and --play.
#include "net/MatchGame.h"
#include "shell/TfmMain.h"

#include <memory>

class LocalSyncTest : public TfmMain::Observer, private net::HandlerRunner
{
  public:
    LocalSyncTest(TfmMain &form, int depth);
    bool Failed() const { return failed_; }

    void BeforeHandler(const QString &, const QString &, std::uint16_t) override { test_.Forget(); }
    void BeforeFrame(std::int32_t lagCount) override;
    void AfterFrame() override;

  private:
    // Re-runs have no handlers: one between frames ends what can be re-run.
    void RunHandler(const net::HandlerEvent &) override {}

    TfmMain &form_;
    int depth_;
    net::MatchGame game_;
    net::SyncTest test_;
    std::any before_;
    std::int32_t lag_ = 1;
    bool ran_ = false, failed_ = false;
};
