/*
 * Plays waves as positioned mono sources heard by one listener, or imitates their play state by
 * the clock when there is no audible device. A scene shared by the device object, its buffers and
 * its listener holds the audio device and the listener settings, and lives until the last of them
 * goes. Each 3D setting has an applied and a pending copy: an immediate change goes to OpenAL at
 * once, a deferred one waits for a commit. Changes and OpenAL calls run under the recursive audio
 * lock, and each group of OpenAL calls first makes the device's context current.
 */
#include "platform/sound/direct_sound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>

#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"

namespace qv::snd {

struct ListenerState {
  Vec3 position;
  Vec3 front{0, 0, 1};
  Vec3 top{0, 1, 0};
  Vec3 velocity;
  double doppler = 1.0;
};

struct SoundScene {
  std::shared_ptr<AudioDevice> device;
  // Raw pointers, so that the scene does not keep buffers alive; each buffer takes itself out in
  // its destructor.
  std::vector<SoundBuffer*> buffers;
  // Weak because the listener owns the scene, and a strong pointer back would keep both alive
  // forever.
  std::weak_ptr<Listener> listener;
  ListenerState applied;
  // Meaningful only while hasPending is set; it starts as a copy of applied when the first
  // deferred change arrives.
  ListenerState pending;
  bool hasPending = false;

  bool audible() const { return device && !device->silent(); }

  void ApplyListener() {
    if (!audible()) return;
    device->MakeCurrent();
    const ListenerState& l = applied;
    // Game coordinates are left-handed; OpenAL's are right-handed: z changes sign.
    alListener3f(AL_POSITION, float(l.position.x), float(l.position.y), float(-l.position.z));
    alListener3f(AL_VELOCITY, float(l.velocity.x), float(l.velocity.y), float(-l.velocity.z));
    const float o[6] = {float(l.front.x), float(l.front.y), float(-l.front.z),
                        float(l.top.x),   float(l.top.y),   float(-l.top.z)};
    alListenerfv(AL_ORIENTATION, o);
    // Only the value sent to OpenAL is clamped; the stored factor, which GetDopplerFactor returns,
    // stays as it was set.
    alDopplerFactor(float(std::clamp(l.doppler, 0.0, 10.0)));
  }

  void Commit() {
    if (hasPending) {
      applied = pending;
      hasPending = false;
      ApplyListener();
    }
    // Gains come last because muting compares the buffer's position with the listener's, and both
    // must be the new ones. CommitPending therefore leaves the gain alone.
    for (SoundBuffer* b : buffers) b->CommitPending();
    RegainAll();
  }

  // The listener moved: buffers that go silent beyond their maximum distance are looked at again.
  void RegainAll() {
    for (SoundBuffer* b : buffers) b->ApplyGain();
  }
};

namespace {

ALint SourceState(unsigned source) {
  // If the query fails, the preset value stays, and the source counts as not playing.
  ALint st = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &st);
  return st;
}

double Distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// ---- DirectSound -------------------------------------------------------------------------------

std::shared_ptr<DirectSound> DirectSound::Create() {
  std::shared_ptr<DirectSound> ds(new DirectSound());
  ds->scene_ = std::make_shared<SoundScene>();
  // Fetched before the audio lock is taken: Current() locks the slot mutex and then the audio
  // lock, and the opposite order here could deadlock with another thread.
  ds->scene_->device = AudioDevice::Current();
  AudioLock lock;
  ds->scene_->ApplyListener();
  return ds;
}

DirectSound::~DirectSound() = default;

bool DirectSound::silent() const { return !scene_->audible(); }

std::shared_ptr<SoundBuffer> DirectSound::CreateSoundBuffer(const Wave& wave, bool muteAtMaxDistance) {
  if (wave.frames() == 0) throw Error(kErrBadFormat, "The wave holds no samples");
  // Only a single channel can be placed in space: stereo is mixed down.
  const std::vector<int16_t> in = WaveSamples16(wave);
  std::vector<int16_t> mono;
  if (wave.channels() == 2) {
    mono.resize(in.size() / 2);
    // The sum is computed as int, so two loud samples cannot overflow: 30000 and 20000 average to
    // 25000.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
  } else {
    mono = in;
  }

  std::shared_ptr<SoundBuffer> b(new SoundBuffer());
  b->scene_ = scene_;
  b->native_ = b->frequency_ = static_cast<uint32_t>(wave.rate());
  b->frames_ = mono.size();
  b->mute_ = muteAtMaxDistance;
  AudioLock lock;
  if (scene_->audible()) {
    scene_->device->MakeCurrent();
    // Clears any earlier error, so that the check below reports only on the calls made here.
    alGetError();
    ALuint buf = 0, src = 0;
    alGenBuffers(1, &buf);
    alBufferData(buf, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * 2),
                 static_cast<ALsizei>(wave.rate()));
    alGenSources(1, &src);
    if (alGetError() != AL_NO_ERROR) {
      if (src) alDeleteSources(1, &src);
      if (buf) alDeleteBuffers(1, &buf);
      throw Error(kErrBadFormat, "The sound device refused a wave of " + std::to_string(wave.rate()) + " Hz");
    }
    alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
    b->buffer_ = buf;
    b->source_ = src;
  }
  // Registered only after the last throw for a refused wave, so a failed buffer never enters the
  // list. Silent buffers are listed too, because their deferred settings must also be committed.
  scene_->buffers.push_back(b.get());
  b->ApplyPlacement();
  b->ApplyGain();
  return b;
}

std::shared_ptr<Listener> DirectSound::GetListener() {
  auto l = scene_->listener.lock();
  if (!l) {
    // The settings live in the scene, so a listener made after the previous one was released
    // carries on with the same position and orientation.
    l = std::make_shared<Listener>(scene_);
    scene_->listener = l;
  }
  return l;
}

void DirectSound::CommitDeferredSettings() {
  AudioLock lock;
  scene_->Commit();
}

// ---- SoundBuffer -------------------------------------------------------------------------------

SoundBuffer::~SoundBuffer() {
  AudioLock lock;
  std::erase(scene_->buffers, this);
  if (source_) {
    scene_->device->MakeCurrent();
    // The source goes before the buffer it plays.
    alSourceStop(source_);
    alDeleteSources(1, &source_);
    alDeleteBuffers(1, &buffer_);
  }
}

void SoundBuffer::Play(bool loop) {
  AudioLock lock;
  looping_ = loop;
  if (!source_) {
    if (!IsPlaying()) {
      if (silentPos_ >= static_cast<double>(frames_)) silentPos_ = 0;
      silentPlaying_ = true;
      silentStart_ = qv::sys::Seconds();
    }
    return;
  }
  scene_->device->MakeCurrent();
  alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  // A playing source goes on; a paused one resumes where it stopped; one that ran to its end
  // starts again from the beginning.
  if (SourceState(source_) != AL_PLAYING) alSourcePlay(source_);
}

void SoundBuffer::Stop() {
  AudioLock lock;
  if (!source_) {
    if (IsPlaying()) silentPos_ = static_cast<double>(PlayPosition());
    silentPlaying_ = false;
    return;
  }
  // Pausing rather than stopping keeps the sample offset, which a stopped source would lose.
  scene_->device->MakeCurrent();
  if (SourceState(source_) == AL_PLAYING) alSourcePause(source_);
}

// Without a source, a looping buffer plays until it is stopped, while a one-shot plays until the
// clock passes its length: 22050 frames at 22050 Hz last one second.
bool SoundBuffer::IsPlaying() const {
  AudioLock lock;
  if (!source_) {
    if (!silentPlaying_) return false;
    if (looping_) return true;
    const double pos = silentPos_ + (qv::sys::Seconds() - silentStart_) * frequency_;
    return pos < static_cast<double>(frames_);
  }
  scene_->device->MakeCurrent();
  return SourceState(source_) == AL_PLAYING;
}

size_t SoundBuffer::PlayPosition() const {
  AudioLock lock;
  if (!source_) {
    if (!silentPlaying_) return static_cast<size_t>(silentPos_);
    double pos = silentPos_ + (qv::sys::Seconds() - silentStart_) * frequency_;
    // From frame 1000, half a second at 22050 Hz reaches 12025. In a wave of 10000 frames a loop
    // wraps that to 2025, and a one-shot is held at 10000.
    if (looping_ && frames_) pos = std::fmod(pos, static_cast<double>(frames_));
    return std::min(frames_, static_cast<size_t>(pos));
  }
  scene_->device->MakeCurrent();
  ALint off = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &off);
  return static_cast<size_t>(std::max(off, 0));
}

bool SoundBuffer::SetFrequency(uint32_t hz) {
  // Zero is replaced before the range check, so the wave's own rate must pass it too. A refused
  // value leaves everything unchanged.
  if (hz == 0) hz = native_;
  if (hz < kMinBufferFrequency || hz > kMaxBufferFrequency) return false;
  AudioLock lock;
  if (!source_ && silentPlaying_) {
    // Keep the silent clock's position continuous across the change of rate.
    silentPos_ = static_cast<double>(PlayPosition());
    silentStart_ = qv::sys::Seconds();
  }
  // Must follow the position update above, since PlayPosition multiplies elapsed time by
  // frequency_. After one second at 22050 Hz, changing to 44100 first would move the position from
  // 22050 to 44100.
  frequency_ = hz;
  if (source_) {
    scene_->device->MakeCurrent();
    // OpenAL takes a ratio to the buffer's rate, not hertz: 44100 on a 22050 Hz wave gives a pitch
    // of 2.
    alSourcef(source_, AL_PITCH, static_cast<float>(static_cast<double>(hz) / native_));
  }
  return true;
}

void SoundBuffer::SetVolume(long mB) {
  AudioLock lock;
  volume_ = ClampMillibels(mB);
  ApplyGain();
}

std::shared_ptr<Sound3DBuffer> SoundBuffer::Get3DBuffer() { return std::make_shared<Sound3DBuffer>(shared_from_this()); }

void SoundBuffer::ApplyPlacement() {
  if (!source_) return;
  scene_->device->MakeCurrent();
  const Placement& p = applied_;
  if (p.mode == Mode3D::kDisable) {
    // A source at the listener's own origin with no rolloff is neither panned nor weakened by
    // distance.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0);
  } else {
    alSourcei(source_, AL_SOURCE_RELATIVE, p.mode == Mode3D::kHeadRelative ? AL_TRUE : AL_FALSE);
    alSource3f(source_, AL_POSITION, float(p.position.x), float(p.position.y), float(-p.position.z));
    alSourcef(source_, AL_ROLLOFF_FACTOR, 1);
  }
  alSourcef(source_, AL_REFERENCE_DISTANCE, float(p.minDistance));
  alSourcef(source_, AL_MAX_DISTANCE, float(p.maxDistance));
}

// The clamped distance model stops fading at the maximum distance but never reaches zero, so
// muting beyond it has to be done through the gain. A head-relative position is measured from the
// origin, because it is already an offset from the listener.
void SoundBuffer::ApplyGain() {
  if (!source_) return;
  double gain = GainFromMillibels(volume_);
  if (mute_ && applied_.mode != Mode3D::kDisable) {
    const Vec3 from = applied_.mode == Mode3D::kHeadRelative ? Vec3{} : scene_->applied.position;
    if (Distance(applied_.position, from) > applied_.maxDistance) gain = 0;
  }
  scene_->device->MakeCurrent();
  alSourcef(source_, AL_GAIN, static_cast<float>(gain));
}

void SoundBuffer::CommitPending() {
  if (!hasPending_) return;
  applied_ = pending_;
  hasPending_ = false;
  ApplyPlacement();
}

// ---- Sound3DBuffer -----------------------------------------------------------------------------

template <class F>
void Sound3DBuffer::Change(Apply apply, F&& f) {
  AudioLock lock;
  SoundBuffer& b = *buffer_;
  if (apply == Apply::kDeferred) {
    // Later deferred changes build on the pending copy, so a deferred mode followed by a deferred
    // position keeps both.
    if (!b.hasPending_) b.pending_ = b.applied_;
    f(b.pending_);
    b.hasPending_ = true;
    return;
  }
  f(b.applied_);
  // An immediate change goes into the pending copy as well; otherwise the next commit would bring
  // back the old value of that setting.
  if (b.hasPending_) f(b.pending_);
  b.ApplyPlacement();
  b.ApplyGain();
}

void Sound3DBuffer::SetMode(Mode3D mode, Apply apply) {
  Change(apply, [&](SoundBuffer::Placement& p) { p.mode = mode; });
}
void Sound3DBuffer::SetPosition(double x, double y, double z, Apply apply) {
  Change(apply, [&](SoundBuffer::Placement& p) { p.position = {x, y, z}; });
}
void Sound3DBuffer::SetMinDistance(double d, Apply apply) {
  // Written as a negation so that NaN is turned away along with zero and negative distances; the
  // old distance stays.
  if (!(d > 0)) return;
  Change(apply, [&](SoundBuffer::Placement& p) { p.minDistance = d; });
}
void Sound3DBuffer::SetMaxDistance(double d, Apply apply) {
  if (!(d > 0)) return;
  Change(apply, [&](SoundBuffer::Placement& p) { p.maxDistance = d; });
}
// The getters report applied values, so a deferred change does not show until it is committed.
Mode3D Sound3DBuffer::GetMode() const { return buffer_->applied_.mode; }
Vec3 Sound3DBuffer::GetPosition() const { return buffer_->applied_.position; }
double Sound3DBuffer::GetMinDistance() const { return buffer_->applied_.minDistance; }
double Sound3DBuffer::GetMaxDistance() const { return buffer_->applied_.maxDistance; }

// ---- Listener ----------------------------------------------------------------------------------

namespace {

// The listener's counterpart of Sound3DBuffer::Change, with the same handling of the two copies.
// An immediate change also refreshes the gain of every buffer in the scene, since moving the
// listener can bring a buffer inside its maximum distance or take it out.
template <class F>
void ChangeListener(SoundScene& s, Apply apply, F&& f) {
  AudioLock lock;
  if (apply == Apply::kDeferred) {
    if (!s.hasPending) s.pending = s.applied;
    f(s.pending);
    s.hasPending = true;
    return;
  }
  f(s.applied);
  if (s.hasPending) f(s.pending);
  s.ApplyListener();
  s.RegainAll();
}

}  // namespace

void Listener::SetPosition(double x, double y, double z, Apply apply) {
  ChangeListener(*scene_, apply, [&](ListenerState& l) { l.position = {x, y, z}; });
}
void Listener::SetOrientation(double fx, double fy, double fz, double tx, double ty, double tz, Apply apply) {
  ChangeListener(*scene_, apply, [&](ListenerState& l) {
    l.front = {fx, fy, fz};
    l.top = {tx, ty, tz};
  });
}
void Listener::SetVelocity(double x, double y, double z, Apply apply) {
  ChangeListener(*scene_, apply, [&](ListenerState& l) { l.velocity = {x, y, z}; });
}
void Listener::SetDopplerFactor(double f, Apply apply) {
  ChangeListener(*scene_, apply, [&](ListenerState& l) { l.doppler = f; });
}
// Commits the whole scene, including the buffers' deferred settings, just as the call on
// DirectSound does.
void Listener::CommitDeferredSettings() {
  AudioLock lock;
  scene_->Commit();
}
Vec3 Listener::GetPosition() const { return scene_->applied.position; }
Vec3 Listener::GetFront() const { return scene_->applied.front; }
Vec3 Listener::GetTop() const { return scene_->applied.top; }
Vec3 Listener::GetVelocity() const { return scene_->applied.velocity; }
double Listener::GetDopplerFactor() const { return scene_->applied.doppler; }

}  // namespace qv::snd
