// Makes every sprite sheet, picture, sound, the icons, the key table and the music
// of the game, deterministically, into the folder named on the command line.
//   assets_generator OUTPUT_DIR [--preview PREVIEW_DIR]
#include "KeyTable.h"
#include "Music.h"
#include "Output.h"
#include "Pictures.h"
#include "Sheets.h"
#include "Sounds.h"

#include "platform/TPictureCollection.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

namespace
{

void writeSheets(const Output &out)
{
    struct Sheet {
        const char *name;
        QImage image;
        // Passed to TDIB::Write with the image; the floor tile alone asks for 32.
        int bits;
    };
    // The initialiser paints all the sheets before the loop writes the first one, so all the
    // images are in memory together, and an exception while painting leaves no sheet written.
    const Sheet sheets[] = {
        {"RedDisk", DiskSheet(kRedRim), 24},
        {"RedTip", RedFighterSheet(), 24},
        {"BlueDisk", DiskSheet(kBlueRim), 24},
        {"BlueTip", BlueFighterSheet(), 24},
        {"SpoleH", HorizontalBarSheet(), 24},
        {"SpoleV", VerticalBarSheet(), 24},
        {"BGR", FloorTile(), 32},
        {"Blood", BloodSplash(), 24},
    };
    for (const Sheet &sheet : sheets) {
        const QString name = QString::fromLatin1(sheet.name);
        out.WriteBytes(name + ".dib", TDIB::Write(sheet.image, sheet.bits));
        out.Preview(name, sheet.image);
    }
}

void writeSounds(const Output &out)
{
    out.WriteBytes("Attack.wav", AttackSound());
    out.WriteBytes("Death.wav", DeathSound());
    out.WriteBytes("Pole.wav", PoleSound());
    out.WriteBytes("Iskra.wav", IskraSound());
    out.WriteBytes("Block.wav", BlockSound());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // drawing on a QImage needs no display
    const QStringList args = app.arguments();
    // The program's own name counts, so one folder gives 2 arguments and a preview folder makes it
    // 4. Three arguments, such as --preview with no folder after it, are refused. The size test
    // comes before args[2], which would not exist in a shorter list.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--preview")) {
        std::fprintf(stderr, "usage: assets_generator OUTPUT_DIR [--preview PREVIEW_DIR]\n");
        return 2;
    }
    try {
        // Without --preview the second folder is a null string.
        const Output out(args[1], args.size() == 4 ? args[3] : QString());
        writeSheets(out);
        writeSounds(out);
        out.WritePicture("imRed", Portrait(kRedTeam));
        out.WritePicture("imBlue", Portrait(kBlueTeam));
        out.WritePicture("imLogo", TitlePicture());
        out.WritePicture("Image1", CreditsLogo());
        out.WritePng("icon.png", ProgramIcon());
        for (int size : kDesktopIconSizes)
            out.WritePng(QStringLiteral("icon-%1.png").arg(size), ProgramIconArt(size));
        out.WriteBytes("keytable.bin", KeyTableBlock());
        out.WriteBytes("Angel.mid", ArenaTheme());
    } catch (const std::exception &error) {
        // A standard exception in any step above ends the run here: later files are not made, and
        // status 1 tells a failed run from the 2 of a wrong command line.
        std::fprintf(stderr, "assets_generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
