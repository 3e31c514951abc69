/*
 * Checks a recording from start to saved file by letting SDL's disk audio driver play the
 * microphone, so that known bytes can be found again in the wave.
 */
#include "game/sound/mod_mci.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sound/wav.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WaveRecording, RecordsFromTheInputDeviceIntoTheNamedFile) {
  qv::test::TempDir dir;
  modDeclareVar::AppPath = qv::game::AppPathFor(dir.path());
  std::vector<uint8_t> input(1500);
  // The pattern repeats after 256 bytes, so lost or shifted samples would show in the comparison.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
  std::ofstream(dir.path() / "in.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir.path() / "in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (dir.path() / "out.raw").c_str(), 1);

  // A stop without a start saves nothing and says nothing.
  modMCI::StopRecord(modDeclareVar::AppPath + "never.wav");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.wav"));

  modMCI::StartRecord();
  // 400 ms at 11025 one-byte samples a second is about 4410 bytes, enough time for the 1500 of the
  // input.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  modMCI::StopRecord(modDeclareVar::AppPath + "my take.wav");
  const qv::snd::Wave w = qv::snd::LoadWave(dir.path() / "my take.wav");
  EXPECT_EQ(w.rate(), 11025);
  EXPECT_EQ(w.bits(), 8);
  EXPECT_EQ(w.channels(), 1);
  // The recording may run on past the input, so just its beginning is compared.
  ASSERT_GE(w.data.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), w.data.begin()));

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILEIN");
  unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
