// The match core: saving and restoring a match, a frame without pixels, and a
// frame recorded for the renderer with the renderer's choice of what to paint.
#include "assets/Catalogue.h"
#include "core/MatchCore.h"
#include "platform/FrameDrawing.h"
#include "platform/FrameRenderer.h"
#include "platform/TPictureCollection.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace
{

// A match after `starts` starts, both sides playing, both disks in flight.
std::unique_ptr<MatchCore> typicalMatch(int starts)
{
    auto match = std::make_unique<MatchCore>(CatalogueImages());
    for (int i = 0; i < starts; ++i)
        match->StartMatch(
            {QStringLiteral("15"), QStringLiteral("Ann"), QStringLiteral("Bob"), true, true});
    TDXInputStates throwBoth;
    throwBoth.set(isButton1);
    throwBoth.set(isButton1 + 5);
    match->Frame(throwBoth, 10, nullptr);
    for (int i = 0; i < 20; ++i)
        match->Frame({}, 10, nullptr);
    return match;
}

void BM_SaveAndRestore(benchmark::State &state)
{
    auto match = typicalMatch(int(state.range(0)));
    state.counters["sprites"] = double(match->Engine().Root().Children().size());
    for (auto _ : state) {
        Snapshot s = match->Save();
        match->Restore(s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SaveAndRestore)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_Checksum(benchmark::State &state)
{
    auto match = typicalMatch(1);
    const Snapshot s = match->Save();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Checksum());
}
BENCHMARK(BM_Checksum)->Unit(benchmark::kMicrosecond);

void BM_FrameWithoutPixels(benchmark::State &state)
{
    auto match = typicalMatch(int(state.range(0)));
    const Snapshot start = match->Save();
    int frames = 0;
    TDXInputStates keys;
    keys.set(isLeft);
    keys.set(isButton1 + 3);
    for (auto _ : state) {
        match->Frame(keys, 10, nullptr);
        if (++frames == 1000) { // stay in the same kind of arena
            state.PauseTiming();
            match->Restore(start);
            frames = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_FrameWithoutPixels)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// A frame recorded for the renderer, and the renderer's choice of what it paints:
// what a frame costs before any pixel is written, after 1 and after 50 starts.
void BM_FrameRecordedAndChosen(benchmark::State &state)
{
    auto match = typicalMatch(int(state.range(0)));
    const Snapshot start = match->Save();
    const QRect surface(0, 0, 640, 620);
    FrameDrawing drawing;
    std::vector<DrawItem> visible;
    int frames = 0;
    TDXInputStates keys;
    keys.set(isLeft);
    keys.set(isButton1 + 3);
    for (auto _ : state) {
        drawing.Clear();
        match->Frame(keys, 10, drawing);
        FrameRenderer::VisibleItems(drawing, surface, visible);
        benchmark::DoNotOptimize(visible);
        if (++frames == 1000) {
            state.PauseTiming();
            match->Restore(start);
            frames = 0;
            state.ResumeTiming();
        }
    }
    state.counters["items"] = double(drawing.Items().size());
}
BENCHMARK(BM_FrameRecordedAndChosen)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
