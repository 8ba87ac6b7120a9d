// A match's frame as the game runs it (the window's frame handler, then the
// repaint of the play area that it asked for) beside a plain QPainter drawing of
// the same scene (the floor, the bars, the fighters and disks, each drawn once
// straight into a window), in the same run. Prints the ratios at the end:
//   live frame / plain drawing, and frame after 50 match starts / after 1.
#include "WindowBench.h"
#include "platform/SpriteEngine.h"
#include "platform/TPictureCollection.h"

#include <QPainter>
#include <cstdio>
#include <map>
#include <string>

namespace
{

// Counts the paint events a widget gets, so that a benchmark can show that its
// frames were really painted.
class PaintCounter : public QObject
{
  public:
    explicit PaintCounter(QWidget &widget) { widget.installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The game's window after `starts` match starts, each played for a while and
// left with Escape, the last one running.
struct Game : BenchWindow {
    explicit Game(int starts)
    {
        form->mpMusic->Stop(); // the synthesizer's own cost is not the frame's
        for (int i = 0; i < starts; ++i) {
            if (i > 0)
                Leave();
            Start();
            Frames(40);
        }
    }
};

// What the frame drew, as a plain program would hold it: each sheet with its
// frame and place. The floor is drawn once, tiled over the area.
struct SceneItem {
    const TPictureCollectionItem *image;
    int frame;
    long long x, y;
    int w, h;
};

std::vector<SceneItem> SceneOf(TfmMain &form)
{
    std::vector<SceneItem> scene;
    bool floorDrawn = false;
    TSpriteEngine &engine = form.Match.Engine();
    engine.OnDrawn = [&](const TSprite &s) {
        const SpriteBounds b = s.BoundsRect();
        if (auto *floor = dynamic_cast<const TBackgroundSprite *>(&s)) {
            if (floorDrawn || !floor->Image)
                return;
            floorDrawn = true;
            const int cw = floor->Image->Width(), ch = floor->Image->Height();
            for (long long y = b.Top; y < b.Top + b.Height; y += ch)
                for (long long x = b.Left; x < b.Left + b.Width; x += cw)
                    scene.push_back({floor->Image, 0, x, y, cw, ch});
        } else if (auto *sprite = dynamic_cast<const TImageSprite *>(&s); sprite && sprite->Image) {
            scene.push_back({sprite->Image, int(sprite->Frame()), b.Left, b.Top, sprite->Width,
                             sprite->Height});
        }
    };
    form.RunFrame(10);
    engine.OnDrawn = nullptr;
    // The floor lies under everything else.
    std::stable_partition(scene.begin(), scene.end(),
                          [&](const SceneItem &i) { return i.image == scene.front().image; });
    return scene;
}

class PlainScene : public QWidget
{
  public:
    explicit PlainScene(std::vector<SceneItem> scene) : scene_(std::move(scene))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(640, 620);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const SceneItem &i : scene_)
            i.image->Draw(painter, i.x, i.y, i.w, i.h, i.frame);
    }

  private:
    std::vector<SceneItem> scene_;
};

void BM_LiveFrame(benchmark::State &state)
{
    Game game(int(state.range(0)));
    PaintCounter counter(*game.form->dxDraw);
    for (auto _ : state)
        game.Frames(1);
    state.counters["paints"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveFrame)->Arg(1)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PlainDrawing(benchmark::State &state)
{
    Game game(1);
    PlainScene plain(SceneOf(*game.form));
    game.form->hide(); // its sheets stay, for the plain drawing
    ShowExposed(plain);
    PaintCounter counter(plain);
    for (auto _ : state) {
        plain.update();
        QCoreApplication::sendPostedEvents();
    }
    state.counters["paints"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainDrawing)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                cpu[r.run_name.str()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Ratio(const char *what, const char *a, const char *b) const
    {
        const auto x = cpu.find(a), y = cpu.find(b);
        if (x != cpu.end() && y != cpu.end() && y->second > 0)
            std::printf("%-44s %.2f\n", what, x->second / y->second);
    }
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    RunWindowBenchmarks(argc, argv, &reporter);
    std::printf("\nratios of CPU time per frame:\n");
    reporter.Ratio("live frame / plain drawing", "BM_LiveFrame/1", "BM_PlainDrawing");
    reporter.Ratio("frame after 2 starts / after 1", "BM_LiveFrame/2", "BM_LiveFrame/1");
    reporter.Ratio("frame after 10 starts / after 1", "BM_LiveFrame/10", "BM_LiveFrame/1");
    reporter.Ratio("frame after 50 starts / after 1", "BM_LiveFrame/50", "BM_LiveFrame/1");
    return 0;
}
