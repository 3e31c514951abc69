#pragma once
// 3D sound buffers and the one listener, in the manner the game drives them: static buffers
// filled once from a wave, played once or looping, with frequency in hertz, volume in hundredths
// of a decibel and a position in game coordinates (left-handed: x right, y up, z forward).
//
// Playback rules the game relies on:
// - Play on a playing buffer keeps it going from where it is and takes the new loop flag (a
//   looping sound told to play once ends at the end of its current pass).
// - Stop keeps the position; the next Play resumes there. A one-shot that ran to its end plays
//   again from the start.
// - Frequency is the absolute playback rate in Hz.
// - Deferred 3D settings (listener and buffers) take effect together at CommitDeferredSettings.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/wav.h"

namespace qv::snd {

class AudioDevice;
class SoundBuffer;
class Sound3DBuffer;
class Listener;
struct SoundScene;

// When a 3D setting takes effect.
enum class Apply { kImmediate = 0, kDeferred = 1 };

// How a buffer is placed:
// - kNormal: at its position in the world, fading with distance from the listener;
// - kHeadRelative: its position is taken relative to the listener (at the origin it follows the
//   listener and is heard at full level wherever the listener goes);
// - kDisable: no 3D processing at all, centred in the head.
enum class Mode3D { kNormal = 0, kHeadRelative = 1, kDisable = 2 };

struct Vec3 {
  double x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

// Frequencies a buffer accepts, in Hz; 0 sets the wave's own rate back.
constexpr uint32_t kMinBufferFrequency = 100;
constexpr uint32_t kMaxBufferFrequency = 200000;

// The sound device object of a race. All buffers made from it share its one listener.
class DirectSound {
 public:
  // Opens on the current audio device (see AudioDevice::Current); silent when there is none.
  static std::shared_ptr<DirectSound> Create();
  ~DirectSound();

  bool silent() const;

  // A static buffer holding the wave's samples (stereo is mixed down to mono, so that it can be
  // placed). With `muteAtMaxDistance` the buffer falls silent beyond its maximum distance.
  // Throws qv::Error(kErrBadFormat) for a wave with no samples.
  std::shared_ptr<SoundBuffer> CreateSoundBuffer(const Wave& wave, bool muteAtMaxDistance);

  // The one listener of this device object.
  std::shared_ptr<Listener> GetListener();

  // Applies every deferred setting of the listener and of the buffers.
  void CommitDeferredSettings();

 private:
  DirectSound() = default;
  std::shared_ptr<SoundScene> scene_;
};

class SoundBuffer : public std::enable_shared_from_this<SoundBuffer> {
 public:
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  void Play(bool loop);
  void Stop();
  bool IsPlaying() const;
  bool IsLooping() const { return looping_; }

  // Returns false and keeps the frequency for a value outside [100, 200000] other than 0.
  bool SetFrequency(uint32_t hz);
  uint32_t GetFrequency() const { return frequency_; }
  uint32_t NativeFrequency() const { return native_; }

  // Hundredths of a decibel, clamped to [-10000, 0].
  void SetVolume(long mB);
  long GetVolume() const { return volume_; }

  // Play position in sample frames from the start of the wave.
  size_t PlayPosition() const;
  size_t Frames() const { return frames_; }

  std::shared_ptr<Sound3DBuffer> Get3DBuffer();

 private:
  friend class DirectSound;
  friend class Sound3DBuffer;
  friend class Listener;
  friend struct SoundScene;
  SoundBuffer() = default;
  void ApplyPlacement();
  void ApplyGain();
  void CommitPending();

  std::shared_ptr<SoundScene> scene_;
  unsigned source_ = 0;
  unsigned buffer_ = 0;
  uint32_t native_ = 22050;
  uint32_t frequency_ = 22050;
  size_t frames_ = 0;
  long volume_ = 0;
  bool looping_ = false;
  bool mute_ = false;

  // Silent mode keeps the play state by the clock.
  bool silentPlaying_ = false;
  double silentStart_ = 0;
  double silentPos_ = 0;  // frames

  struct Placement {
    Mode3D mode = Mode3D::kNormal;
    Vec3 position;
    double minDistance = 1.0;
    double maxDistance = 1e9;
  };
  Placement applied_;
  Placement pending_;
  bool hasPending_ = false;
};

// The 3D side of a sound buffer; it keeps the buffer alive.
class Sound3DBuffer {
 public:
  void SetMode(Mode3D mode, Apply apply);
  void SetPosition(double x, double y, double z, Apply apply);
  void SetMinDistance(double d, Apply apply);
  void SetMaxDistance(double d, Apply apply);
  Mode3D GetMode() const;
  Vec3 GetPosition() const;
  double GetMinDistance() const;
  double GetMaxDistance() const;

  explicit Sound3DBuffer(std::shared_ptr<SoundBuffer> buffer) : buffer_(std::move(buffer)) {}

 private:
  template <class F>
  void Change(Apply apply, F&& f);
  std::shared_ptr<SoundBuffer> buffer_;
};

class Listener {
 public:
  void SetPosition(double x, double y, double z, Apply apply);
  // Front and top vectors, in game coordinates.
  void SetOrientation(double fx, double fy, double fz, double tx, double ty, double tz, Apply apply);
  void SetVelocity(double x, double y, double z, Apply apply);
  void SetDopplerFactor(double f, Apply apply);
  void CommitDeferredSettings();

  Vec3 GetPosition() const;
  Vec3 GetFront() const;
  Vec3 GetTop() const;
  Vec3 GetVelocity() const;
  double GetDopplerFactor() const;

  explicit Listener(std::shared_ptr<SoundScene> scene) : scene_(std::move(scene)) {}

 private:
  std::shared_ptr<SoundScene> scene_;
};

}  // namespace qv::snd
