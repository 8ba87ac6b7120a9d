// Online play: the worst correction a peer makes (eight frames run again
// without pixels, then one drawn), and how often and how deep corrections come
// over a 100 ms round trip that loses 2 % of its packets.
#include "LinkSim.h"
#include "assets/Catalogue.h"
#include "net/MatchGame.h"
#include "platform/TPictureCollection.h"

#include <benchmark/benchmark.h>

namespace
{

// One match start, both sides playing, both disks in flight: a typical arena.
void BM_WorstRollback(benchmark::State &state)
{
    MatchCore match(CatalogueImages());
    match.StartMatch(
        {QStringLiteral("15"), QStringLiteral("Ann"), QStringLiteral("Bob"), true, true});
    TDXInputStates keys;
    keys.set(isButton1);
    keys.set(isButton1 + 5);
    match.Frame(keys, 10, nullptr);
    for (int i = 0; i < 20; ++i)
        match.Frame({}, 10, nullptr);
    QImage surface(640, 620, QImage::Format_RGB32);
    const Snapshot confirmed = match.Save();
    keys.reset();
    keys.set(isLeft);
    for (auto _ : state) {
        // As the session does it: back to the confirmed frame, each frame saved
        // before it runs again, the last one drawn.
        match.Restore(confirmed);
        for (int f = 0; f < 8; ++f) {
            benchmark::DoNotOptimize(match.Save());
            match.Frame(keys, 10, nullptr);
        }
        benchmark::DoNotOptimize(match.Save());
        match.Frame(keys, 10, &surface);
    }
    state.counters["sprites"] = double(match.Engine().Root().Children().size());
}
BENCHMARK(BM_WorstRollback)->Unit(benchmark::kMicrosecond);

// Two peers of a real match over a simulated 100 ms round trip with 2 % loss,
// a minute of play: the figures are per second of play.
void BM_RollbacksAt100msWith2PercentLoss(benchmark::State &state)
{
    for (auto _ : state) {
        // Each peer its own match, as on two machines.
        MatchCore redCore(CatalogueImages()), blueCore(CatalogueImages());
        net::CoreHandlers redHandlers(redCore), blueHandlers(blueCore);
        net::MatchGame redGame(redCore, redHandlers, nullptr),
            blueGame(blueCore, blueHandlers, nullptr);
        net::SessionOptions ro, bo;
        bo.side = net::Blue;
        net::RollbackSession red(redGame, ro), blue(blueGame, bo);
        LinkSim link({50, 0, 0.02, 0, 42});
        std::uint64_t now = 1000;
        const int ticks = 6000;
        for (int t = 0; t < ticks; ++t, now += 10) {
            link.Deliver(link.blueToRed, red, now);
            std::optional<net::HandlerEvent> ev;
            if (t == 0)
                ev = net::RunEvent({"1000", "Ann", "Bob", true, true});
            red.Step(RandomStates(net::Red, 1, red.NextFrame()), ev, now);
            link.Carry(red, link.redToBlue, now);
            link.Deliver(link.redToBlue, blue, now);
            blue.Step(RandomStates(net::Blue, 2, blue.NextFrame()), std::nullopt, now);
            link.Carry(blue, link.blueToRed, now);
        }
        const auto &s = red.Stats();
        const double seconds = ticks / 100.0;
        state.counters["rollbacks_per_s"] = double(s.rollbacks) / seconds;
        state.counters["mean_depth"] = s.rollbacks ? double(s.rolledBack) / double(s.rollbacks) : 0;
        state.counters["max_depth"] = s.maxRollback;
        state.counters["waits_per_s"] = double(s.waits) / seconds;
        state.counters["rtt_ms"] = s.roundTripMs;
        state.counters["loss"] = s.packetLoss;
    }
}
BENCHMARK(BM_RollbacksAt100msWith2PercentLoss)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
