#pragma once
// What the window stores: the sprite sheets and sounds of the two catalogues,
// the key table, the four pictures and the icon. All of it is made at build
// time and compiled into the program; nothing here reads a file.
#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <vector>

class TPictureCollection;

// Adds the eight sprite sheets, in the catalogue's order: RedDisk, RedTip,
// BlueDisk, BlueTip, SpoleH, SpoleV, BGR, Blood.
void FillImageList(TPictureCollection &items);
// The eight sheets, ready to draw, made once for the whole run: for matches
// without a window.
TPictureCollection &CatalogueImages();
// The five sounds, in the catalogue's order: Attack, Death, Pole (looped), Iskra,
// Block, each a whole RIFF WAVE file.
struct StoredSound {
    QString name;
    bool looped = false;
    QByteArray wave;
};
std::vector<StoredSound> StoredSounds();

// The 432-byte key table: 36 input states x 3 slots of little-endian int32 key codes.
QByteArray StoredKeyTable();
// "imRed", "imBlue", "imLogo" or "Image1"; raises EPictureCollectionError for any
// other name. Needs a QGuiApplication.
QPixmap StoredPicture(const QString &name);
// The window's and the program's icon. Needs a QGuiApplication.
QIcon StoredIcon();
