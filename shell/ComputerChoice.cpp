/*
 * Converts a computer level between three forms: the enum value, the word a demo writes and the
 * row of a combo box. The conversions go through two small tables in which the position of an
 * entry carries its meaning. The seed for a match start is also drawn here, cut to the range a
 * demo can hold.
 */
#include "shell/ComputerChoice.h"

#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QPalette>
#include <QRect>
#include <random>

namespace
{
// Indexed by the level's numeric value, so the order must match ComputerLevel.
constexpr const char *kLevelWords[] = {"classic", "easy", "normal", "strong"};
// Indexed by box row, so the order must match the addItem calls in MakeLevelBox.
constexpr ComputerLevel kOffered[] = {ComputerLevel::Easy, ComputerLevel::Normal,
                                      ComputerLevel::Strong};
} // namespace

QString LevelWord(ComputerLevel level)
{
    return QString::fromLatin1(kLevelWords[int(level)]);
}

std::optional<ComputerLevel> LevelFromWord(const QString &word)
{
    for (int i = 0; i <= int(kLastComputerLevel); ++i)
        if (word == QLatin1String(kLevelWords[i]))
            return ComputerLevel(i);
    return std::nullopt;
}

std::uint64_t FreshComputerSeed()
{
    std::random_device source;
    const std::uint64_t high = source(), low = source();
    // The two draws fill the upper and lower 32 bits; the mask then clears bit 63, so the seed
    // fits the signed number the demo parser reads.
    return ((high << 32) ^ low) & kMaxComputerSeed;
}

QComboBox *MakeLevelBox(QWidget *parent, const QRect &at, const QColor &colour, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(at);
    box->addItem(QCoreApplication::translate("ComputerChoice", "Лёгкий"));
    box->addItem(QCoreApplication::translate("ComputerChoice", "Обычный"));
    box->addItem(QCoreApplication::translate("ComputerChoice", "Сильный"));
    box->setToolTip(QCoreApplication::translate("ComputerChoice", "Как сильно играет компьютер"));
    ShowLevel(*box, ComputerLevel::Normal);
    QPalette palette = box->palette();
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
    box->hide(); // shown while the side's "Компьютер" box is ticked
    return box;
}

ComputerLevel LevelOf(const QComboBox &box)
{
    const int at = box.currentIndex();
    // With nothing selected the index is -1, which counts as Normal.
    return at >= 0 && at < int(std::size(kOffered)) ? kOffered[at] : ComputerLevel::Normal;
}

void ShowLevel(QComboBox &box, ComputerLevel level)
{
    for (int i = 0; i < int(std::size(kOffered)); ++i)
        if (kOffered[i] == level)
            box.setCurrentIndex(i);
    // Row 1 is Normal in kOffered.
    if (level == ComputerLevel::Classic)
        box.setCurrentIndex(1);
}
