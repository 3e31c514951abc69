/*
 * Opens the OpenAL output that sounds play on and keeps it in a shared slot, falling back to a
 * silent device when none opens. A default device runs a thread that wakes about every 10 ms to
 * pump the registered streamers; a loopback device has no thread and pumps them inside Render. One
 * recursive lock guards the OpenAL state and the streamer lists, and a second mutex guards the
 * slot. Code that needs both takes the slot mutex first, so ask for the current device without
 * holding the audio lock.
 */
#include "platform/sound/audio_device.h"

#define AL_ALEXT_PROTOTYPES 1
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/sys/error.h"

namespace qv::snd {

namespace {

std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}

std::mutex& CurrentMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<AudioDevice>& CurrentSlot() {
  static std::shared_ptr<AudioDevice> current;
  return current;
}

// Frames per loopback slice: small enough that a streaming player's queue never runs dry
// between two pumps.
constexpr size_t kSliceFrames = 512;

}  // namespace

AudioLock::AudioLock() { Mutex().lock(); }
AudioLock::~AudioLock() { Mutex().unlock(); }

struct AudioDevice::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::vector<Streamer*> streamers;
  std::thread pump;
  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stop = false;

  void PumpAll() {
    // Pumping may add or remove streamers; work on a copy.
    const auto list = streamers;
    // The second lookup skips a streamer that an earlier Pump in this pass removed, since its
    // pointer may already dangle. One added during the pass waits for the next.
    for (Streamer* s : list) {
      if (std::find(streamers.begin(), streamers.end(), s) != streamers.end()) s->Pump();
    }
  }
};

AudioDevice::AudioDevice(Kind kind) : kind_(kind), impl_(std::make_unique<Impl>()) {}

AudioDevice::~AudioDevice() {
  // The thread works through a raw Impl pointer, so it must end before the context, the device and
  // Impl go.
  if (impl_->pump.joinable()) {
    {
      std::lock_guard<std::mutex> g(impl_->stopMutex);
      impl_->stop = true;
    }
    impl_->stopCv.notify_all();
    impl_->pump.join();
  }
  AudioLock lock;
  if (impl_->context) {
    // OpenAL wants a context released before it is destroyed, and the device closed only after its
    // contexts are gone.
    if (alcGetCurrentContext() == impl_->context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(impl_->context);
  }
  if (impl_->device) alcCloseDevice(impl_->device);
}

void AudioDevice::MakeCurrent() {
  if (impl_->context && alcGetCurrentContext() != impl_->context) alcMakeContextCurrent(impl_->context);
}

std::shared_ptr<AudioDevice> AudioDevice::Current() {
  std::lock_guard<std::mutex> g(CurrentMutex());
  auto& slot = CurrentSlot();
  if (slot) return slot;
  AudioLock lock;
  std::shared_ptr<AudioDevice> dev(new AudioDevice(Kind::kDefault));
  ALCdevice* d = alcOpenDevice(nullptr);
  ALCcontext* c = d ? alcCreateContext(d, nullptr) : nullptr;
  if (!c) {
    if (d) alcCloseDevice(d);
    std::fprintf(stderr, "quarvex: no sound device opened; playing on without sound\n");
    // The silent device stays in the slot, so later calls return it without trying the hardware
    // again until the slot is changed.
    slot.reset(new AudioDevice(Kind::kSilent));
    return slot;
  }
  dev->impl_->device = d;
  dev->impl_->context = c;
  ALCint freq = 0;
  alcGetIntegerv(d, ALC_FREQUENCY, 1, &freq);
  dev->rate_ = freq > 0 ? freq : 44100;
  dev->MakeCurrent();
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  Impl* impl = dev->impl_.get();
  impl->pump = std::thread([impl] {
    std::unique_lock<std::mutex> g(impl->stopMutex);
    while (!impl->stopCv.wait_for(g, std::chrono::milliseconds(10), [impl] { return impl->stop; })) {
      // Never block on the lock: the device may be released by a thread that holds it, and
      // that release waits for this thread to end.
      if (!Mutex().try_lock()) continue;
      impl->PumpAll();
      Mutex().unlock();
    }
  });
  slot = dev;
  return slot;
}

std::shared_ptr<AudioDevice> AudioDevice::UseLoopback(int rate) {
  std::shared_ptr<AudioDevice> dev(new AudioDevice(Kind::kLoopback));
  {
    AudioLock lock;
    ALCdevice* d = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!d) throw Error(kErrInvalidCall, "The sound library has no loopback device");
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* c = alcCreateContext(d, attrs);
    if (!c) {
      alcCloseDevice(d);
      throw Error(kErrInvalidCall, "The sound library refused a loopback device at " + std::to_string(rate) + " Hz");
    }
    dev->impl_->device = d;
    dev->impl_->context = c;
    dev->rate_ = rate;
    dev->MakeCurrent();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  }
  // Declared before the guard so that it is destroyed after it: the replaced device may end here,
  // and its destructor joins a thread and takes the audio lock, which is kept out of the slot
  // mutex.
  std::shared_ptr<AudioDevice> old = dev;
  std::lock_guard<std::mutex> g(CurrentMutex());
  old.swap(CurrentSlot());
  return dev;
}

std::shared_ptr<AudioDevice> AudioDevice::UseSilent() {
  std::shared_ptr<AudioDevice> dev(new AudioDevice(Kind::kSilent));
  std::shared_ptr<AudioDevice> old = dev;
  std::lock_guard<std::mutex> g(CurrentMutex());
  old.swap(CurrentSlot());
  return dev;
}

void AudioDevice::Reset() {
  std::shared_ptr<AudioDevice> old;
  std::lock_guard<std::mutex> g(CurrentMutex());
  old.swap(CurrentSlot());
}

std::vector<float> AudioDevice::Render(size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  if (kind_ != Kind::kLoopback) return out;
  AudioLock lock;
  MakeCurrent();
  // For 1200 frames the slices are 512, 512 and 176. Each lands at float offset 2 * done, because
  // a frame holds two samples.
  for (size_t done = 0; done < frames;) {
    impl_->PumpAll();
    MakeCurrent();
    const size_t n = std::min(kSliceFrames, frames - done);
    alcRenderSamplesSOFT(impl_->device, out.data() + 2 * done, static_cast<ALCsizei>(n));
    done += n;
  }
  return out;
}

void AudioDevice::AddStreamer(Streamer* s) {
  AudioLock lock;
  if (std::find(impl_->streamers.begin(), impl_->streamers.end(), s) == impl_->streamers.end())
    impl_->streamers.push_back(s);
}

// The list holds raw pointers, so a streamer must be removed before it dies. Taking the lock also
// waits out a pump pass running on another thread.
void AudioDevice::RemoveStreamer(Streamer* s) {
  AudioLock lock;
  std::erase(impl_->streamers, s);
}

// A factor of ten in amplitude is 20 dB, or 2000 units, hence the divisor: -2000 gives 0.1 and
// -600 about 0.5.
double GainFromMillibels(long mB) {
  if (mB <= -10000) return 0.0;
  if (mB >= 0) return 1.0;
  return std::pow(10.0, static_cast<double>(mB) / 2000.0);
}

long ClampMillibels(long mB) { return std::clamp(mB, -10000L, 0L); }

}  // namespace qv::snd
