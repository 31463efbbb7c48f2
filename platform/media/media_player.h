#pragma once
// TMediaPlayer: plays one wave file through the desktop's audio output (SDL2 audio,
// which speaks to PulseAudio, PipeWire or ALSA; SDL_AUDIODRIVER chooses the driver).
//
// Contract:
// - Closed at creation. Open() opens FileName(): loads the wave file and opens an
//   audio device for it; if the player was open it is closed first. On failure
//   (missing or unreadable file, not a playable wave file, no audio output) it throws
//   MediaError with SDL's text, or "Unknown error code" when SDL gives none, and the
//   player stays closed.
// - Play() needs an open player (throws MediaError otherwise). It starts the sound and
//   returns at once; the sound plays on SDL's audio thread. When the previous play ran
//   to its end, it starts again from the beginning; while the sound is still playing
//   it does nothing (playing goes on from where it is). A failure to start is silent.
// - The destructor closes an open player, waiting for SDL to release the device.
// - User-interface thread only.
#include <QString>
#include <cstdint>
#include <stdexcept>

class MediaError : public std::runtime_error {
 public:
  explicit MediaError(const QString& text);
};

class TMediaPlayer {
 public:
  TMediaPlayer();
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  QString FileName() const { return m_fileName; }
  void SetFileName(const QString& fileName) { m_fileName = fileName; }

  void Open();
  void Play();
  void Close();

  bool IsOpen() const { return m_device != 0; }
  // True while samples of the last Play are still waiting to reach the output.
  bool IsPlaying() const;

 private:
  QString m_fileName;
  bool m_audioInitialised = false;
  std::uint32_t m_device = 0;
  std::uint8_t* m_samples = nullptr;
  std::uint32_t m_length = 0;
};
