#pragma once
// A checker for Standard MIDI Files. The synthesizer accepts any file when it is
// handed over and fails only when it starts to play, so the music player walks the
// whole file first: the header, every track chunk and every event in it. It accepts
// only what the synthesizer can play, and never reads outside the bytes it is given.
#include <QByteArray>
#include <QString>
#include <optional>

struct MidiFileInfo {
    int Format = 0; // 0, 1 or 2
    int TrackCount = 0;
    int TicksPerQuarter = 0;
    qint64 LengthTicks = 0; // the latest End of Track over all tracks
};

// The file's outline, or nothing with the reason in *problem (if given).
std::optional<MidiFileInfo> ReadMidiFile(const QByteArray &bytes, QString *problem = nullptr);
