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

void givePicture(TImageSprite &sprite, TPictureCollectionItem &image)
{
    sprite.Image = &image;
    sprite.Width = image.Width();
    sprite.Height = image.Height();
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

    if (RedPlays) {
        auto *red = new TGamerRed(&root);
        givePicture(*red, images.Find(QStringLiteral("RedTip")));
        red->X = 256;
        red->Y = 64;
        RedGuard = true;
        RedDead = false;
        RedX = red->X;
        RedY = red->Y;
    }
    if (BluePlays) {
        auto *blue = new TGamerBlue(&root);
        givePicture(*blue, images.Find(QStringLiteral("BlueTip")));
        blue->X = 64;
        blue->Y = 512;
        BlueGuard = true;
        BlueDead = false;
        BlueX = blue->X;
        BlueY = blue->Y;
    }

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
