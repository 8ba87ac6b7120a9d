// The handlers that start, run and leave a match: they read the controls, hand
// them to the match and show its menus.
#include "desktop/Application.h"
#include "shell/TfmMain.h"

MatchSettings TfmMain::SettingsFromControls() const
{
    // A side plays when either of its boxes is ticked; "Компьютер" gives it to the computer.
    MatchSettings settings{edFragL->Text(),
                           Edit1->Text(),
                           Edit2->Text(),
                           RedHuman->Checked() || CheckBox4->Checked(),
                           BlueHuman->Checked() || CheckBox6->Checked(),
                           CheckBox4->Checked(),
                           CheckBox6->Checked()};
    settings.modernRules = pnSettings->ModernRules->Checked();
    return settings;
}

void TfmMain::bbRunClick(QObject *)
{
    MatchSettings settings = SettingsFromControls();
    // Used once: the next start draws anew, even when this one is refused.
    const ComputerStart computer = NextComputerStart();
    armedComputer_.reset();
    nextComputerSeed_ = FreshComputerSeed();
    settings.computerSeed = computer.seed;
    settings.redLevel = computer.red;
    settings.blueLevel = computer.blue;
    Match.TakeSettings(settings);
    HideControl(pnOptions);
    dxDraw->Initialize();
    Match.BuildArena();
    HideControl(pnMenu);
}

void TfmMain::dxDrawInitialize(QObject *)
{
    if (Match.State().SoundOff)
        return;
    dxSound.Initialize();
    // As the match's own sounds: played with the handler's events, once.
    Match.PlayWave(QStringLiteral("POLE"), true);
}

void TfmMain::dxTimerTimer(QObject *, std::int32_t LagCount)
{
    if (!dxDraw->CanDraw())
        return;
    dxInput.Update();
    PlayEvents(Match.Frame(dxInput.States, LagCount, dxDraw->Drawing()));
    dxDraw->Flip();
}

void TfmMain::FormKeyDown(QObject *, std::uint16_t &Key, Qt::KeyboardModifiers)
{
    for (const MatchCallRow &row : kMatchCalls)
        if (row.key != 0 && row.key == Key)
            runMatchCall(row);
}

void TfmMain::runMatchCall(const MatchCallRow &row)
{
    Match.Call(row.call);
    if (row.showsMenu)
        pnMenu->show();
}

void TfmMain::BitBtn4Click(QObject *)
{
    Application::Terminate();
}
