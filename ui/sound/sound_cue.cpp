/*
 * Builds the sound file's path and starts the player, opening it on demand.
 */
#include "sound_cue.h"

#include "folder_join.h"

namespace sound {

QString SoundFilePathFor(const QString& folder) { return rtl::FolderJoin(folder, kSoundFileName); }

void PlaySoundCue(TMediaPlayer& player) {
  if (!player.IsOpen()) player.Open();
  player.Play();
}

}  // namespace sound
