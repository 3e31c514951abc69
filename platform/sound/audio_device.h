#pragma once
// The one playback device that every sound of the program plays on: the 3D sound buffers and
// the media players alike. It opens the default device on first use; when no device opens, the
// program goes on silent (objects keep their state, players keep time by the clock). Tests use a
// loopback device instead, which renders samples only when asked.
#include <cstddef>
#include <memory>
#include <vector>

namespace qv::snd {

// Something that feeds a streaming source; pumped on the device's own thread (or between
// slices of a loopback render) so that it never runs dry.
class Streamer {
 public:
  virtual ~Streamer() = default;
  virtual void Pump() = 0;
};

class AudioDevice {
 public:
  enum class Kind { kSilent, kDefault, kLoopback };

  // The device new sound objects open on; opens the default device on first use.
  static std::shared_ptr<AudioDevice> Current();
  // Makes a loopback device (stereo float at `rate` Hz, rendered on demand) the current one.
  // Throws qv::Error when OpenAL cannot make one.
  static std::shared_ptr<AudioDevice> UseLoopback(int rate = 44100);
  // Makes the silent stand-in the current device.
  static std::shared_ptr<AudioDevice> UseSilent();
  // Forgets the current device; the next Current() opens the default device again. Objects that
  // still hold the old device keep it until they are released.
  static void Reset();

  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  Kind kind() const { return kind_; }
  bool silent() const { return kind_ == Kind::kSilent; }
  // Output rate in Hz (0 when silent).
  int rate() const { return rate_; }

  // Loopback only: renders `frames` stereo frames (interleaved float, left first), pumping the
  // streaming players between slices as the device thread would. Nothing for other kinds.
  std::vector<float> Render(size_t frames);

  // Players register while they stream.
  void AddStreamer(Streamer* s);
  void RemoveStreamer(Streamer* s);

  // Makes this device's context current for the calls that follow; the caller holds Lock().
  void MakeCurrent();

  struct Impl;

 private:
  explicit AudioDevice(Kind kind);
  Kind kind_;
  int rate_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Held around every call into the audio library: the device thread, the players and the 3D
// buffers all share one context state.
class AudioLock {
 public:
  AudioLock();
  ~AudioLock();
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
};

// Gain for a volume in hundredths of a decibel: 0 is unity, -10000 and below silent.
double GainFromMillibels(long mB);
// A volume clamped to the range the buffers and players take, [-10000, 0].
long ClampMillibels(long mB);

}  // namespace qv::snd
