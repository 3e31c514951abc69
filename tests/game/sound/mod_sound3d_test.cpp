#include "game/sound/mod_sound3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sound/audio_device.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace v = modDeclareVar;
using namespace modSound3D;
using qv::snd::Apply;
using qv::snd::AudioDevice;
using qv::snd::Mode3D;
using qv::test::Channel;
using qv::test::Pitch;
using qv::test::Rms;
using qv::test::SineWave;

constexpr int kRate = 44100;

class Sound3D : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = AudioDevice::UseLoopback(kRate);
    v::AppPath = qv::game::AppPathFor(dir_.path());
    std::filesystem::create_directories(dir_.path() / "Car" / "Turbo");
    qv::snd::SaveWave(dir_.path() / "Car" / "Turbo" / "ENGINE.wav", SineWave(441, 22050, 1.0));
    qv::snd::SaveWave(dir_.path() / "Car" / "Skid1.Wav", SineWave(882, 11025, 0.5, 0.5, 2));
    InitSound3D(67);
  }
  void TearDown() override {
    ReleaseSound3D();
    device_.reset();
    AudioDevice::Reset();
  }
  double Level(double seconds) {
    device_->Render(2048);
    const auto out = device_->Render(static_cast<size_t>(seconds * kRate));
    return qv::test::StereoLevel(out);
  }
  std::string Engine() const { return v::AppPath + "Car\\Turbo\\ENGINE.wav"; }

  qv::test::TempDir dir_;
  std::shared_ptr<AudioDevice> device_;
};

TEST_F(Sound3D, LoadsIntoTheRacersElementsAndPlays) {
  EXPECT_EQ(UpperBound(), 67);
  LoadWave(Engine(), 63, 0);
  LoadWave(v::AppPath + "car\\skid1.wav", 67, 0);  // any letter case finds the file
  ASSERT_TRUE(v::dsBuffer[63]);
  ASSERT_TRUE(v::ds3DBuffer[63]);
  ASSERT_TRUE(v::dsBuffer[67]);
  // Every element that took the listener holds the one listener.
  EXPECT_EQ(v::dsListener[63], v::dsListener[67]);
  EXPECT_EQ(v::dsBuffer[67]->NativeFrequency(), 11025u);  // stereo mixed down to one channel

  v::ds3DBuffer[63]->SetMode(Mode3D::kDisable, Apply::kImmediate);
  PlayBuffer(63, DSBPLAY_LOOPING);
  const auto out = device_->Render(kRate / 4);
  EXPECT_NEAR(Pitch(Channel(out, 0), kRate), 441, 3);
}

TEST_F(Sound3D, FrequencyOutsideTheRangeIsIgnoredAndVolumeIsHeld) {
  LoadWave(Engine(), 0, 0);
  struct {
    Long hz;
    uint32_t after;
  } freqs[] = {{30000, 30000}, {99, 30000}, {100001, 30000}, {100, 100}, {100000, 100000}, {-5, 100000}};
  for (const auto& c : freqs) {
    SetBufferFreq(0, c.hz);
    EXPECT_EQ(v::dsBuffer[0]->GetFrequency(), c.after) << c.hz;
  }
  struct {
    Long set, kept;
  } vols[] = {{200, 0}, {-12000, -10000}, {-300, -300}};
  for (const auto& c : vols) {
    SetBufferVolume(0, c.set);
    EXPECT_EQ(v::dsBuffer[0]->GetVolume(), c.kept) << c.set;
  }
}

TEST_F(Sound3D, LoadingIntoAFilledElementStopsTheOldBufferFirst) {
  LoadWave(Engine(), 2, 0);
  v::ds3DBuffer[2]->SetMode(Mode3D::kDisable, Apply::kImmediate);
  PlayBuffer(2, 1);
  std::weak_ptr<qv::snd::SoundBuffer> old = v::dsBuffer[2];
  ASSERT_GT(Level(0.05), 0.05);
  LoadWave(Engine(), 2, 0);
  EXPECT_TRUE(old.expired());
  EXPECT_LT(Level(0.05), 1e-4);
  EXPECT_FALSE(v::dsBuffer[2]->IsPlaying());
}

TEST_F(Sound3D, AnElementThatFailedToLoadIsEmptyAndSafe) {
  std::ofstream(dir_.path() / "Car" / "bad.wav") << "RIFF....WAVEnothing";
  LoadWave(Engine(), 5, 0);
  for (const std::string name : {"Car\\missing.wav", "Car\\bad.wav", "..\\escape.wav"}) {
    SCOPED_TRACE(name);
    LoadWave(v::AppPath + name, 5, 0);
    EXPECT_FALSE(v::dsBuffer[5]);  // the old buffer went first, nothing replaced it
    EXPECT_FALSE(v::ds3DBuffer[5]);
    EXPECT_TRUE(v::dsListener[5]);  // taken before the file was read
  }
  // Calls on empty elements and on numbers outside the arrays do nothing.
  for (Int n : {Int(5), Int(6), Int(68), Int(-1), Int(1000)}) {
    PlayBuffer(n, 1);
    StopBuffer(n);
    SetBufferFreq(n, 22050);
    SetBufferVolume(n, -300);
  }
  LoadWave(Engine(), 68, 0);
  EXPECT_FALSE(v::dsBuffer[6]);
  // Before the device object exists, nothing is loaded.
  ReleaseSound3D();
  LoadWave(Engine(), 0, 0);
  EXPECT_FALSE(v::dsBuffer[0]);
  EXPECT_FALSE(v::dsSound);
}

TEST_F(Sound3D, OnlyFlagZeroTakesTheListenerAndMutesAtMaximumDistance) {
  LoadWave(Engine(), 0, 0);
  LoadWave(Engine(), 1, -1);
  EXPECT_TRUE(v::dsListener[0]);
  EXPECT_FALSE(v::dsListener[1]);
  for (Int n : {Int(0), Int(1)}) {
    v::ds3DBuffer[n]->SetMaxDistance(10, Apply::kImmediate);
    v::ds3DBuffer[n]->SetPosition(0, 0, 20, Apply::kImmediate);
  }
  PlayBuffer(0, 1);
  EXPECT_LT(Level(0.05), 1e-4);
  StopBuffer(0);
  PlayBuffer(1, 1);
  EXPECT_GT(Level(0.05), 0.01);
}

TEST_F(Sound3D, ReleaseEmptiesEverything) {
  LoadWave(Engine(), 0, 0);
  PlayBuffer(0, 1);  // released while playing
  ReleaseSound3D();
  EXPECT_FALSE(v::dsSound);
  EXPECT_FALSE(v::dsBuffer[0]);
  EXPECT_FALSE(v::ds3DBuffer[0]);
  EXPECT_FALSE(v::dsListener[0]);
  EXPECT_LT(Level(0.05), 1e-5);
  InitSound3D(67);
}

TEST_F(Sound3D, ThePlayersBuffersAreHeardWhereverTheListenerGoes) {
  // The race set-up's player buffers (head-relative), and a network racer's (normal) at the
  // origin; the listener follows the player 500 units away.
  LoadWave(Engine(), 0, 0);
  LoadWave(Engine(), 7, 0);
  v::ds3DBuffer[0]->SetMode(Mode3D::kHeadRelative, Apply::kImmediate);
  for (Int n : {Int(0), Int(7)}) {
    v::ds3DBuffer[n]->SetMinDistance(50, Apply::kImmediate);
    v::ds3DBuffer[n]->SetMaxDistance(800, Apply::kImmediate);
  }
  auto level = [&](Int n) {
    PlayBuffer(n, 1);
    const double l = Level(0.1);
    StopBuffer(n);
    return l;
  };
  const double player = level(0), net = level(7);
  EXPECT_NEAR(net / player, 1.0, 0.02);
  v::dsListener[0]->SetPosition(0, 0, -500, Apply::kDeferred);
  v::dsListener[0]->CommitDeferredSettings();
  EXPECT_NEAR(level(0) / player, 1.0, 0.02);
  EXPECT_NEAR(level(7) / player, 0.1, 0.01);
}

// Twenty looping engines along a straight road ahead, the listener driving towards them with
// the race's settings (distances 50 and 800, mute beyond, velocity (5, 5, 5), Doppler 10), moved
// each tick with deferred settings and one commit, as the main loop does. The render is written
// to the artifacts folder and checked tick by tick for level and pitch.
TEST_F(Sound3D, ATwentySourceSceneHasTheExpectedLevelAndPitch) {
  std::vector<Int> elements;
  for (Int r = 1; r <= 4; ++r)
    for (Int k = 0; k < 5; ++k) elements.push_back(static_cast<Int>(7 * r + k));
  const double speedOfSound = 343.3, doppler = 10, towards = 5;  // listener velocity along +z
  const double heard = 441 * (speedOfSound + doppler * towards) / speedOfSound;

  for (size_t i = 0; i < elements.size(); ++i) {
    const Int n = elements[i];
    LoadWave(Engine(), n, 0);
    ASSERT_TRUE(v::dsBuffer[n]);
    v::ds3DBuffer[n]->SetMinDistance(50, Apply::kImmediate);
    v::ds3DBuffer[n]->SetMaxDistance(800, Apply::kImmediate);
    v::dsListener[n]->SetVelocity(5, 5, 5, Apply::kImmediate);
    v::dsListener[n]->SetDopplerFactor(10, Apply::kImmediate);
    v::ds3DBuffer[n]->SetPosition(0, 0, 1000 + 60.0 * double(i), Apply::kDeferred);
  }
  // One source alone at its minimum distance gives the level of a single engine.
  v::dsListener[elements[0]]->SetPosition(0, 0, 950, Apply::kDeferred);
  v::dsListener[elements[0]]->CommitDeferredSettings();
  PlayBuffer(elements[0], 1);
  const double single = Level(0.1);
  ASSERT_GT(single, 0.05);
  StopBuffer(elements[0]);
  for (Int n : elements) PlayBuffer(n, 1);

  const size_t tickFrames = kRate / 15;
  std::vector<float> scene;
  int audibleTicks = 0, silentTicks = 0;
  for (int tick = 0; tick < 45; ++tick) {
    const double z = 20.0 * tick;  // 0 to 880
    for (Int n : elements) {
      v::dsListener[n]->SetPosition(0, 0, z, Apply::kDeferred);
      v::dsListener[n]->SetOrientation(0, 0, 1, 0, 1, 0, Apply::kDeferred);
    }
    for (Int n : elements) v::dsListener[n]->CommitDeferredSettings();
    const auto out = device_->Render(tickFrames);
    scene.insert(scene.end(), out.begin(), out.end());

    double expected = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
      const double d = 1000 + 60.0 * double(i) - z;
      if (d <= 800) expected += 50 / std::max(50.0, d);
    }
    // The first part of a tick still fades from the last one.
    const auto left = Channel(out, 0);
    const size_t from = 1024;
    const double level = qv::test::StereoLevel(out, from);
    SCOPED_TRACE(testing::Message() << "tick " << tick << " listener at " << z);
    if (expected == 0) {
      EXPECT_LT(level, 1e-4);
      ++silentTicks;
    } else {
      EXPECT_NEAR(level / single, expected, 0.05 * expected + 0.002);
      EXPECT_NEAR(Pitch(std::vector<float>(left.begin() + from, left.end()), kRate), heard, 4);
      ++audibleTicks;
    }
  }
  EXPECT_GT(audibleTicks, 20);
  EXPECT_GT(silentTicks, 5);

  std::vector<int16_t> pcm(scene.size());
  for (size_t i = 0; i < scene.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(scene[i], -1.0f, 1.0f) * 32767));
  qv::snd::SaveWave(std::filesystem::path(QV_ARTIFACTS_DIR) / "sound_scene_twenty_engines.wav", 2, kRate, pcm);
}

}  // namespace
