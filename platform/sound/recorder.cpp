/*
 * Captures sound through SDL into a byte vector and hands it to SaveWave when the recording stops.
 * SDL runs Callback on its own thread, so captured_ is touched under mutex_, while device_ and
 * sdlAudio_ are used by the calling side alone. CloseAll resets everything and serves the start,
 * failure and end of a recording.
 */
#include "platform/sound/recorder.h"

#include <SDL.h>

#include <cstdio>

#include "platform/sound/wav.h"
#include "platform/sys/error.h"

namespace qv::snd {

Recorder::Recorder() = default;

Recorder::~Recorder() { CloseAll(); }

void Recorder::Callback(void* self, uint8_t* stream, int len) {
  auto* r = static_cast<Recorder*>(self);
  std::lock_guard<std::mutex> g(r->mutex_);
  r->captured_.insert(r->captured_.end(), stream, stream + len);
}

void Recorder::CloseAll() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (sdlAudio_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio_ = false;
  }
  // Taken only after the device is closed: SDL_CloseAudioDevice waits for a running callback,
  // which may itself be waiting for this mutex.
  std::lock_guard<std::mutex> g(mutex_);
  captured_.clear();
}

bool Recorder::Start() {
  CloseAll();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "quarvex: no audio for recording: %s\n", SDL_GetError());
    return false;
  }
  // Set at once, so that CloseAll balances the init even if no device opens.
  sdlAudio_ = true;
  SDL_AudioSpec want{};
  want.freq = kRecordRate;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 512;
  want.callback = &Recorder::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts whatever the device gives to exactly this format.
  device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (!device_) {
    std::fprintf(stderr, "quarvex: no capture device: %s\n", SDL_GetError());
    CloseAll();
    return false;
  }
  // SDL opens devices paused; capture begins here.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

bool Recorder::StopAndSave(const std::filesystem::path& path) {
  if (!device_) return false;
  // Closing the device ends the callbacks, so what was captured no longer changes.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  std::vector<uint8_t> data;
  {
    std::lock_guard<std::mutex> g(mutex_);
    data.swap(captured_);
  }
  bool ok = true;
  try {
    SaveWave(path, 1, kRecordRate, 8, data);
  } catch (const Error& e) {
    std::fprintf(stderr, "quarvex: recording not saved: %s\n", e.what());
    ok = false;
  }
  CloseAll();
  return ok;
}

size_t Recorder::CapturedBytes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return captured_.size();
}

}  // namespace qv::snd
