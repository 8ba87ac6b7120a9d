#pragma once
// The five sound effects, synthesised sample by sample, as complete RIFF WAVE
// files (PCM, mono, 22050 Hz).
#include <QByteArray>
#include <vector>

constexpr int kSampleRate = 22050;

// A RIFF WAVE file of the given samples (-1..1) at `bits` 8 or 16; the data chunk
// holds exactly `dataBytes` bytes (the samples are cut or padded with silence).
QByteArray RiffWave(const std::vector<double> &samples, int bits, int dataBytes);

QByteArray AttackSound(); // a throw: swells to its loudest at 0.3 s, then falls away
QByteArray DeathSound();  // a kill: loud at once, holds, fades over its last 0.2 s
QByteArray PoleSound();   // the force-field hum: even, and seamless when looped
QByteArray IskraSound();  // a spark off the wall: sharp start, gone within 0.2 s
QByteArray BlockSound();  // a block: an even high ring for half a second
