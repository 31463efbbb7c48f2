#include "media_player.h"

#include <SDL.h>

#include <string>

#include "file_name.h"

MediaError::MediaError(const QString& text) : std::runtime_error(text.toStdString()) {}

namespace {

[[noreturn]] void ThrowSdlError() {
  const char* text = SDL_GetError();
  throw MediaError(text && *text ? QString::fromUtf8(text) : QStringLiteral("Unknown error code"));
}

}  // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() { Close(); }

void TMediaPlayer::Close() {
  if (m_device != 0) {
    SDL_CloseAudioDevice(m_device);  // waits for the audio thread to finish
    m_device = 0;
  }
  if (m_samples != nullptr) {
    SDL_FreeWAV(m_samples);
    m_samples = nullptr;
    m_length = 0;
  }
  if (m_audioInitialised) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_audioInitialised = false;
  }
}

void TMediaPlayer::Open() {
  Close();
  SDL_ClearError();
  // SDL must not take over SIGINT and SIGTERM: the program ends on them as usual.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) ThrowSdlError();
  m_audioInitialised = true;

  SDL_AudioSpec spec{};
  const std::string path = rtl::EncodeFileName(m_fileName);  // the file name's own bytes
  if (SDL_LoadWAV(path.c_str(), &spec, &m_samples, &m_length) == nullptr) {
    m_samples = nullptr;
    m_length = 0;
    try {
      ThrowSdlError();
    } catch (...) {
      Close();
      throw;
    }
  }
  // The device takes the file's own format; SDL converts when the output differs.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  if (device == 0) {
    try {
      ThrowSdlError();
    } catch (...) {
      Close();
      throw;
    }
  }
  m_device = device;
}

bool TMediaPlayer::IsPlaying() const {
  return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_PLAYING &&
         SDL_GetQueuedAudioSize(m_device) > 0;
}

void TMediaPlayer::Play() {
  if (m_device == 0) throw MediaError(QStringLiteral("The media player is not open"));
  if (IsPlaying()) return;
  // At the end of the previous play (or never played): start from the beginning.
  SDL_ClearQueuedAudio(m_device);
  if (SDL_QueueAudio(m_device, m_samples, m_length) != 0) return;
  SDL_PauseAudioDevice(m_device, 0);
}
