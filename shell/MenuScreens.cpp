// The menu and its three panels, and the music's start. Panels never hide one
// another and are not raised when shown: where they overlap, the one listed
// later on the menu lies on top.
#include "desktop/Application.h"
#include "shell/TfmMain.h"

void TfmMain::FormCreate(QObject *)
{
    mpMusic->Play();
}

void TfmMain::bbPlayClick(QObject *)
{
    pnOptions->show();
    bbRun->setFocus(Qt::OtherFocusReason);
}

void TfmMain::bbOptionsClick(QObject *)
{
    pnSound->show();
    bbSound->setFocus(Qt::OtherFocusReason);
}

void TfmMain::bbAboutClick(QObject *)
{
    pnAbout->show();
    BitBtn6->setFocus(Qt::OtherFocusReason);
}

void TfmMain::BitBtn2Click(QObject *)
{
    HideControl(pnOptions);
}

void TfmMain::BitBtn6Click(QObject *)
{
    HideControl(pnAbout);
}

void TfmMain::bbSoundClick(QObject *)
{
    // Both ticks are read and applied every time, changed or not.
    Match.SetSoundOff(!Sound->Checked());
    if (Music->Checked())
        mpMusic->Play();
    else
        mpMusic->Stop();
    HideControl(pnSound);
}

void TfmMain::bbCloseClick(QObject *)
{
    Application::Terminate();
}
