/*
 * Checks where a data file is looked for: the chosen folders are tried in order and the first one
 * holding the file gives the path. The tests put a small file into temporary folders and compare
 * the path found. The folder list is shared by the whole program, so the fixture sets it before
 * each test and empties it afterwards. The music player is included because its error has to name
 * the folders searched.
 */
#include "platform/DataFiles.h"
#include "desktop/TMediaPlayer.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Three folders standing for the working folder, the installed data folder and
// the program's folder, in the order the game looks in them.
class DataFilesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // folders keeps the order of dirs, so an index means the same folder in both.
        for (QTemporaryDir &dir : dirs)
            folders.append(dir.path());
        DataFiles::SetFolders(folders);
    }
    void TearDown() override { DataFiles::SetFolders({}); }

    void put(int folder, const QByteArray &contents)
    {
        QFile file(QDir(folders[folder]).filePath("Angel.mid"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir dirs[3];
    QStringList folders;
};

TEST_F(DataFilesTest, TheFirstFolderHoldingTheFileWins)
{
    struct Case {
        std::vector<int> holding;
        // An index into folders, and the lowest one in holding.
        int found; // -1: none
    };
    const Case cases[] = {{{0, 1, 2}, 0}, {{1, 2}, 1}, {{2}, 2}, {{0, 2}, 0}, {{}, -1}};
    for (const Case &c : cases) {
        // The files of the row before are still there, and one in an earlier folder would win.
        for (int f = 0; f < 3; ++f)
            QFile::remove(QDir(folders[f]).filePath("Angel.mid"));
        for (int f : c.holding)
            put(f, "x");
        const QString expected =
            c.found < 0 ? QString() : QDir(folders[c.found]).filePath("Angel.mid");
        EXPECT_EQ(DataFiles::Find("Angel.mid"), expected) << "first holder " << c.found;
    }
}

TEST_F(DataFilesTest, AbsoluteNamesAreTakenAsTheyStand)
{
    put(1, "x");
    const QString elsewhere = QDir(folders[1]).filePath("Angel.mid");
    EXPECT_EQ(DataFiles::Find(elsewhere), elsewhere);
    // The same file name does exist in the second folder, but an absolute name is not searched for
    // elsewhere.
    EXPECT_EQ(DataFiles::Find(QDir(folders[0]).filePath("Angel.mid")), QString());
    EXPECT_EQ(DataFiles::Find(""), QString());
}

TEST_F(DataFilesTest, TheWorkingFolderAloneUntilFoldersAreChosen)
{
    // An empty list stands for the working folder, not for nowhere.
    DataFiles::SetFolders({});
    EXPECT_EQ(DataFiles::Folders(), QStringList{QDir::currentPath()});
}

TEST_F(DataFilesTest, AMissingMusicFileIsNamedWithEveryFolderLookedIn)
{
    TMediaPlayer player;
    player.FileName = "Angel.mid";
    try {
        player.Open();
        FAIL() << "opened without a music file";
    } catch (const EMCIDeviceError &error) {
        EXPECT_EQ(error.Message(),
                  "The specified file was not found: \"Angel.mid\" in " + folders.join(", "));
    }
}

} // namespace
