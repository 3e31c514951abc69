/*
 * Keeps the race's sound device and its buffers in shared arrays indexed by element number.
 * InitSound3D must come first: it creates the device and sets the highest usable number, after
 * which LoadWave can fill elements. The play, stop, frequency and volume calls fetch their element
 * through Buffer, whose null result turns them into no-ops. ReleaseSound3D empties the arrays but
 * leaves the highest number as it was.
 */
#include "game/sound/mod_sound3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/data/mod_declare_var.h"
#include "game/sound/game_file.h"
#include "platform/sound/wav.h"
#include "platform/sys/binary_io.h"

namespace modSound3D {

namespace {

namespace v = modDeclareVar;

Int upper = -1;

bool Exists(Int n) { return n >= 0 && n <= upper; }

qv::snd::SoundBuffer* Buffer(Int n) { return Exists(n) ? v::dsBuffer[static_cast<size_t>(n)].get() : nullptr; }

void Clear() {
  for (size_t i = 0; i < v::dsBuffer.size(); ++i) {
    v::dsBuffer[i].reset();
    v::ds3DBuffer[i].reset();
    v::dsListener[i].reset();
  }
}

}  // namespace

void InitSound3D(Int n) {
  Clear();
  v::dsSound.reset();
  // Cutting the request to the last array index lets Exists alone guard the later accesses by
  // number.
  upper = std::min<Int>(n, static_cast<Int>(v::dsBuffer.size() - 1));
  v::dsSound = qv::snd::DirectSound::Create();
}

Int UpperBound() { return upper; }

void LoadWave(const std::string& path, Int n, Int flag) {
  if (!Exists(n) || !v::dsSound) return;
  const auto i = static_cast<size_t>(n);
  if (v::dsBuffer[i]) {
    v::dsBuffer[i]->Stop();
    v::dsBuffer[i].reset();
    v::ds3DBuffer[i].reset();
  }
  if (flag == 0) v::dsListener[i] = v::dsSound->GetListener();
  try {
    const qv::snd::Wave wave = qv::snd::DecodeWave(qv::sys::ReadFileBytes(qv::game::GameFile(path)));
    auto buffer = v::dsSound->CreateSoundBuffer(wave, flag == 0);
    // The 3D buffer is taken before the move below, which leaves the local pointer empty.
    v::ds3DBuffer[i] = buffer->Get3DBuffer();
    v::dsBuffer[i] = std::move(buffer);
  } catch (const qv::Error& e) {
    // The race goes on without this sound.
    std::fprintf(stderr, "quarvex: sound %d not loaded: %s\n", static_cast<int>(n), e.what());
  }
}

void PlayBuffer(Int n, Int loop) {
  if (auto* b = Buffer(n)) b->Play(loop != 0);
}

void StopBuffer(Int n) {
  if (auto* b = Buffer(n)) b->Stop();
}

void SetBufferFreq(Int n, Long hz) {
  if (hz > kMaxFrequency || hz < kMinFrequency) return;
  if (auto* b = Buffer(n)) b->SetFrequency(static_cast<uint32_t>(hz));
}

Long BufferFrequency(double hz) {
  const double f = std::nearbyint(hz);  // half to even in the default rounding mode
  // Tested before the cast, because converting a NaN or an out-of-range double to an integer is
  // undefined. 99.5 rounds to 100 and passes, while 99.4 gives 0.
  if (!std::isfinite(f) || f < kMinFrequency || f > kMaxFrequency) return 0;
  return static_cast<Long>(f);
}

void SetBufferVolume(Int n, Long volume) {
  if (auto* b = Buffer(n)) b->SetVolume(std::clamp<Long>(volume, -10000, 0));
}

void ReleaseSound3D() {
  Clear();
  v::dsSound.reset();
}

}  // namespace modSound3D
