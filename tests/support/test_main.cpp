// Test entry: an offscreen Qt application (with widgets for the programs that test
// widgets) and SDL's dummy audio driver, so the tests need neither a display nor a
// sound card. The game processes a test starts get the leak checker's
// suppressions of system libraries' own leftovers.
#ifdef KRUG_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LSAN_OPTIONS", "suppressions=" KRUG_SOURCE_DIR "/tests/lsan.supp", 0);
    // Nothing a test runs reads or writes the player's own settings.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // Nor the music rendered by another run: a fresh cache folder, left nowhere.
    const QTemporaryDir cache;
    setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
