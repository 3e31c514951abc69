#include "platform/sound/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/sound/wav.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::snd;

// SDL's disk audio driver plays the part of the microphone: it captures the bytes of a file.
class DiskCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3000; ++i) input_.push_back(static_cast<uint8_t>((i * 37 + i / 100) & 0xFF));
    std::ofstream(dir_.path() / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(input_.data()), static_cast<std::streamsize>(input_.size()));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir_.path() / "in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (dir_.path() / "out.raw").c_str(), 1);
  }
  void TearDown() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  qv::test::TempDir dir_;
  std::vector<uint8_t> input_;
};

TEST_F(DiskCapture, RecordsIntoAWaveFileExactly) {
  Recorder r;
  ASSERT_TRUE(r.Start());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (r.CapturedBytes() < input_.size() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto path = dir_.path() / "with blanks" / "take one.wav";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(r.StopAndSave(path));
  EXPECT_FALSE(r.recording());

  const Wave w = LoadWave(path);
  EXPECT_EQ(w.format.formatTag, kWaveFormatPcm);
  EXPECT_EQ(w.channels(), 1);
  EXPECT_EQ(w.rate(), kRecordRate);
  EXPECT_EQ(w.bits(), 8);
  ASSERT_GE(w.data.size(), input_.size());
  EXPECT_TRUE(std::equal(input_.begin(), input_.end(), w.data.begin()));
  // Past the end of the input the device hears silence.
  for (size_t i = input_.size(); i < w.data.size(); ++i) ASSERT_EQ(w.data[i], 0x80) << i;
  // The header is the canonical 44 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 44 + w.data.size());
}

TEST_F(DiskCapture, AStopWithoutAStartWritesNothing) {
  Recorder r;
  EXPECT_FALSE(r.StopAndSave(dir_.path() / "x.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.wav"));
  // A second start drops the first recording; a save into a missing folder fails quietly.
  ASSERT_TRUE(r.Start());
  ASSERT_TRUE(r.Start());
  EXPECT_FALSE(r.StopAndSave(dir_.path() / "no such folder" / "x.wav"));
  r.CloseAll();
}

}  // namespace
