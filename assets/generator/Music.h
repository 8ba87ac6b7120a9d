#pragma once
// The background music: an arena theme in A minor, composed here note by note,
// as a General MIDI Standard MIDI File of format 1.
#include <QByteArray>

QByteArray ArenaTheme();
