// Match start: the settings go into the match state, the frames begin, the play
// area and the sound device are set up, and the arena is built. Nothing of an
// earlier match is removed.
#include "match/Arena.h"
#include "match/MatchState.h"
#include "pieces/Fighters.h"
#include "platform/Convert.h"
#include "shell/TfmMain.h"

namespace {

constexpr double kAnimationSpeed = 0.01; // frames per millisecond

// A side that plays: its new fighter at its start place, guarding and alive.
void placeFighter(TImageSprite &fighter, TPictureCollection &images, const char *image, double x,
                  double y, bool &guard, bool &dead, double &recordX, double &recordY)
{
    TPictureCollectionItem &item = images.Find(QString::fromLatin1(image));
    fighter.Image = &item;
    fighter.X = x;
    fighter.Y = y;
    fighter.Width = item.Width();
    fighter.Height = item.Height();
    guard = true;
    dead = false;
    recordX = fighter.X;
    recordY = fighter.Y;
}

void makeBar(TSprite &root, TPictureCollection &images, const char *image, double x, double y)
{
    auto *bar = new TSPole(&root);
    TPictureCollectionItem &item = images.Find(QString::fromLatin1(image));
    bar->Image = &item;
    bar->X = x;
    bar->Y = y;
    bar->Width = item.Width();
    bar->Height = item.Height();
    bar->AnimCount = item.PatternCount();
    bar->AnimLooped = true;
    bar->AnimSpeed = kAnimationSpeed;
}

} // namespace

void TfmMain::bbRunClick(QObject *)
{
    dxTimer.SetEnabled(true);
    FragLimit = StrToInt(edFragL->Text());
    RedName = Edit1->Text();
    BlueName = Edit2->Text();
    if (RedHuman->Checked())
        RedPlays = true;
    if (BlueHuman->Checked())
        BluePlays = true;
    HideControl(pnOptions);
    dxDraw->Initialize();
    lbRedN->SetCaption(RedName);
    lbBlueN->SetCaption(BlueName);
    BloodClear = false;
    SoundOff = false;

    TSprite &root = dxEngine.Engine.Root();
    TPictureCollection &images = dxImages.Items;
    makeBar(root, images, "SPOLEV", 0, 0);
    makeBar(root, images, "SPOLEV", 597, 0);
    makeBar(root, images, "SPOLEH", 0, 0);
    makeBar(root, images, "SPOLEH", 0, 578);

    HideControl(pnMenu);

    if (RedPlays)
        placeFighter(*new TGamerRed(&root), images, "RedTip", 256, 64, RedGuard, RedDead, RedX, RedY);
    if (BluePlays)
        placeFighter(*new TGamerBlue(&root), images, "BlueTip", 64, 512, BlueGuard, BlueDead, BlueX,
                     BlueY);

    auto *floor = new TBackgroundSprite(&root);
    floor->SetMapSize(1, 1);
    floor->Image = &images.Find(QStringLiteral("BGR"));
    floor->SetZ(-2);
    floor->Tile = true;
}

void TfmMain::dxDrawInitialize(QObject *)
{
    if (SoundOff)
        return;
    dxSound.Initialize();
    PlayWave(QStringLiteral("POLE"), true);
}
