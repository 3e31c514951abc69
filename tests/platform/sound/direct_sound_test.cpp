#include "platform/sound/direct_sound.h"

#include <gtest/gtest.h>

#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "tests/support/audio_analysis.h"

namespace {

using namespace qv::snd;
using qv::test::Channel;
using qv::test::Pitch;
using qv::test::Rms;
using qv::test::SineWave;

constexpr int kRate = 44100;

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = AudioDevice::UseLoopback(kRate);
    ds_ = DirectSound::Create();
    ASSERT_FALSE(ds_->silent());
  }
  void TearDown() override {
    ds_.reset();
    device_.reset();
    AudioDevice::Reset();
  }
  // Level of both channels together over `seconds` (the same wherever the sound is panned),
  // once a change made just before has faded in.
  double Level(double seconds) {
    device_->Render(kSettle);
    const auto out = device_->Render(static_cast<size_t>(seconds * kRate));
    return qv::test::StereoLevel(out);
  }
  static constexpr size_t kSettle = 2048;
  std::shared_ptr<SoundBuffer> Tone(double hz = 441, int rate = 22050, double seconds = 1.0, bool mute = false) {
    return ds_->CreateSoundBuffer(SineWave(hz, rate, seconds), mute);
  }

  std::shared_ptr<AudioDevice> device_;
  std::shared_ptr<DirectSound> ds_;
};

TEST_F(Loopback, FrequencyIsTheAbsolutePlaybackRate) {
  auto b = Tone(441, 22050);
  b->Play(true);
  EXPECT_NEAR(Pitch(Channel(device_->Render(kRate / 2), 0), kRate), 441, 3);
  EXPECT_TRUE(b->SetFrequency(44100));
  EXPECT_NEAR(Pitch(Channel(device_->Render(kRate / 2), 0), kRate), 882, 5);
  EXPECT_TRUE(b->SetFrequency(11025));
  EXPECT_NEAR(Pitch(Channel(device_->Render(kRate / 2), 0), kRate), 220.5, 2);
  // Out of range: ignored, the rate stays.
  EXPECT_FALSE(b->SetFrequency(99));
  EXPECT_FALSE(b->SetFrequency(200001));
  EXPECT_EQ(b->GetFrequency(), 11025u);
  EXPECT_NEAR(Pitch(Channel(device_->Render(kRate / 2), 0), kRate), 220.5, 2);
  // 0 gives the wave's own rate back.
  EXPECT_TRUE(b->SetFrequency(0));
  EXPECT_EQ(b->GetFrequency(), 22050u);

  // The highest rate the game sets, on a wave of a low rate: twelve and a half times faster.
  auto low = ds_->CreateSoundBuffer(SineWave(200, 8000, 1.0), false);
  b->Stop();
  low->Play(true);
  EXPECT_TRUE(low->SetFrequency(100000));
  device_->Render(2048);
  EXPECT_NEAR(Pitch(Channel(device_->Render(kRate / 4), 0), kRate), 2500, 25);
}

TEST_F(Loopback, VolumeIsHundredthsOfADecibel) {
  auto b = Tone();
  b->Get3DBuffer()->SetMode(Mode3D::kDisable, Apply::kImmediate);
  b->Play(true);
  const double full = Level(0.2);
  ASSERT_GT(full, 0.05);
  struct {
    long set, kept;
    double ratio;
  } cases[] = {{-2000, -2000, 0.1}, {-600, -600, std::pow(10.0, -0.3)}, {200, 0, 1.0}, {-12000, -10000, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    b->SetVolume(c.set);
    EXPECT_EQ(b->GetVolume(), c.kept);
    EXPECT_NEAR(Level(0.2) / full, c.ratio, 0.01);
  }
}

TEST_F(Loopback, StopKeepsThePositionAndPlayResumes) {
  auto b = Tone(441, 22050, 2.0);
  b->Play(false);
  device_->Render(kRate / 2);  // half a second at the wave's rate: 11025 frames
  b->Stop();
  const size_t at = b->PlayPosition();
  EXPECT_NEAR(double(at), 11025, 600);
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_LT(Level(0.2), 1e-4);
  EXPECT_EQ(b->PlayPosition(), at);
  b->Play(false);
  EXPECT_GT(Level(0.1), 0.05);
  EXPECT_NEAR(double(b->PlayPosition()), double(at) + (kSettle + 4410) / 2, 600);
}

TEST_F(Loopback, AOneShotThatRanToItsEndPlaysAgainFromTheStart) {
  auto b = Tone(441, 22050, 0.1);
  b->Play(false);
  device_->Render(kRate / 5);
  EXPECT_FALSE(b->IsPlaying());
  b->Play(false);
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_LT(b->PlayPosition(), 100u);
  EXPECT_GT(Level(0.05), 0.05);
}

TEST_F(Loopback, PlayOnAPlayingBufferGoesOnAndTakesTheLoopFlag) {
  auto b = Tone(441, 22050, 0.2);
  b->Play(true);
  device_->Render(kRate / 2);  // two and a half passes
  const size_t at = b->PlayPosition();
  b->Play(false);  // no rewind: it finishes the pass it is in
  EXPECT_GE(b->PlayPosition(), at);
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_FALSE(b->IsLooping());
  device_->Render(kRate / 5);
  EXPECT_FALSE(b->IsPlaying());
}

TEST_F(Loopback, DistanceAttenuatesAndMutesBeyondTheMaximum) {
  auto loud = Tone(441, 22050, 1.0);
  loud->Get3DBuffer()->SetMode(Mode3D::kDisable, Apply::kImmediate);
  loud->Play(true);
  const double full = Level(0.2);
  loud->Stop();

  for (bool mute : {false, true}) {
    SCOPED_TRACE(mute);
    auto b = Tone(441, 22050, 1.0, mute);
    auto b3 = b->Get3DBuffer();
    b3->SetMinDistance(2, Apply::kImmediate);
    b3->SetMaxDistance(8, Apply::kImmediate);
    b->Play(true);
    b3->SetPosition(0, 0, 4, Apply::kImmediate);  // straight ahead: min/d = 0.5
    EXPECT_NEAR(Level(0.2) / full, 0.5, 0.03);
    b3->SetPosition(0, 0, 16, Apply::kImmediate);  // beyond the maximum: clamped at min/max, or silent
    EXPECT_NEAR(Level(0.2) / full, mute ? 0.0 : 0.25, 0.03);
    // The listener walking up to it brings it back.
    ds_->GetListener()->SetPosition(0, 0, 10, Apply::kImmediate);
    EXPECT_NEAR(Level(0.2) / full, 0.33, 0.03);
    ds_->GetListener()->SetPosition(0, 0, 0, Apply::kImmediate);
    b->Stop();
  }
}

TEST_F(Loopback, PositionsAreLeftHanded) {
  auto b = Tone();
  auto b3 = b->Get3DBuffer();
  b->Play(true);
  b3->SetPosition(5, 0, 0, Apply::kImmediate);  // to the right of a listener looking along +z
  auto out = device_->Render(kRate / 5);
  EXPECT_GT(Rms(Channel(out, 1)), 2 * Rms(Channel(out, 0)));
  // Turned round to look along -z, the same source is on the left.
  ds_->GetListener()->SetOrientation(0, 0, -1, 0, 1, 0, Apply::kImmediate);
  out = device_->Render(kRate / 5);
  EXPECT_GT(Rms(Channel(out, 0)), 2 * Rms(Channel(out, 1)));
}

TEST_F(Loopback, HeadRelativeAndDisabledBuffersFollowTheListener) {
  auto normal = Tone(441);
  auto relative = Tone(441);
  auto disabled = Tone(441);
  relative->Get3DBuffer()->SetMode(Mode3D::kHeadRelative, Apply::kImmediate);
  disabled->Get3DBuffer()->SetMode(Mode3D::kDisable, Apply::kImmediate);
  disabled->Get3DBuffer()->SetPosition(50, 0, 0, Apply::kImmediate);  // ignored with 3D off

  auto level = [&](SoundBuffer& b) {
    b.Play(true);
    const double l = Level(0.2);
    b.Stop();
    return l;
  };
  const double near = level(*normal);
  ds_->GetListener()->SetPosition(100, 0, 0, Apply::kImmediate);
  EXPECT_NEAR(level(*normal) / near, 0.01, 0.005);
  EXPECT_NEAR(level(*relative) / near, 1.0, 0.03);
  EXPECT_NEAR(level(*disabled) / near, 1.0, 0.03);
}

TEST_F(Loopback, DeferredSettingsWaitForTheCommit) {
  auto b = Tone(441, 22050, 1.0, true);
  auto b3 = b->Get3DBuffer();
  b3->SetMaxDistance(30, Apply::kImmediate);
  b->Play(true);
  const double near = Level(0.1);
  auto listener = ds_->GetListener();
  listener->SetPosition(0, 0, -20, Apply::kDeferred);
  listener->SetOrientation(0, 0, 1, 1, 0, 0, Apply::kDeferred);
  b3->SetPosition(0, 0, 20, Apply::kDeferred);
  EXPECT_NEAR(Level(0.1) / near, 1.0, 0.02);
  EXPECT_EQ(listener->GetPosition(), (Vec3{0, 0, 0}));
  listener->CommitDeferredSettings();
  EXPECT_EQ(listener->GetPosition(), (Vec3{0, 0, -20}));
  EXPECT_EQ(b3->GetPosition(), (Vec3{0, 0, 20}));
  EXPECT_EQ(listener->GetTop(), (Vec3{1, 0, 0}));
  EXPECT_LT(Level(0.1), 1e-4);  // 40 apart, beyond the maximum of 30
  b3->SetPosition(0, 0, -10, Apply::kDeferred);
  EXPECT_LT(Level(0.1), 1e-4);
  ds_->CommitDeferredSettings();
  EXPECT_NEAR(Level(0.1) / near, 0.1, 0.01);  // straight ahead of the rolled listener, 10 away
}

TEST(SoundDevice, RunsOnTheNullDriverAndSilently) {
  // ALSOFT_DRIVERS=null opens a real device that plays into nothing; the silent stand-in has
  // no device at all. Both take every call.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    qv::sys::FakeClock clock;
    qv::sys::SetClock(&clock);
    AudioDevice::Reset();
    if (silent) AudioDevice::UseSilent();
    auto ds = DirectSound::Create();
    EXPECT_EQ(ds->silent(), silent);
    auto b = ds->CreateSoundBuffer(SineWave(441, 22050, 0.5), true);
    b->Play(false);
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_TRUE(b->SetFrequency(44100));
    b->SetVolume(-300);
    b->Get3DBuffer()->SetPosition(1, 2, 3, Apply::kDeferred);
    ds->GetListener()->SetVelocity(5, 5, 5, Apply::kImmediate);
    ds->GetListener()->SetDopplerFactor(10, Apply::kImmediate);
    ds->CommitDeferredSettings();
    EXPECT_EQ(b->Get3DBuffer()->GetPosition(), (Vec3{1, 2, 3}));
    if (silent) {
      // The silent buffer keeps time by the clock: 0.5 s of wave at twice its rate.
      clock.Advance(0.2);
      EXPECT_TRUE(b->IsPlaying());
      clock.Advance(0.1);
      EXPECT_FALSE(b->IsPlaying());
    }
    b.reset();
    ds.reset();
    qv::sys::SetClock(nullptr);
  }
  AudioDevice::Reset();
}

TEST_F(Loopback, RefusesAWaveWithNoSamples) {
  qv::snd::Wave empty = SineWave(441, 22050, 0);
  EXPECT_THROW(ds_->CreateSoundBuffer(empty, false), qv::Error);
}

}  // namespace
