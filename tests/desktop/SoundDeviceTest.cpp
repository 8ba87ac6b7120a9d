// The sound device and the sound list: copies, the looped hum, initialising
// again, lookups and the failures of a device that cannot open. Runs on SDL's
// dummy audio driver, which plays in real time without a sound card.
#include "SoundTestEnvironment.h"
#include "desktop/AudioDevice.h"
#include "desktop/TDXSound.h"
#include "platform/Exceptions.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

namespace
{

using soundtest::ScopedEnv;

// A RIFF WAVE file as the sound list stores it: PCM, mono, 22050 Hz, 16-bit.
QByteArray makeWave(int milliseconds)
{
    const int sampleRate = 22050;
    // Integer division drops a partial sample: 50 ms gives 22050 * 50 / 1000 = 1102 samples, so
    // 2204 bytes of data.
    const int samples = sampleRate * milliseconds / 1000;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        // The step of 0.2 radians repeats about every 31 samples, a tone near 702 Hz, and a peak
        // of 3000 stays well inside 16 bits.
        const auto value = qint16(3000 * std::sin(i * 0.2));
        // Low byte first, as WAVE data requires. A negative sample splits the same way: -2 is
        // 0xFFFE and becomes FE, FF.
        data.append(char(value & 0xFF));
        data.append(char((value >> 8) & 0xFF));
    }
    // Shifting out one byte at a time gives little-endian fields whatever the byte order of the
    // machine: 2240 becomes C0 08 00 00.
    auto le32 = [](quint32 v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b;
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
        return b;
    };
    // The RIFF size counts what follows its own eight bytes: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data header make 36, plus the samples.
    QByteArray wave = "RIFF" + le32(36 + data.size()) + "WAVE";
    // These fields must agree with each other: one channel of 2 bytes makes a 2-byte block, and
    // 22050 blocks a second make 44100 bytes a second.
    wave += "fmt " + le32(16) + le16(1) + le16(1) + le32(sampleRate) + le32(sampleRate * 2) +
            le16(2) + le16(16);
    wave += "data" + le32(data.size()) + data;
    return wave;
}

class SoundTest : public ::testing::Test
{
  protected:
    // Initialize prepares only the lists bound to the device, so without this line the sounds
    // would never become ready.
    void SetUp() override { list.DXSound = &device; }

    // Only fills in the item; the wave is not converted before Initialize. Tests hold the returned
    // reference while adding more sounds, so they rely on Items keeping earlier items in place.
    TWaveCollectionItem &addSound(const char *name, int milliseconds, bool looped = false,
                                  int maxPlaying = 0)
    {
        TWaveCollectionItem &item = list.Items.Add();
        item.Name = name;
        item.Looped = looped;
        item.MaxPlayingCount = maxPlaying;
        item.Wave = makeWave(milliseconds);
        return item;
    }

    // Waits (at most five seconds) for every copy of the sound to end.
    static void waitUntilSilent(const TWaveCollectionItem &item)
    {
        for (int i = 0; i < 500 && item.PlayingCopyCount() > 0; ++i)
            SDL_Delay(10);
        // A fatal failure here leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(item.PlayingCopyCount(), 0) << "the sound never ended";
    }

    TDXSound device;
    // Declared after the device, so it is destroyed first, while the device it points to still
    // exists.
    TDXWaveList list;
};

TEST_F(SoundTest, PlaysWhileTheDeviceIsClosedAreSilent)
{
    TWaveCollectionItem &spark = addSound("Iskra", 50);
    TWaveCollectionItem &hum = addSound("Pole", 50, true);
    // The waiting plays matter most here: with no copy made there is nothing to wait for, so they
    // must return instead of blocking.
    auto playBoth = [&] {
        EXPECT_NO_THROW(spark.Play(false));
        EXPECT_NO_THROW(spark.Play(true));
        EXPECT_NO_THROW(hum.Play(true));
        EXPECT_EQ(spark.CopyCount(), 0);
        EXPECT_EQ(hum.CopyCount(), 0);
    };
    playBoth(); // never initialised

    // The second round starts from items that have been prepared once, so it also shows that
    // closing takes that state away again.
    device.Initialize();
    device.Finalize();
    EXPECT_FALSE(device.Initialized());
    EXPECT_FALSE(spark.Ready());
    playBoth(); // finalised since
}

TEST_F(SoundTest, OverlappingPlaysMakeCopiesAndAnEndedCopyIsReused)
{
    // Long enough for all three copies to be still sounding when they are counted.
    TWaveCollectionItem &spark = addSound("Iskra", 702);
    device.Initialize();
    ASSERT_TRUE(spark.Ready());

    for (int i = 0; i < 3; ++i)
        spark.Play(false);
    EXPECT_EQ(spark.CopyCount(), 3);
    EXPECT_EQ(spark.PlayingCopyCount(), 3) << "three sparks sound together";
    EXPECT_EQ(spark.LastCopy(), 2);
    // Kept to show later that reuse leaves the copies on the same channels in the same order.
    const std::vector<int> channels = spark.CopyChannels();

    waitUntilSilent(spark);
    spark.Play(false);
    EXPECT_EQ(spark.CopyCount(), 3) << "no new copy once the old ones have ended";
    EXPECT_EQ(spark.LastCopy(), 0) << "the first copy that is not playing is taken";
    EXPECT_EQ(spark.CopyChannels(), channels);
    EXPECT_EQ(spark.PlayingCopyCount(), 1);
}

TEST_F(SoundTest, AtItsLimitASoundCutsOffItsOldestCopy)
{
    // Two seconds keep both copies sounding until the third play, so the limit has to cut one off
    // rather than find one that has ended.
    TWaveCollectionItem &block = addSound("Block", 2000, false, 2);
    device.Initialize();
    block.Play(false);
    block.Play(false);
    const std::vector<int> firstTwo = block.CopyChannels();
    ASSERT_EQ(firstTwo.size(), 2u);

    block.Play(false);
    EXPECT_EQ(block.CopyCount(), 2);
    // If the first two copies had channels 0 and 1, the list must now read 1, 0: the same
    // channels, with the restarted one last.
    EXPECT_EQ(block.CopyChannels(), (std::vector<int>{firstTwo[1], firstTwo[0]}))
        << "the oldest copy is restarted and moved to the end of the list";
    EXPECT_EQ(block.LastCopy(), 1);
}

TEST_F(SoundTest, WaitingPlayReturnsOnceItsCopyHasStopped)
{
    TWaveCollectionItem &attack = addSound("Attack", 100);
    device.Initialize();
    attack.Play(true);
    // The ended copy stays in the list for reuse, so the count is 1 although nothing is playing.
    EXPECT_EQ(attack.CopyCount(), 1);
    EXPECT_EQ(attack.PlayingCopyCount(), 0);
}

TEST_F(SoundTest, LoopedSoundHasOneChannelAndNeverWaits)
{
    TWaveCollectionItem &hum = addSound("Pole", 100, true);
    device.Initialize();

    hum.Play(true); // a wait on a loop would never return
    ASSERT_EQ(hum.CopyCount(), 1);
    const int channel = hum.CopyChannels()[0];
    SDL_Delay(300); // three times its length
    EXPECT_EQ(hum.PlayingCopyCount(), 1) << "the hum loops";

    // The hum is still sounding here, so this play has to keep to the existing copy and its
    // channel.
    hum.Play(true);
    EXPECT_EQ(hum.CopyCount(), 1) << "a looped sound never overlaps itself";
    EXPECT_EQ(hum.CopyChannels()[0], channel);
    EXPECT_EQ(hum.PlayingCopyCount(), 1);
}

TEST_F(SoundTest, AtProgramEndTheLastReleaseSilencesTheOutputAndOpensNothingAgain)
{
    // The switch is one-way for the process: the test runs in a child process of
    // its own, so the tests after it in this program still open the device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child is not seen by the parent, so the child turns it into
    // exit code 1, which ExitedWithCode(0) rejects.
    EXPECT_EXIT(
        {
            TWaveCollectionItem &hum = addSound("Pole", 100, true);
            device.Initialize();
            hum.Play(false);
            EXPECT_EQ(hum.PlayingCopyCount(), 1);

            AudioDevice::LeaveOpenAtProgramEnd();
            device.Finalize();
            EXPECT_FALSE(AudioDevice::IsOpen());
            EXPECT_EQ(Mix_Playing(-1), 0) << "every channel halted";
            EXPECT_EQ(Mix_GetMusicHookData(), nullptr);
            EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "left to the end of the process";
            EXPECT_EQ(AudioDevice::Acquire(), AudioDevice::OpenResult::NoDevice);
            EXPECT_THROW(device.Initialize(), EDirectSoundError);
            // Without the exit handlers: the device is left open on purpose.
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundTest, InitialisingAgainStopsEverySoundAndReleasesTheCopies)
{
    // Two seconds outlast the test's steps up to the second set-up, so the silence after it cannot
    // come from the sounds simply ending.
    TWaveCollectionItem &spark = addSound("Iskra", 2000);
    TWaveCollectionItem &hum = addSound("Pole", 100, true);
    // Its DXSound is never set, which is what leaves it out of the device's set-up.
    TDXWaveList unboundList;
    TWaveCollectionItem &unbound = unboundList.Items.Add();
    unbound.Name = "Elsewhere";
    unbound.Wave = makeWave(50);

    device.Initialize();
    EXPECT_FALSE(unbound.Ready()) << "only the lists bound to the device are prepared";
    hum.Play(true);
    spark.Play(false);
    spark.Play(false);
    ASSERT_EQ(spark.PlayingCopyCount(), 2);

    // Called without Finalize in between: the set-up itself has to stop the sounds and give back
    // their channels.
    device.Initialize();
    EXPECT_TRUE(device.Initialized());
    EXPECT_TRUE(spark.Ready());
    EXPECT_EQ(spark.CopyCount(), 0);
    EXPECT_EQ(hum.CopyCount(), 0);
    EXPECT_EQ(AudioDevice::ChannelsInUse(), 0);

    hum.Play(true);
    EXPECT_EQ(hum.PlayingCopyCount(), 1) << "plays are heard again after the new initialisation";
}

TEST_F(SoundTest, EachWaveIsConvertedOnceAndEverySetUpReusesIt)
{
    // Lengths no other test uses: the conversions are the whole run's.
    TWaveCollectionItem &spark = addSound("Iskra", 307);
    TWaveCollectionItem &hum = addSound("Pole", 113, true);
    TWaveCollectionItem &twin = addSound("Twin", 113, true); // the hum's bytes, another name
    // The counter runs for the whole process, so only its growth from here is compared.
    const int before = TDXSound::WavesConverted();
    device.Initialize();
    EXPECT_EQ(TDXSound::WavesConverted(), before + 2) << "one conversion for the twins' bytes";

    for (int start = 0; start < 3; ++start) {
        // Gives the next set-up a sounding copy to stop; otherwise the check for silence would
        // prove nothing.
        spark.Play(false);
        device.Initialize();
        EXPECT_EQ(TDXSound::WavesConverted(), before + 2) << "set-up " << start;
        EXPECT_EQ(spark.PlayingCopyCount(), 0) << "the set-up still stops every sound";
        spark.Play(false);
        EXPECT_EQ(spark.PlayingCopyCount(), 1) << "and the sound plays again";
        waitUntilSilent(spark);
    }

    // New bytes under an old name are converted, once.
    hum.Wave = makeWave(211);
    // The first call converts the new bytes and the second reuses them, so the total rises from 2
    // to 3 and not to 4.
    device.Initialize();
    device.Initialize();
    EXPECT_EQ(TDXSound::WavesConverted(), before + 3);
    hum.Play(true);
    twin.Play(true);
    EXPECT_EQ(hum.PlayingCopyCount() + twin.PlayingCopyCount(), 2);
}

TEST_F(SoundTest, LookupIgnoresLetterCase)
{
    TWaveCollectionItem &spark = addSound("Iskra", 10);
    TWaveCollectionItem &hum = addSound("Pole", 10, true);
    // Comparing addresses shows that Find hands back the stored item itself and not an equal copy.
    for (const char *asked : {"ISKRA", "Iskra", "iskra", "iSkRa"})
        EXPECT_EQ(&list.Items.Find(asked), &spark) << asked;
    EXPECT_EQ(&list.Items.Find("POLE"), &hum);
    EXPECT_TRUE(list.Items.Find("POLE").Looped);

    // The name is a plain assignment, so Find has to notice the change by itself: the new name
    // must match and the old one must stop matching.
    hum.Name = "Hum"; // renamed after it was indexed
    EXPECT_EQ(&list.Items.Find("HUM"), &hum);
    EXPECT_THROW(list.Items.Find("POLE"), EWaveCollectionError);
}

TEST_F(SoundTest, UnknownNameAndIndexRaiseTheListError)
{
    addSound("Iskra", 10);
    try {
        list.Items.Find("Thunder");
        FAIL() << "no error raised";
    } catch (const EWaveCollectionError &error) {
        EXPECT_EQ(error.Message(), "Wave 'Thunder' not found");
    }
    // With one item only index 0 is valid, so 1 and -1 test the nearest index on either side.
    EXPECT_THROW(list.Items[1], EWaveCollectionError);
    EXPECT_THROW(list.Items[-1], EWaveCollectionError);
}

// An output that cannot be opened: no such audio driver, or a driver whose output
// file cannot be written.
struct ClosedOutput {
    const char *driver;
    const char *diskFile;
    // GoogleTest calls this to show the parameter in its messages; without it the struct would
    // appear as raw bytes.
    friend void PrintTo(const ClosedOutput &output, std::ostream *out) { *out << output.driver; }
};

// Adds a parameter to the ordinary fixture, so the same test body runs once for each closed output
// with the device and list already bound.
class SoundDeviceFailureTest : public SoundTest, public ::testing::WithParamInterface<ClosedOutput>
{
};

TEST_P(SoundDeviceFailureTest, DeviceThatCannotOpenRaisesAndStaysClosed)
{
    TWaveCollectionItem &spark = addSound("Iskra", 50);
    // SDL reads these variables while it opens the audio, so they have to be set before
    // Initialize.
    ScopedEnv driver("SDL_AUDIODRIVER", GetParam().driver);
    ScopedEnv diskFile("SDL_DISKAUDIOFILE", GetParam().diskFile);
    try {
        device.Initialize();
        FAIL() << "no error raised";
    } catch (const EDirectSoundError &error) {
        EXPECT_EQ(error.Message(), "DirectSound cannot be initialized");
    }
    EXPECT_FALSE(device.Initialized());
    EXPECT_FALSE(AudioDevice::IsOpen());
    EXPECT_NO_THROW(spark.Play(false));
    EXPECT_EQ(spark.CopyCount(), 0);
}

// The two cases fail at different points: the first names no known driver, while the second finds
// SDL's disk driver, which then cannot create its file.
INSTANTIATE_TEST_SUITE_P(ClosedOutputs, SoundDeviceFailureTest,
                         ::testing::Values(ClosedOutput{"no-such-driver", ""},
                                           ClosedOutput{"disk", "/nonexistent-folder/out.raw"}));

TEST_F(SoundTest, UnreadableWaveRaisesAndLeavesTheDeviceClosed)
{
    TWaveCollectionItem &spark = addSound("Iskra", 50);
    TWaveCollectionItem &broken = list.Items.Add();
    broken.Name = "Broken";
    // The RIFF and WAVE marks stand in their right places but no fmt or data chunk follows, so a
    // check of the marks alone would accept it.
    broken.Wave = "RIFF....WAVEnot really a wave";
    try {
        device.Initialize();
        FAIL() << "no error raised";
    } catch (const EDXSoundError &error) {
        EXPECT_TRUE(error.Message().startsWith("Wave 'Broken' cannot be loaded")) << error.what();
    }
    EXPECT_FALSE(device.Initialized());
    // The good sound was added first, yet it must not stay ready: one unreadable wave undoes the
    // whole set-up.
    EXPECT_FALSE(spark.Ready());
    EXPECT_FALSE(AudioDevice::IsOpen());
}

} // namespace
