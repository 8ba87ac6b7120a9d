// Placeholder until the FluidSynth implementation lands.
#include "platform/TMediaPlayer.h"
// Qt deletes the player together with its parent, unless it has been deleted earlier.
TMediaPlayer::TMediaPlayer(QWidget *parent) : QWidget(parent) {}
TMediaPlayer::~TMediaPlayer() = default;
void TMediaPlayer::Loaded() {}
void TMediaPlayer::Open() {}
void TMediaPlayer::Play() {}
void TMediaPlayer::Stop() {}
void TMediaPlayer::Close() {}
