// The play area paints only what can be seen and only where it changed; what it
// shows must still be, pixel for pixel, every sprite the draw pass drew painted in
// order on black, as a single surface drawn on directly would show it.
#include "support/GameFixture.h"

#include "core/MatchState.h"
#include "platform/TPictureCollection.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace
{

class FramePixelsTest : public GameFixture
{
  protected:
    // Every sprite that the draw pass of one frame drew, straight onto black.
    QImage drawnDirectly(const std::vector<const TSprite *> &drawn) const
    {
        QImage image(640, 620, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 0));
        QPainter painter(&image);
        for (const TSprite *s : drawn) {
            const SpriteBounds b = s->BoundsRect();
            if (auto *floor = dynamic_cast<const TBackgroundSprite *>(s)) {
                // The arena's floor: one tile repeated over the surface from its place.
                const int w = floor->Image->Width(), h = floor->Image->Height();
                long long x0 = (long long)floor->X % w, y0 = (long long)floor->Y % h;
                x0 -= x0 > 0 ? w : 0;
                y0 -= y0 > 0 ? h : 0;
                for (long long y = y0; y < 620; y += h)
                    for (long long x = x0; x < 640; x += w)
                        floor->Image->Draw(painter, x, y, w, h, floor->Chip(0, 0));
            } else if (auto *sprite = dynamic_cast<const TImageSprite *>(s);
                       sprite && sprite->Image) {
                sprite->Image->Draw(painter, b.Left, b.Top, sprite->Width, sprite->Height,
                                    int(sprite->Frame()));
            }
        }
        return image;
    }

    // One frame, checked: the surface, and the window where no panel lies over it.
    void checkedFrame(std::initializer_list<int> states)
    {
        std::vector<const TSprite *> drawn;
        form->Match.Engine().OnDrawn = [&](const TSprite &s) { drawn.push_back(&s); };
        frame(states);
        form->Match.Engine().OnDrawn = nullptr;
        ++checked;
        const QImage expected = drawnDirectly(drawn);
        ASSERT_EQ(form->dxDraw->Surface(), expected)
            << "frame " << checked << " of start " << starts << ": " << firstDifference(expected);
        if (form->pnWinner->isVisible() || form->pnMenu->isVisible())
            return;
        QCoreApplication::sendPostedEvents(); // the repaint of what changed
        const QPoint at = form->dxDraw->mapTo(form.get(), QPoint(0, 0));
        const QImage shown = form->windowHandle()
                                 ->screen()
                                 ->grabWindow(form->winId(), at.x(), at.y(), 640, 620)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown, expected.copy(0, 0, shown.width(), shown.height()))
            << "window, frame " << checked << " of start " << starts;
    }

    std::string firstDifference(const QImage &expected) const
    {
        const QImage &got = form->dxDraw->Surface();
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (got.pixel(x, y) != expected.pixel(x, y))
                    return "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return "sizes or formats differ";
    }

    void newStart(const QString &fragLimit)
    {
        if (starts > 0)
            pressKey(Qt::Key_Escape);
        startMatch(fragLimit);
        ++starts;
    }

    // Red walks over blue; blue throws up and to the right, red straight down and
    // kills it; blue comes back on its throw (the recorded kill demo's input).
    template <class Frame> void killAndRespawn(Frame &&run)
    {
        for (int i = 0; i < 96; ++i)
            run({isLeft});
        run({isButton1 + 6});
        run({isButton1});
        for (int i = 0; i < 120; ++i)
            run({});
        run({isButton1 + 5});
        for (int i = 0; i < 48; ++i)
            run({});
    }

    int starts = 0;
    int checked = 0;
};

TEST_F(FramePixelsTest, ThrowsAKillTheBloodAndTheBannerShowEverySpriteDrawn)
{
    newStart(QStringLiteral("1"));
    killAndRespawn([this](std::initializer_list<int> s) { checkedFrame(s); });
    ASSERT_EQ(state().RedFrags, 1) << "the script kills blue once";
    ASSERT_TRUE(form->pnWinner->isVisible()) << "and red wins";
    while (form->dxTimer.Enabled())
        checkedFrame({}); // the banner grows to its full size
}

TEST_F(FramePixelsTest, FramesAfterManyStartsShowEverySpriteDrawn)
{
    // Every start keeps the earlier arenas, fighters and blood under the new one.
    for (int start = 1; start <= 50; ++start) {
        newStart(QStringLiteral("1000"));
        if (start == 1 || start == 2 || start == 10 || start == 50)
            killAndRespawn([this](std::initializer_list<int> s) { checkedFrame(s); });
        else
            killAndRespawn([this](std::initializer_list<int> s) { frame(s); });
    }
    EXPECT_EQ(sprites("TBackgroundSprite").size(), 50u) << "every arena is still there";
}

} // namespace
