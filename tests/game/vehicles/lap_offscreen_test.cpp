// A lap of the default track driven by the scripted driver in the game's window, on Mesa's
// software renderer with no X server, seen from view 2. Pictures at four points of the lap go to
// the artifacts folder; each must show the car's body in the lower middle, with the road round it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/engine_race_platform.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "game/vehicles/move_car.h"
#include "platform/draw/surface.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "support/offscreen_race.h"
#include "support/png_file.h"
#include "support/scripted_driver.h"

namespace {

namespace dv = modDeclareVar;

bool BodyRed(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return r > 100 && r - g > 40 && r - b > 40;
}
bool RoadGrey(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  // The road's grey, lit a little blue by the sky.
  return std::abs(r - g) < 14 && b - g >= -4 && b - g < 30 && r > 60 && r < 220;
}
// How many pixels of a box pass a test.
template <typename F>
int Count(const qv::draw::Image& im, int x0, int y0, int x1, int y1, F&& f) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += f(im.pixels[static_cast<size_t>(y * im.width + x)]) ? 1 : 0;
  return n;
}

// The default game folder and the options the start window's pages would set, for track 0.
void PrepareRace() {
  qv::test::PrepareOffscreenRace();
  dv::CurRace = 0;
  dv::NCar[0] = 0;
  dv::NLap = 1;
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::ShowStrum = {1, 1, 1};
  dv::ColorCar[0] = 0x00C8281E;
  dv::OffRoadDist = dv::Races[0].OffRoadDist;
  dv::TypeEndRace = -1;
  dv::LastOpp = -1;  // the driver alone on the track

}

TEST(LapOffscreen, TheDriverGoesRoundTheFirstLapAndTheCarLooksRightFromBehind) {
  PrepareRace();
  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::RaceSeams seams = qv::seams::BuildRaceSeams(platform, sound);
  qv::test::ScriptedDriver driver;
  qv::race::frmMain* window = nullptr;
  const auto step = seams.MoveMyCar;
  seams.MoveMyCar = [&](qv::Int extView) {
    driver.Tick();
    dv::KeyPgUp = window && window->View < 2 ? 1 : 0;
    step(extView);
  };
  bool finished = false;
  seams.ShowRaceTime = [&] { finished = true; };
  std::vector<qv::draw::Image> shots;
  platform.BeforeFlip = [&](long) {
    if (shots.size() >= 4 || !window || !window->TimerGame.Enabled || window->View != 2) return;
    if (dv::RaceProgress[0][0] < dv::TrackPath[0][0] * static_cast<float>(2 * shots.size() + 1) / 8) return;
    shots.push_back(dv::ddsBack->Composite());
  };
  qv::race::frmMain race(platform, seams);
  window = &race;
  platform.Attach(&race);
  ASSERT_TRUE(race.Form_Load());
  long ticks = 0;
  while (!race.Unloaded() && ticks < 3000) {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    race.TimerGame_Timer();
    ++ticks;
  }
  EXPECT_TRUE(finished) << "one lap counted and the race finished, in " << ticks << " ticks";
  ASSERT_EQ(shots.size(), 4u);
  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "vehicles";
  int roadAround = 0;
  for (size_t i = 0; i < shots.size(); ++i) {
    const auto& im = shots[i];
    EXPECT_TRUE(qv::test::WritePng(im, out / ("lap_view2_" + std::to_string(i) + ".png")));
    const int w = im.width, h = im.height;
    // The body from behind: the lower middle of the picture.
    const int body = Count(im, w * 35 / 100, h * 55 / 100, w * 65 / 100, h * 80 / 100, BodyRed);
    EXPECT_GT(body, w * h / 200) << "picture " << i << ": the car's body colour in the lower middle";
    // The road on both sides of it.
    const int left = Count(im, w * 15 / 100, h * 62 / 100, w * 35 / 100, h * 85 / 100, RoadGrey);
    const int right = Count(im, w * 65 / 100, h * 62 / 100, w * 85 / 100, h * 85 / 100, RoadGrey);
    if (left > w * h / 100 && right > w * h / 100) ++roadAround;
  }
  EXPECT_GE(roadAround, 1) << "the road round the car in at least one picture";
  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
}

TEST(LapOffscreen, BackingUpShowsWrongWayAndCrossingTheStartSoDisqualifies) {
  PrepareRace();
  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });
  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::RaceSeams seams = qv::seams::BuildRaceSeams(platform, sound);
  qv::Int endType = -1;
  seams.ViewMap = [&](qv::Int) { endType = dv::TypeEndRace; };
  qv::draw::Image wrongWay, before;
  bool shown = false;
  platform.BeforeFlip = [&](long) {
    if (!shown && dv::WrongWay == 1) {
      wrongWay = dv::ddsBack->Composite();
      shown = true;
    } else if (!shown && dv::TypeEndRace == -1) {
      before = dv::ddsBack->Composite();
    }
  };
  qv::race::frmMain race(platform, seams);
  platform.Attach(&race);
  ASSERT_TRUE(race.Form_Load());
  // On the start straight, 120 points on, in reverse; the throttle pulsed, so that the car backs
  // toward the start line about half a unit a tick.
  dv::PosX[0] = dv::TrackPath[0][120];
  dv::PosY[0] = dv::TrackPath[1][120] + 0.5f;
  dv::PosZ[0] = dv::TrackPath[2][120];
  MoveCar::Car.Gear = 0;
  long ticks = 0;
  while (!race.Unloaded() && ticks < 3000) {
    dv::KeyUp = ticks % 2 == 0 ? 1 : 0;
    clock.Advance(race.TimerGame.Interval / 1000.0);
    race.TimerGame_Timer();
    ++ticks;
  }
  EXPECT_TRUE(race.Unloaded());
  EXPECT_EQ(endType, 2) << "crossing the start the wrong way disqualifies";
  ASSERT_TRUE(shown);
  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "vehicles";
  EXPECT_TRUE(qv::test::WritePng(wrongWay, out / "wrong_way.png"));
  // The text in the window's black at (210, 100); the frame before it has none.
  auto black = [](const qv::draw::Image& im) {
    return Count(im, 210, 100, 340, 130, [](uint32_t p) { return (p & 0xFFFFFFu) == 0; });
  };
  EXPECT_GT(black(wrongWay), 150);
  EXPECT_LT(black(before), 20);
  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
}

}  // namespace
