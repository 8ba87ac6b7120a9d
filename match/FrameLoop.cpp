// The frame, victory and the ways of leaving play.
#include "match/MatchState.h"
#include "platform/Application.h"
#include "shell/TfmMain.h"

#include <QColor>
#include <QPainter>

namespace {

constexpr int kBannerFullSize = 60; // points

// A side at the limit: the winner screen, its banner growing one point a frame
// until it is full size, which stops the frames.
void showWinner(TfmMain &form, const QColor &colour, const QString &caption)
{
    form.pnWinner->show();
    form.lbWinner->SetFontColor(colour);
    form.lbWinner->SetCaption(caption);
    if (form.lbWinner->FontSize() >= kBannerFullSize)
        form.dxTimer.SetEnabled(false);
    else
        form.lbWinner->SetFontSize(form.lbWinner->FontSize() + 1);
}

} // namespace

void TfmMain::dxTimerTimer(QObject *, std::int32_t LagCount)
{
    if (!dxDraw->CanDraw())
        return;
    dxInput.Update();
    dxEngine.Engine.Move(LagCount);
    dxEngine.Engine.Dead();
    dxDraw->Fill(qRgb(0, 0, 0));
    {
        QPainter painter(&dxDraw->Surface());
        dxEngine.Engine.Draw(painter);
    }
    dxDraw->Flip();
    // Equality, not "at least": a count that passed the limit never wins.
    if (BlueFrags == FragLimit)
        showWinner(*this, QColor(0, 0, 255), QStringLiteral("Cиний !!!")); // Latin C first
    if (RedFrags == FragLimit)
        showWinner(*this, QColor(255, 0, 0), QStringLiteral("Крассный !!!"));
}

void TfmMain::FormKeyDown(QObject *, std::uint16_t &Key, Qt::KeyboardModifiers)
{
    if (Key != 27)
        return;
    SoundOff = true;
    dxTimer.SetEnabled(false);
    pnMenu->show();
}

void TfmMain::BitBtn1Click(QObject *)
{
    RedFrags = 0;
    BlueFrags = 0;
    dxTimer.SetEnabled(true);
    HideControl(pnWinner);
}

void TfmMain::BitBtn3Click(QObject *)
{
    SoundOff = true;
    dxTimer.SetEnabled(false);
    pnMenu->show();
    HideControl(pnWinner);
}

void TfmMain::BitBtn4Click(QObject *)
{
    Application::Terminate();
}
