#include "assets/Catalogue.h"

#include "platform/Exceptions.h"
#include "platform/TPictureCollection.h"

#include <QBuffer>
#include <QImageReader>
#include <QResource>

namespace
{

// A stored file by its name; a missing one means a broken build, and says so.
// The files are stored uncompressed, so their bytes are used where the program
// holds them, without a copy.
QByteArray stored(const QString &file)
{
    const QResource resource(QStringLiteral(":/assets/") + file);
    if (!resource.isValid())
        throw Exception(QStringLiteral("Stored resource '%1' is missing").arg(file));
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                   qsizetype(resource.size()));
}

} // namespace

void FillImageList(TPictureCollection &items)
{
    struct Sheet {
        const char *name;
        int patternWidth, patternHeight;
    };
    static constexpr Sheet kSheets[] = {
        {"RedDisk", 64, 64}, {"RedTip", 64, 64},  {"BlueDisk", 64, 64}, {"BlueTip", 64, 64},
        {"SpoleH", 640, 64}, {"SpoleV", 64, 640}, {"BGR", 128, 128},    {"Blood", 64, 64},
    };
    for (const Sheet &sheet : kSheets) {
        TPictureCollectionItem &item = items.Add();
        item.Name = QString::fromLatin1(sheet.name);
        item.Picture = TDIB::Read(stored(item.Name + QStringLiteral(".dib")));
        item.PatternWidth = sheet.patternWidth;
        item.PatternHeight = sheet.patternHeight;
        item.SkipWidth = 0;
        item.SkipHeight = 0;
        item.SystemMemory = false;
        item.Transparent = true;
        item.TransparentColor = clLime;
    }
    items.Reindex();
}

TPictureCollection &CatalogueImages()
{
    static TPictureCollection *images = [] {
        auto *made = new TPictureCollection;
        FillImageList(*made);
        for (int i = 0; i < made->Count(); ++i)
            (*made)[i].Restore();
        return made;
    }();
    return *images;
}

std::vector<StoredSound> StoredSounds()
{
    static constexpr struct {
        const char *name;
        bool looped;
    } kSounds[] = {
        {"Attack", false}, {"Death", false}, {"Pole", true}, {"Iskra", false}, {"Block", false},
    };
    std::vector<StoredSound> sounds;
    for (const auto &sound : kSounds) {
        const QString name = QString::fromLatin1(sound.name);
        sounds.push_back({name, sound.looped, stored(name + QStringLiteral(".wav"))});
    }
    return sounds;
}

QByteArray StoredKeyTable()
{
    return stored(QStringLiteral("keytable.bin"));
}

QPixmap StoredPicture(const QString &name)
{
    static const QStringList kPictures = {QStringLiteral("imRed"), QStringLiteral("imBlue"),
                                          QStringLiteral("imLogo"), QStringLiteral("Image1")};
    if (!kPictures.contains(name))
        throw EPictureCollectionError(QStringLiteral("Picture '%1' not found").arg(name));
    // Stored as pixels (a JPEG's, read back at build time): nothing to decode.
    return QPixmap::fromImage(TDIB::Read(stored(name + QStringLiteral(".dib"))),
                              Qt::NoFormatConversion);
}

QIcon StoredIcon()
{
    QByteArray png = stored(QStringLiteral("icon.png"));
    QBuffer file(&png);
    file.open(QIODevice::ReadOnly);
    // The toolkit's own PNG reader, without asking every image plugin first
    // (which loads each of them, and the JPEG library with its own).
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage icon = reader.read();
    if (icon.isNull())
        throw EPictureCollectionError(QStringLiteral("The icon cannot be read"));
    return QIcon(QPixmap::fromImage(icon));
}
