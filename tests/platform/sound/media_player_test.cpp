/*
 * Drives a MediaPlayer through loading, playing, stopping, seeking and repeating, and checks its
 * state, position and sound. The fixture installs a loopback device, where playing time passes
 * through Render: the seconds a test renders are the seconds the position is expected to move. Two
 * tests outside the fixture use other devices, one timed by a fake clock and one running in real
 * time. The device in force is shared by the whole process, so the fixture and those tests reset
 * it when they finish.
 */
#include "platform/sound/media_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::snd;
using qv::test::Channel;
using qv::test::Pitch;
using qv::test::Rms;
using qv::test::SineWave;
using qv::test::WriteMp3;

constexpr int kRate = 44100;

// Each test gets a fresh loopback device and its own temporary folder for the tones it writes.
class Players : public ::testing::Test {
 protected:
  void SetUp() override { device_ = AudioDevice::UseLoopback(kRate); }
  void TearDown() override {
    // The fixture lets go of its own reference first, so that it does not keep the device alive
    // past the reset.
    device_.reset();
    AudioDevice::Reset();
  }
  // The default rate is half of kRate, so a default tone must also be converted to the device
  // rate. At 441 Hz and 22050 frames a second one cycle is exactly 50 frames.
  std::filesystem::path Tone(const char* name, double seconds, double hz = 441, int channels = 1, int rate = 22050) {
    const auto p = dir_.path() / name;
    SaveWave(p, SineWave(hz, rate, seconds, 0.5, channels));
    return p;
  }
  // Seconds become whole device frames by cutting off the fraction: 0.2 s asks for 8820 frames.
  std::vector<float> Render(double seconds) { return device_->Render(static_cast<size_t>(seconds * kRate)); }
  double Level(double seconds) {
    const auto out = Render(seconds);
    return qv::test::StereoLevel(out);
  }

  qv::test::TempDir dir_;
  std::shared_ptr<AudioDevice> device_;
};

TEST_F(Players, AFileIsReadyButSilentUntilPlayed) {
  MediaPlayer p;
  EXPECT_EQ(p.PlayState(), MediaPlayer::kClosed);
  ASSERT_TRUE(p.SetFileName(Tone("a.wav", 0.5)));
  EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
  // 0.5 s at 22050 Hz is exactly 11025 frames, so the tolerance can be far below one frame.
  EXPECT_NEAR(p.Duration(), 0.5, 1e-9);
  EXPECT_LT(Level(0.1), 1e-5);
  p.Play();
  EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
  const auto out = Render(0.2);
  EXPECT_NEAR(Pitch(Channel(out, 0), kRate), 441, 3);
  EXPECT_NEAR(p.CurrentPosition(), 0.2, 0.001);
}

TEST_F(Players, OnePlayByDefaultThenAFreshStart) {
  MediaPlayer p;
  ASSERT_TRUE(p.SetFileName(Tone("a.wav", 0.5)));
  EXPECT_EQ(p.PlayCount(), 1);
  p.Play();
  // 0.45 s is still inside the 0.5 s file. The next 0.1 s passes its end, and with a play count of
  // 1 the player stops and goes back to zero.
  Render(0.45);
  EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
  Render(0.1);
  EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
  EXPECT_EQ(p.CurrentPosition(), 0.0);
  EXPECT_LT(Level(0.1), 1e-5);
  p.Play();
  Render(0.1);
  EXPECT_NEAR(p.CurrentPosition(), 0.1, 0.001);
}

TEST_F(Players, PlayCountRepeats) {
  // The expected position is what remains after whole passes of 0.3 s: 1.0 is three passes and
  // 0.1, 3.05 is ten passes and 0.05. Two plays last 0.6 s, so 0.55 is still playing and 0.65 is
  // not. A count of 0 goes on repeating.
  struct {
    long count;
    double after;
    bool playing;
    double position;
  } cases[] = {{0, 1.0, true, 0.1}, {0, 3.05, true, 0.05}, {2, 0.55, true, 0.25}, {2, 0.65, false, 0.0}, {3, 0.85, true, 0.25}};
  const auto file = Tone("a.wav", 0.3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " after " << c.after);
    MediaPlayer p;
    // The count is set before a file is loaded and has to survive the loading.
    p.SetPlayCount(c.count);
    ASSERT_TRUE(p.SetFileName(file));
    p.Play();
    const auto out = Render(c.after);
    EXPECT_EQ(p.PlayState() == MediaPlayer::kPlaying, c.playing);
    EXPECT_NEAR(p.CurrentPosition(), c.position, 0.002);
    // No gap where the file starts over.
    if (c.playing) {
      // out holds two values a frame, so size / 2 is the frame count, and 4410 frames are 0.1 s.
      // In the 3.05 s case that last tenth spans the restart at 3.0 s.
      EXPECT_GT(Rms(Channel(out, 0), out.size() / 2 - 4410), 0.1);
    }
  }
}

TEST_F(Players, StopKeepsThePositionAndSeeksWork) {
  MediaPlayer p;
  ASSERT_TRUE(p.SetFileName(Tone("a.wav", 2.0)));
  p.Play();
  Render(0.3);
  // Stop acts as a pause, unlike reaching the end, which goes back to zero.
  p.Stop();
  EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
  EXPECT_NEAR(p.CurrentPosition(), 0.3, 0.001);
  // Rendering goes on while the player is stopped, and the position must not move with it.
  Render(0.2);
  EXPECT_NEAR(p.CurrentPosition(), 0.3, 0.001);
  p.Play();
  Render(0.1);
  EXPECT_NEAR(p.CurrentPosition(), 0.4, 0.001);
  // While playing: it goes on from the new place.
  p.SetCurrentPosition(1.5);
  Render(0.1);
  EXPECT_NEAR(p.CurrentPosition(), 1.6, 0.001);
  // While stopped: the next play starts there. Out of range is held to the file.
  p.Stop();
  p.SetCurrentPosition(0);
  EXPECT_EQ(p.CurrentPosition(), 0.0);
  p.SetCurrentPosition(-3);
  EXPECT_EQ(p.CurrentPosition(), 0.0);
  p.SetCurrentPosition(99);
  EXPECT_NEAR(p.CurrentPosition(), 2.0, 1e-9);
  p.Play();  // at the end: starts over
  Render(0.1);
  EXPECT_NEAR(p.CurrentPosition(), 0.1, 0.001);
}

TEST_F(Players, TheTurboHoldsOnItsSection) {
  // The driving step each tick: play when not playing, else jump back from 2.3 s to 2.2 s.
  MediaPlayer p;
  ASSERT_TRUE(p.SetFileName(Tone("turbo.wav", 3.0)));
  // Both start outside the range the loop can reach, so the first measured tick replaces them.
  double lowest = 9, highest = 0;
  for (int tick = 0; tick < 150; ++tick) {  // five seconds at 30 ticks a second
    if (p.PlayState() != MediaPlayer::kPlaying) {
      p.Play();
    } else if (p.CurrentPosition() >= 2.3) {
      p.SetCurrentPosition(2.2);
    }
    const auto out = Render(1.0 / 30);
    // The position after tick n is about (n + 1) / 30, so 2.3 s is reached near tick 68 and the
    // jumping starts right after it. From tick 76 on, the run is well inside the held section.
    if (tick > 75) {
      const double at = p.CurrentPosition();
      lowest = std::min(lowest, at);
      highest = std::max(highest, at);
      // A jump must not leave a silent tick behind.
      EXPECT_GT(Rms(Channel(out, 0)), 0.1) << tick;
    }
  }
  EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
  EXPECT_GE(lowest, 2.2);
  // The position is checked before a tick is rendered, so one just under 2.3 still moves on by a
  // whole tick before the jump comes.
  EXPECT_LE(highest, 2.3 + 1.0 / 30 + 0.001);
}

TEST_F(Players, VolumeAndStereoAndMp3) {
  MediaPlayer p;
  ASSERT_TRUE(p.SetFileName(Tone("s.wav", 1.0, 441, 2, 44100)));
  p.SetPlayCount(0);
  p.Play();
  Render(0.05);
  // The level at full volume is the reference. The 0.05 s rendered before it, and after each
  // change of volume, keeps the transition out of the measurement.
  const double full = Level(0.2);
  p.SetVolume(-2000);
  Render(0.05);
  // -2000 leaves a tenth of the level, which is 20 dB down counted in hundredths of a decibel.
  EXPECT_NEAR(Level(0.2) / full, 0.1, 0.005);
  // Volumes are held to the range -10000 to 0, so 500 reads back as 0 and -20000 as -10000.
  p.SetVolume(500);
  EXPECT_EQ(p.Volume(), 0);
  p.SetVolume(-20000);
  EXPECT_EQ(p.Volume(), -10000);
  Render(0.05);
  EXPECT_LT(Level(0.1), 1e-5);

  // A change of file keeps the play count and the volume, and leaves the player stopped.
  const auto mp3 = dir_.path() / "Song.mp3";
  // 882 Hz is twice the first tone, so the pitch shows that the new file is the one heard.
  WriteMp3(mp3, 882, 44100, 1.0);
  p.SetVolume(0);
  ASSERT_TRUE(p.SetFileName(mp3));
  EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
  EXPECT_EQ(p.PlayCount(), 0);
  EXPECT_NEAR(p.Duration(), 1.0, 0.001);
  p.Play();
  Render(0.1);
  EXPECT_NEAR(Pitch(Channel(Render(0.5), 0), kRate), 882, 4);
  EXPECT_NEAR(p.CurrentPosition(), 0.6, 0.002);
  // This takes the total to 1.6 s of a 1.0 s file, so the player is playing only because the count
  // of 0 was kept.
  Render(1.0);
  EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);  // repeats
}

TEST_F(Players, AFileThatCannotBePlayedLeavesThePlayerClosed) {
  std::ofstream(dir_.path() / "bad.wav") << "no wave here";
  std::ofstream(dir_.path() / "bad.mp3") << "no mp3 here either";
  for (const char* name : {"bad.wav", "bad.mp3", "missing.wav"}) {
    SCOPED_TRACE(name);
    MediaPlayer p;
    EXPECT_FALSE(p.SetFileName(dir_.path() / name));
    // The name is kept even though loading failed.
    EXPECT_EQ(p.FileName(), dir_.path() / name);
    // Play and seek on a closed player must change nothing: no exception, no state, no position.
    p.Play();
    p.SetCurrentPosition(1);
    EXPECT_EQ(p.PlayState(), MediaPlayer::kClosed);
    EXPECT_EQ(p.CurrentPosition(), 0.0);
  }
}

TEST(SilentPlayers, KeepTimeByTheClock) {
  qv::test::TempDir dir;
  SaveWave(dir.path() / "a.wav", SineWave(441, 22050, 0.5));
  // SetClock is given the address of this local, so the clock has to be put back before the test
  // returns.
  qv::sys::FakeClock clock;
  qv::sys::SetClock(&clock);
  AudioDevice::UseSilent();
  {
    MediaPlayer p;
    ASSERT_TRUE(p.SetFileName(dir.path() / "a.wav"));
    p.Play();
    clock.Advance(0.2);
    EXPECT_NEAR(p.CurrentPosition(), 0.2, 1e-4);
    p.Stop();
    clock.Advance(1);
    EXPECT_NEAR(p.CurrentPosition(), 0.2, 1e-4);
    p.Play();
    clock.Advance(0.1);
    // 0.3 s have played by now. The seek sets a new base of 0.4, so 0.05 s later the position is
    // 0.45, and 0.06 s after that the 0.5 s file has run out.
    p.SetCurrentPosition(0.4);
    clock.Advance(0.05);
    EXPECT_NEAR(p.CurrentPosition(), 0.45, 1e-4);
    EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
    clock.Advance(0.06);
    EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
    EXPECT_EQ(p.CurrentPosition(), 0.0);

    p.SetPlayCount(0);
    p.Play();
    // 1.3 s is two passes of 0.5 s and 0.3 s of the third.
    clock.Advance(1.3);
    EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
    EXPECT_NEAR(p.CurrentPosition(), 0.3, 1e-4);
  }
  qv::sys::SetClock(nullptr);
  AudioDevice::Reset();
}

TEST(NullDriverPlayers, StreamOnTheDeviceThread) {
  // With ALSOFT_DRIVERS=null the default device plays into nothing in real time.
  qv::test::TempDir dir;
  SaveWave(dir.path() / "a.wav", SineWave(441, 22050, 0.2));
  AudioDevice::Reset();
  ASSERT_EQ(AudioDevice::Current()->kind(), AudioDevice::Kind::kDefault);
  MediaPlayer p;
  p.SetPlayCount(0);
  ASSERT_TRUE(p.SetFileName(dir.path() / "a.wav"));
  p.Play();
  // 300 ms is longer than the 0.2 s file, so a player still playing has started it over.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.PlayState(), MediaPlayer::kPlaying);
  p.Stop();
  AudioDevice::Reset();
}

}  // namespace
