#pragma once
// Who the computer is at a match start: each side's level and the seed of its
// generator. A live run draws a fresh seed for every start; a demo writes both
// in a `computer` step before the start, so that it replays the same match.
#include "core/ComputerPlayer.h"

#include <QString>
#include <cstdint>
#include <optional>

class QComboBox;
class QWidget;
class QRect;
class QColor;

struct ComputerStart {
    ComputerLevel red = ComputerLevel::Classic, blue = ComputerLevel::Classic;
    std::uint64_t seed = 0;
    bool operator==(const ComputerStart &) const = default;
};

// The largest seed a demo holds (its numbers are at most 63 bits).
inline constexpr std::uint64_t kMaxComputerSeed = (std::uint64_t(1) << 63) - 1;

// A level as a demo writes it: classic, easy, normal, strong.
QString LevelWord(ComputerLevel level);
std::optional<ComputerLevel> LevelFromWord(const QString &word);

// A seed no earlier run has used, from the system's random source.
std::uint64_t FreshComputerSeed();

// The level box beside a side's "Компьютер" box: "Лёгкий", "Обычный", "Сильный";
// "Обычный" chosen.
QComboBox *MakeLevelBox(QWidget *parent, const QRect &at, const QColor &colour, const char *name);
ComputerLevel LevelOf(const QComboBox &box);
// Shows a level in the box (Classic, which it does not offer, shows as "Обычный").
void ShowLevel(QComboBox &box, ComputerLevel level);
