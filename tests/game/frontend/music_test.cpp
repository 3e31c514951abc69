/*
 * Checks how the start window's sound object picks, starts, stops and resumes its tracks, driven
 * by ChangeMusic and by the sound check boxes. The settings MusicOn, OnlyMusic and Sound3DOn are
 * globals that hold -1 for on and 0 for off, so SetUp gives the two music settings a known value
 * before each test. Time moves only when a test advances the fake clock.
 */
#include "game/frontend/music.h"

#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace v = modDeclareVar;
using qv::game::SetUpSound;
using qv::snd::AudioDevice;
using qv::snd::MediaPlayer;

// The players keep time by a fake clock on the silent device, so positions are exact.
class Music : public ::testing::Test {
 protected:
  // The clock and the silent device are installed before SetUpSound is built, so its players never
  // start on the real ones. The files are written first as well, since the tests expect to find
  // them by name.
  void SetUp() override {
    qv::sys::SetClock(&clock_);
    AudioDevice::UseSilent();
    v::AppPath = qv::game::AppPathFor(dir_.path());
    const auto music = dir_.path() / "Music";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(dir_.path() / "Car");
    // The numbered tracks last 10 seconds, a length the repeat test below counts on.
    for (const char* n : {"Main.wav", "Music1.wav", "Music2.wav", "Music3.wav"})
      qv::snd::SaveWave(music / n, qv::test::SineWave(441, 11025, 10));
    qv::test::WriteMp3(music / "Torlesk Brannock.mp3", 441, 22050, 4);
    qv::snd::SaveWave(dir_.path() / "Car" / "turbo.wav", qv::test::SineWave(441, 11025, 3));
    qv::test::WriteMp3(dir_.path() / "Car" / "SirenaPI.mp3", 600, 22050, 1);
    v::MusicOn = -1;
    v::OnlyMusic = -1;
    sound_ = std::make_unique<SetUpSound>();
  }
  // The players go first, while their device and clock are still in place. The clock pointer is
  // then cleared because clock_ dies with the fixture.
  void TearDown() override {
    sound_.reset();
    AudioDevice::Reset();
    qv::sys::SetClock(nullptr);
  }
  std::string Track() const { return sound_->MediaPlayer1.FileName().filename().string(); }

  qv::test::TempDir dir_;
  qv::sys::FakeClock clock_;
  std::unique_ptr<SetUpSound> sound_;
};

TEST_F(Music, StartUpPreparesThePlayers) {
  // Starts from off, so that the -1 below can only come from PrepareMediaPlayers.
  v::OnlyMusic = 0;
  sound_->PrepareMediaPlayers();
  EXPECT_EQ(v::OnlyMusic, -1);
  EXPECT_EQ(Track(), "Torlesk Brannock.mp3");
  EXPECT_EQ(sound_->MediaPlayer1.PlayCount(), 0);
  EXPECT_EQ(sound_->MediaPlayer1.Volume(), -1000);
  EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kPlaying);
  // The folder's own letter case is found ("Car" for "\car\").
  EXPECT_EQ(sound_->MediaPlayer2.FileName(), dir_.path() / "Car" / "turbo.wav");
  EXPECT_EQ(sound_->MediaPlayer2.PlayState(), MediaPlayer::kStopped);
  EXPECT_EQ(sound_->MediaPlayer2.Volume(), -1600);
  EXPECT_EQ(sound_->MediaPlayer2.PlayCount(), 1);
  for (auto& p : sound_->wmPoliceEff) {
    EXPECT_EQ(p.FileName(), dir_.path() / "Car" / "SirenaPI.mp3");
    EXPECT_EQ(p.PlayState(), MediaPlayer::kStopped);
    EXPECT_EQ(p.Volume(), -9640);
    EXPECT_EQ(p.PlayCount(), 0);
  }
}

TEST_F(Music, OnlyMusicPlaysTheOneTrackWhateverTheNumber) {
  // 7 and -1 match no numbered track, yet the single track plays for them too.
  for (qv::Int n : {0, 1, 2, 3, 7, -1}) {
    sound_->ChangeMusic(n);
    EXPECT_EQ(Track(), "Torlesk Brannock.mp3") << n;
    EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kPlaying);
  }
}

TEST_F(Music, OnlyMusicSwitchedOffBringsTheNumberedTracks) {
  sound_->ChangeMusic(0);
  clock_.Advance(2);
  // The first argument picks the check box (0 music, 1 3D sound, 2 only music), the second is its
  // new state. Main.wav must load from this call alone, and start at 0 although the earlier track
  // had played for 2 seconds.
  sound_->chkSound_MouseUp(2, 0);
  EXPECT_EQ(v::OnlyMusic, 0);
  EXPECT_EQ(Track(), "Main.wav");
  EXPECT_EQ(sound_->MediaPlayer1.CurrentPosition(), 0.0);
  EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kPlaying);
  const char* names[] = {"Main.wav", "Music1.wav", "Music2.wav", "Music3.wav"};
  for (qv::Int n = 1; n <= 3; ++n) {
    sound_->ChangeMusic(n);
    EXPECT_EQ(Track(), names[n]);
  }
  // Another number names no file: the player stays closed.
  sound_->ChangeMusic(4);
  EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kClosed);
}

TEST_F(Music, BackgroundMusicOffLoadsButWaitsAtTheStart) {
  v::OnlyMusic = 0;
  sound_->chkSound_MouseUp(0, 0);
  EXPECT_EQ(v::MusicOn, 0);
  sound_->ChangeMusic(1);
  EXPECT_EQ(Track(), "Music1.wav");
  // A second passes so that a player wrongly left running would show a position of 1 instead of 0.
  clock_.Advance(1);
  EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kStopped);
  EXPECT_EQ(sound_->MediaPlayer1.CurrentPosition(), 0.0);
  sound_->chkSound_MouseUp(0, 1);
  EXPECT_EQ(v::MusicOn, -1);
  clock_.Advance(0.5);
  EXPECT_NEAR(sound_->MediaPlayer1.CurrentPosition(), 0.5, 1e-3);
}

TEST_F(Music, BackgroundMusicOffAndOnResumesWhereItStopped) {
  v::OnlyMusic = 0;
  sound_->ChangeMusic(0);
  clock_.Advance(3);
  sound_->chkSound_MouseUp(0, 0);
  // These 5 seconds must not count: the position stays at 3, and one more second after switching
  // on gives 4.
  clock_.Advance(5);
  EXPECT_NEAR(sound_->MediaPlayer1.CurrentPosition(), 3, 1e-3);
  sound_->chkSound_MouseUp(0, 1);
  clock_.Advance(1);
  EXPECT_NEAR(sound_->MediaPlayer1.CurrentPosition(), 4, 1e-3);
  // The menu music repeats without end.
  sound_->MediaPlayer1.SetPlayCount(0);
  // Choosing the track again starts it from 0, so 25 seconds on a 10-second file are two full
  // rounds and 5 seconds.
  sound_->ChangeMusic(0);
  clock_.Advance(25);
  EXPECT_EQ(sound_->MediaPlayer1.PlayState(), MediaPlayer::kPlaying);
  EXPECT_NEAR(sound_->MediaPlayer1.CurrentPosition(), 5, 1e-3);
}

TEST_F(Music, TheSound3DSwitchSetsTheSetting) {
  sound_->chkSound_MouseUp(1, 0);
  EXPECT_EQ(v::Sound3DOn, 0);
  sound_->chkSound_MouseUp(1, 1);
  EXPECT_EQ(v::Sound3DOn, -1);
}

}  // namespace
