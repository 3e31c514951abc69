// A network car replayed in the game's window on Mesa's software renderer: a state of its pilot
// puts it in front of the player, and the frame shows it where the same frame without it shows
// the road. Both pictures go to the artifacts folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/online/vehicle_state.h"
#include "game/race/frm_main.h"
#include "game/seam_builder.h"
#include "platform/draw/surface.h"
#include "platform/rm/scene.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "support/png_file.h"

namespace {

namespace dv = modDeclareVar;

TEST(ReplayOffscreen, AReplayedCarShowsWhereItsPilotsStatePutsIt) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  qv::snd::AudioDevice::UseSilent();
  dv::AppPath = qv::game::AppPathFor(QV_GAME_DIR);
  dv::VehicleDir[0] = dv::AppPath + "Car\\";
  dv::VehicleDir[1] = dv::AppPath + "Moto\\";
  modRoutine::LoadVehicleSetup();
  qv::game::LoadTrackList(qv::sys::ResolvePath(qv::game::AppFolder(), "TrackCount.trk"));
  modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
  modGetDrv::GetDrivers();
  dv::CurRace = 0;
  dv::NCar = {};
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::ShowStrum = {1, 1, 1};
  dv::TypeEndRace = -1;
  dv::LastOpp = -1;
  dv::LastTraffic = 9;
  dv::ColorCar[0] = 0x00C8281E;
  // On line as pilot 12: racers 1 and 2 replay pilots 1 and 2.
  dv::OnLine = -1;
  dv::NetClientActive = true;
  dv::NumPilot = 12;

  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::frmMain race(platform, qv::seams::BuildRaceSeams(platform, sound));
  platform.Attach(&race);

  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "replay";
  std::map<std::string, qv::draw::Image> shots;
  std::string want;
  platform.BeforeFlip = [&](long) {
    if (want.empty()) return;
    shots[want] = dv::ddsBack->Composite();
    EXPECT_TRUE(qv::test::WritePng(shots[want], out / (want + ".png")));
    want.clear();
  };
  ASSERT_TRUE(race.Form_Load());
  ASSERT_EQ(dv::NetSlots, 2);
  auto tick = [&] {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    race.TimerGame_Timer();
  };
  for (int t = 0; t < 10; ++t) tick();
  ASSERT_FALSE(race.Unloaded());
  ASSERT_EQ(dv::FrRacer[1]->GetParent(), nullptr) << "silent: not in the scene";

  // Pilot 1 stands 40 ahead of the player, on the player's heading.
  qv::game::PilotState s{};
  s.DirX = dv::DirX[0], s.DirY = 0, s.DirZ = dv::DirZ[0];
  s.PosX = dv::PosX[0] + 40 * dv::DirX[0];
  s.PosY = dv::PosY[0];
  s.PosZ = dv::PosZ[0] + 40 * dv::DirZ[0];
  ASSERT_EQ(qv::online::ReadPilotVar(qv::online::EncodePilotVar(1, s)).outcome, qv::online::VarOutcome::kStored);
  want = "net_car_shown";
  tick();
  ASSERT_EQ(dv::FrRacer[1]->GetParent(), dv::frScene);
  // The same frame without it.
  dv::frScene->DeleteChild(dv::FrRacer[1]);
  want = "net_car_hidden";
  tick();
  ASSERT_FALSE(race.Unloaded());
  ASSERT_TRUE(shots.count("net_car_shown") && shots.count("net_car_hidden"));
  const auto& a = shots["net_car_shown"];
  const auto& b = shots["net_car_hidden"];
  ASSERT_EQ(a.width, b.width);
  // The car projects onto the middle of the picture: there the two frames differ.
  int differ = 0;
  for (int y = a.height / 3; y < 2 * a.height / 3; ++y)
    for (int x = a.width / 3; x < 2 * a.width / 3; ++x)
      differ += a.pixels[size_t(y * a.width + x)] != b.pixels[size_t(y * a.width + x)] ? 1 : 0;
  EXPECT_GT(differ, 500);
  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
}

}  // namespace
