// The modern rules, side by side with the game's own: each case plays the same
// steps under both and reads the same thing, so the game's own rules stay pinned
// as the reference while the modern ones change only what they promise.
#include "CoreFixture.h"

#include "assets/Catalogue.h"
#include "platform/Exceptions.h"

#include <QStringList>
#include <cmath>
#include <functional>

namespace
{

// Wraps the calls that start and leave a match so that recordEvents() follows each one; the cases
// then read events without collecting them first.
class ModernRulesTest : public CoreFixture
{
  protected:
    // Read by start(), so it has to be set before a case plays.
    bool modern = false;
    void start(const QString &limit = QStringLiteral("15"), bool red = true, bool blue = true)
    {
        MatchSettings s{limit, QStringLiteral("Аня"), QStringLiteral("Боря"), red, blue};
        s.modernRules = modern;
        // A limit that does not convert throws here, and recordEvents() is then skipped.
        match->StartMatch(s);
        recordEvents();
    }
    void escape()
    {
        match->Escape();
        recordEvents();
    }
    void toMenu()
    {
        match->ToMenu();
        recordEvents();
    }
    void restart()
    {
        match->Restart();
        recordEvents();
    }
    QString count(const char *className) const
    {
        // Text rather than a number, so that a case can join several counts into one expected
        // string.
        return QString::number(sprites(className).size());
    }
};

// WCAG's contrast of a colour against black.
double contrastOnBlack(QRgb colour)
{
    // Turns an sRGB channel of 0 to 255 into linear light, which the luminance weights below need.
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
                             0.0722 * linear(qBlue(colour));
    // Black has luminance 0, so its side of the ratio is 0.05 alone. White, with luminance 1,
    // gives 1.05 / 0.05 = 21.
    return (luminance + 0.05) / 0.05;
}

// One row of the comparison: play runs the steps, read turns the outcome into text, and the two
// strings are what read gives under each set of rules. Both functions reach the match through the
// fixture, so they work on whichever match is current when they run.
struct RulesCase {
    const char *what;
    std::function<void()> play;
    std::function<QString()> read;
    const char *original, *modern;
};

} // namespace

TEST_F(ModernRulesTest, EachCaseUnderBothRules)
{
    const RulesCase cases[] = {
        {"a new match after a win with the same limit",
         [this] {
             // Under the own rules red's count of 1 survives the new start, and the banner is up
             // after one frame; the modern rules begin again at 0:0.
             start(QStringLiteral("1"));
             state().RedFrags = 1;
             frame();
             toMenu();
             start(QStringLiteral("1"));
             frame();
         },
         [this] {
             return QStringLiteral("%1:%2 won %3")
                 .arg(state().RedFrags)
                 .arg(state().BlueFrags)
                 .arg(match->Display().winnerShown);
         },
         "1:0 won 1", "0:0 won 0"},
        {"a second start after Escape",
         [this] {
             // The own rules add a second arena to the first, so 4 poles become 8 and the other
             // counts double as well.
             start();
             frames(3);
             escape();
             start();
         },
         [this] {
             return count("TSPole") + QLatin1Char(' ') + count("TGamerRed") + QLatin1Char(' ') +
                    count("TGamerBlue") + QLatin1Char(' ') + count("TBackgroundSprite");
         },
         "8 2 2 2", "4 1 1 1"},
        {"a side that played before, unticked now",
         [this] {
             // Blue is ticked the first time only. The own rules still add a second blue fighter;
             // the modern ones leave none. BluePlays prints as 1 or 0.
             start();
             escape();
             start(QStringLiteral("15"), true, false);
         },
         [this] { return QStringLiteral("%1 %2").arg(state().BluePlays).arg(count("TGamerBlue")); },
         "1 2", "0 0"},
        {"a disk in flight from the match before",
         [this] {
             // The disk and its RedShot flag have to go together: a flag left set without a disk
             // would keep red from throwing.
             start();
             frame({isButton1});
             escape();
             start();
         },
         [this] { return QStringLiteral("%1 %2").arg(state().RedShot).arg(count("TBulletRed")); },
         "1 1", "0 0"},
        {"the frag captions after Рестарт",
         [this] {
             start();
             // Caption and count are set by hand to agree, as after three frags. Blue's caption
             // has no number yet, which is why the own rules leave it bare.
             match->SetFragCaption(true, 3);
             state().RedFrags = 3;
             restart();
         },
         [this] { return match->Display().lbRed + QLatin1Char('|') + match->Display().lbBlue; },
         "Фраги : 3|Фраги", "Фраги : 0|Фраги : 0"},
        {"the hum and the sound switch at Escape",
         [this] {
             // Under the own rules nothing is stopped, so the text begins with the space before
             // SoundOff.
             start();
             escape();
         },
         [this] {
             return QStringList(events.stopped.begin(), events.stopped.end())
                        .join(QLatin1Char(',')) +
                    QStringLiteral(" SoundOff %1").arg(state().SoundOff);
         },
         " SoundOff 1", "POLE SoundOff 0"},
        {"the hum and the sound switch at Меню",
         [this] {
             // Leaves through ToMenu() instead of Escape(), and the same outcome is expected of
             // both.
             start();
             toMenu();
         },
         [this] {
             return QStringList(events.stopped.begin(), events.stopped.end())
                        .join(QLatin1Char(',')) +
                    QStringLiteral(" SoundOff %1").arg(state().SoundOff);
         },
         " SoundOff 1", "POLE SoundOff 0"},
        {"the banner of the match before at a new start",
         [this] {
             // With a limit of 0 the opening 0:0 already meets it, so the red banner comes up
             // without any play.
             start(QStringLiteral("0"));
             frames(5);
             toMenu();
             start();
         },
         [this] {
             const MatchDisplay &d = match->Display();
             return QStringLiteral("%1 %2 whole %3")
                 .arg(d.bannerCaption)
                 .arg(d.bannerSize)
                 .arg(d.bannerWhole);
         },
         "Крассный !!! 22 whole 0", " 12 whole 1"},
        {"blue's captions against black", [this] { start(); },
         [this] {
             // 4.5 is WCAG's least contrast for text of normal size.
             const double contrast = contrastOnBlack(match->Display().blueCaptionColour);
             return QString::number(contrast, 'f', 2) +
                    (contrast >= 4.5 ? QStringLiteral(" readable") : QStringLiteral(" dim"));
         },
         "1.31 dim", "5.98 readable"},
        {"a frag limit that is not a number wipes nothing",
         [this] {
             // The limit has to be converted before anything of the running match is cleared, so
             // the count of 2 and the one fighter stay under both rules.
             start();
             state().RedFrags = 2;
             try {
                 start(QStringLiteral("x"));
             } catch (const EConvertError &) {
             }
         },
         [this] { return QStringLiteral("%1 %2").arg(state().RedFrags).arg(count("TGamerRed")); },
         "2 1", "2 1"},
    };
    for (const RulesCase &c : cases) {
        for (bool modernRules : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (modernRules ? ", modern rules" : ", own rules"));
            // A fresh match for each run: frags, sprites or flags left by the run before would
            // change the counts.
            match = std::make_unique<MatchCore>(CatalogueImages());
            events = {};
            modern = modernRules;
            c.play();
            EXPECT_EQ(c.read().toStdString(), std::string(modernRules ? c.modern : c.original));
        }
    }
}

TEST_F(ModernRulesTest, TheGamesOwnRulesComeBackWithTheirLooksAtTheNextStart)
{
    modern = true;
    start();
    EXPECT_TRUE(match->ModernRules());
    modern = false;
    start();
    EXPECT_FALSE(match->ModernRules());
    // A default MatchDisplay carries the own rules' colour, so this shows the modern colour was
    // put back and not merely changed.
    EXPECT_EQ(match->Display().blueCaptionColour, MatchDisplay().blueCaptionColour);
    EXPECT_FALSE(match->Display().bannerWhole);
    // One fighter is from the modern start and one from the start after it.
    EXPECT_EQ(sprites("TGamerRed").size(), 2u) << "the game's own start keeps the earlier arena";
}
