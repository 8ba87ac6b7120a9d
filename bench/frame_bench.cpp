// The cost of one frame's engine work: the step pass, the fill, the draw pass
// of an arena (floor, four bars, two fighters, disks), and a name lookup.
#include "platform/FrameDrawing.h"
#include "platform/SpriteEngine.h"
#include "platform/TPictureCollection.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace
{

// Builds a sheet of `frames` patterns side by side on green, with one grey block in the first
// pattern only: for 640 by 64 it covers 320 by 32 pixels from (160, 16).
TPictureCollectionItem &sheet(TPictureCollection &items, const char *name, int w, int h, int frames)
{
    TPictureCollectionItem &item = items.Add();
    item.Name = name;
    item.Picture = QImage(w * frames, h, QImage::Format_RGB32);
    item.Picture.fill(qRgb(0, 255, 0));
    // The temporary painter ends with this statement, so the picture is no longer being painted on
    // when Restore() runs.
    QPainter(&item.Picture).fillRect(w / 4, h / 4, w / 2, h / 2, QColor(120, 120, 130));
    item.PatternWidth = w;
    item.PatternHeight = h;
    item.Restore();
    return item;
}

// The argument counts fighter-sized sprites beyond the first two, so 0 gives 2 and 10 gives 12,
// the last at (380, 284).
void BM_ArenaFrame(benchmark::State &state)
{
    TPictureCollection items;
    auto &bar = sheet(items, "SpoleH", 640, 64, 3);
    auto &fighter = sheet(items, "RedTip", 64, 64, 3);
    auto &tile = sheet(items, "BGR", 128, 128, 1);
    TSpriteEngine engine;
    engine.SetSurfaceRect(QRect(0, 0, 640, 620));
    for (int i = 0; i < 4; ++i) {
        auto *s = new TImageSprite(&engine.Root());
        s->Image = &bar;
        s->Width = 640;
        s->Height = 64;
        s->Y = i * 150;
        s->AnimCount = 3;
        s->AnimLooped = true;
        s->AnimSpeed = 0.01;
    }
    for (int i = 0; i < 2 + int(state.range(0)); ++i) {
        auto *s = new TImageSprite(&engine.Root());
        s->Image = &fighter;
        s->Width = s->Height = 64;
        s->X = 50 + i * 30;
        s->Y = 64 + i * 20;
    }
    auto *floor = new TBackgroundSprite(&engine.Root());
    floor->SetMapSize(1, 1);
    floor->Image = &tile;
    floor->SetZ(-2);
    floor->Tile = true;
    QImage surface(640, 620, QImage::Format_RGB32);
    for (auto _ : state) {
        engine.Move(10);
        engine.Dead();
        surface.fill(0);
        // Made anew each pass, so its construction is timed too; Draw() records into it, and
        // pixels reach `surface` only in PaintAll().
        FrameDrawing frame;
        engine.Draw(&frame);
        QPainter painter(&surface);
        frame.PaintAll(painter, surface.rect());
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_ArenaFrame)->Arg(0)->Arg(10);

void BM_ImageLookup(benchmark::State &state)
{
    TPictureCollection items;
    for (const char *name :
         {"RedDisk", "RedTip", "BlueDisk", "BlueTip", "SpoleH", "SpoleV", "BGR", "Blood"})
        items.Add().Name = name;
    // Asks in capitals for "Blood", the last of the eight names added; QStringLiteral builds its
    // data at compile time, which leaves mostly the lookup to be timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(&items.Find(QStringLiteral("BLOOD")));
}
BENCHMARK(BM_ImageLookup);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which picks its platform plugin when constructed;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
