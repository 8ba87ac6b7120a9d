#pragma once
// Recorded demos: everything that decides a run, one step a line.
//
//   krugoboy-demo 1           the first line: the format and its version
//   # comment                 ignored, as are empty lines
//   set Edit1 Ann             the text of an edit: the rest of the line after one space
//   tick RedHuman 0           a check box, 0 or 1
//   click bbRun               a button's click, by component name
//   key 27                    a key to the window's key handler
//   frame 10 4 9              one frame: LagCount 10, input states 4 and 9 on
//   frames 100 10 2           a hundred such frames
//   computer easy strong 42   the next match start's computer: red's and blue's
//                             levels and the seed (a demo without it plays the
//                             computer as it was before levels, with seed 0)
//   netmatch begins           a net match started from the menu: the match before
//   netmatch ends             it is put aside and the net match begins as in a
//                             program just started; at its end it comes back
#include "platform/InputDevice.h"
#include "shell/ComputerChoice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr const char *kDemoHeader = "krugoboy-demo 1";
// A demo file is read whole; a larger one is refused (hours of play at a
// hundred frames a second with the input changing in every frame fit).
inline constexpr qint64 kMaxDemoBytes = 16 * 1024 * 1024;

struct DemoStep {
    enum Kind { Set, Tick, Click, Key, Frames, Computer, NetMatch } kind = Frames;
    QString component;     // Set, Tick, Click
    QString text;          // Set
    bool ticked = false;   // Tick; NetMatch: it begins (or ends)
    std::uint16_t key = 0; // Key
    std::int32_t lagCount = 1;
    TDXInputStates states;  // Frames
    std::int64_t count = 1; // Frames
    ComputerStart computer; // Computer
    int line = 0;
};

// The components a demo may name.
struct DemoComponents {
    QStringList edits, checkBoxes, buttons;
};

struct DemoScript {
    std::vector<DemoStep> steps;
};

// Reads a whole demo; on the first line that cannot be read, returns nothing and
// sets `error` to "line N: what is wrong".
std::optional<DemoScript> ParseDemo(const QByteArray &text, const DemoComponents &components,
                                    QString &error);

// Reads the demo in a file: a regular file of at most kMaxDemoBytes (a device or
// a pipe is refused). On failure, `error` starts with the file's name.
std::optional<DemoScript> ReadDemoFile(const QString &path, const DemoComponents &components,
                                       QString &error);

// One step as a line of the file (without the line break).
QString FormatDemoStep(const DemoStep &step);
