#include "shell/LocalSyncTest.h"

#include "desktop/Application.h"

#include <cstdio>

LocalSyncTest::LocalSyncTest(TfmMain &form, int depth)
    : form_(form), depth_(depth), game_(form.Match, *this, nullptr), test_(game_, depth)
{
}

void LocalSyncTest::BeforeFrame(std::int32_t lagCount)
{
    // The frame runs only on a surface that can draw; only such frames are re-run.
    ran_ = form_.dxDraw->CanDraw() && !Application::Terminating();
    if (!ran_)
        return;
    before_ = game_.Save();
    lag_ = lagCount;
}

void LocalSyncTest::AfterFrame()
{
    if (!ran_ || failed_)
        return;
    net::FrameInput input;
    input.states = form_.dxInput.States;
    input.lagCount = lag_;
    // The re-runs' events are the game's to drop: nothing is heard or shown twice.
    if (test_.AfterFrame(std::move(before_), input))
        return;
    failed_ = true;
    std::fprintf(stderr,
                 "sync test: frame %lld gives another match when run again after going back %d "
                 "frames\n",
                 static_cast<long long>(*test_.FailedFrame()), depth_);
    Application::Terminate();
}
