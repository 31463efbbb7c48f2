#pragma once
// The sound cue: the wave file "Zazeza.wav" in the working folder of the first showing,
// played by the main window's media player at start-up and when an unzip or a zip
// starts.
#include <QString>

#include "media_player.h"

namespace sound {

inline const QString kSoundFileName = QStringLiteral("Zazeza.wav");

// The sound file's path in `folder` by the folder join rule: "/" gives "/Zazeza.wav",
// "/home/u" gives "/home/u/Zazeza.wav".
QString SoundFilePathFor(const QString& folder);

// Plays the cue: opens the player first when it is not open (MediaError when that
// fails; the player then stays closed, so the next cue tries again), then plays.
// A cue asked for while the previous one still sounds does not restart it.
void PlaySoundCue(TMediaPlayer& player);

}  // namespace sound
