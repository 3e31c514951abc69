// The police chase on the default game folder, drawn on Mesa's software renderer with no X
// server: six police cars chasing up the start straight with their sirens on and the
// helicopter chasing above the road. The picture goes to the artifacts folder, and each police
// car's livery or light bar, and the helicopter's body, are looked for where its frame is on the
// screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/race/frm_main.h"
#include "game/seam_builder.h"
#include "game/traffic/opp_traffic.h"
#include "platform/draw/surface.h"
#include "platform/rm/device.h"
#include "platform/rm/scene.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"
#include "support/offscreen_race.h"
#include "support/pixel_colours.h"
#include "support/png_file.h"

namespace {

namespace dv = modDeclareVar;
namespace ot = modOppTraffic;

using qv::test::PixelsNear;

bool HasFace(const ot::MeshPtr& mb, uint32_t colour) {
  for (int f = 0; f < mb->GetFaceCount(); ++f)
    if (mb->GetFace(f).GetColor() == colour) return true;
  return false;
}

constexpr uint32_t kPoliceBlue = 0xFF1A2A6Cu;  // the Italian car's and the helicopter's livery
constexpr uint32_t kSirenRed = 0xFFF01E1Eu;    // the USA car's light bar, beside a blue one
constexpr uint32_t kSirenBlue = 0xFF1E50FAu;

TEST(PoliceOffscreen, PoliceCarsChaseWithTheHelicopterAboveTheRoad) {
  qv::test::PrepareOffscreenRace();
  dv::CurRace = 0;
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::ShowStrum = {1, 1, 1};
  dv::TypeEndRace = -1;
  dv::NCar = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  dv::Police = {.Active = -1, .Power = 3, .Qta = 6, .TypePolice = 2, .MaxBlocks = 99, .Helicopter = -1};
  dv::LastOpp = 9;
  dv::LastTraffic = 9;
  dv::PowerOpp = 3;
  qv::sys::SetRandomSource([state = 777u]() mutable {
    state = state * 1140671485u + 12820163u;
    return static_cast<float>((state >> 8) & 0xFFFFFFu) / 16777216.0f;
  });
  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::frmMain race(platform, qv::seams::BuildRaceSeams(platform, sound));
  platform.Attach(&race);

  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "police";
  qv::draw::Image shot;
  bool want = false;
  platform.BeforeFlip = [&](long) {
    if (!want) return;
    shot = dv::ddsBack->Composite();
    EXPECT_TRUE(qv::test::WritePng(shot, out / "police_chase.png"));
    want = false;
  };

  ASSERT_TRUE(race.Form_Load());
  ASSERT_TRUE(race.TimerGame.Enabled);
  ASSERT_EQ(ot::OppTrafFlags[9].IsCopter, -1);
  for (int s = 3; s <= 9; ++s) ASSERT_TRUE(ot::MbOppTraf[size_t(s)] && ot::FrOppTraf[size_t(s)]->Visuals().size() == 1) << s;
  // The start lights, then the police close behind the player and chasing, the helicopter just
  // behind him, so that it chases too.
  clock.Advance(race.TimerGame.Interval / 1000.0);
  race.TimerGame_Timer();
  for (int s = 3; s <= 8; ++s) {
    ot::OppTrafPos[size_t(s)] = static_cast<float>(20 + 14 * (s - 3));
    ot::OppTrafSpeed[size_t(s)] = 0.5f;
    ot::OppTrafFlags[size_t(s)].Chasing = -1;
  }
  ot::OppTrafPos[9] = 2;
  for (int t = 1; t <= 25 && !race.Unloaded(); ++t) {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    race.TimerGame_Timer();
  }
  ASSERT_FALSE(race.Unloaded());
  EXPECT_EQ(ot::OppTrafVars.CopterState, 1) << "the helicopter chases";

  // From above and behind the player, down the start straight.
  const qv::race::Pose home = platform.CameraPose();
  qv::race::Pose pose;
  pose.Pos = {-110, 130, -90};
  const qv::game::Vector3 at{100, 5, 0};
  const double dx = at.X - pose.Pos.X, dy = at.Y - pose.Pos.Y, dz = at.Z - pose.Pos.Z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
  pose.Front = {float(dx / l), float(dy / l), float(dz / l)};
  platform.PlaceBackground(600.0f - static_cast<float>(dv::FarView) / 2.0f);
  platform.SetCameraPose(pose);
  want = true;
  platform.SetBackClip(static_cast<float>(dv::DistView));
  platform.RenderFrame(0);
  platform.Flip();
  platform.SetBackClip(35);
  ASSERT_GT(shot.width, 0);

  int seen = 0;
  for (int s = 3; s <= 8; ++s) {
    const auto& fr = ot::FrOppTraf[size_t(s)];
    EXPECT_EQ(ot::OppTrafFlags[size_t(s)].Chasing, -1) << s;
    const auto c = dv::dxViewport->Transform(fr->GetPosition(dv::frScene.get()));
    if (c.z <= 0 || c.x < 0 || c.y < 0 || c.x >= shot.width || c.y >= shot.height) continue;
    ++seen;
    const auto nose = dv::dxViewport->Transform(fr->Transform({0, 0, 20}));
    const int reach = std::max(12, int(std::hypot(nose.x - c.x, nose.y - c.y)));
    // The light bar on the roof: blue on both cars, and red beside it on the USA car.
    const auto roof = dv::dxViewport->Transform(fr->Transform({0, 8, 0}));
    EXPECT_GT(PixelsNear(shot, roof.x, roof.y, reach, kSirenBlue), 0) << "police car " << s << "'s light bar";
    if (!HasFace(ot::MbOppTraf[size_t(s)], kPoliceBlue)) {
      EXPECT_GT(PixelsNear(shot, roof.x, roof.y, reach, kSirenRed), 0) << "police car " << s << "'s red light";
    }
  }
  EXPECT_GE(seen, 4);
  // The helicopter: its body where its frame is, above the road point under it.
  const auto& heli = ot::FrOppTraf[9];
  const auto w = heli->GetPosition(dv::frScene.get());
  const long k = std::lround(ot::OppTrafPos[9]);
  EXPECT_NEAR(w.y, dv::TrackPath[1][size_t(k)] + 20, 1e-3);
  const auto c = dv::dxViewport->Transform(w);
  const auto road = dv::dxViewport->Transform({dv::TrackPath[0][size_t(k)], dv::TrackPath[1][size_t(k)] - 5, dv::TrackPath[2][size_t(k)]});
  ASSERT_TRUE(c.z > 0 && c.x >= 0 && c.y >= 0 && c.x < shot.width && c.y < shot.height);
  EXPECT_LT(c.y, road.y) << "drawn above the road";
  const auto nose = dv::dxViewport->Transform(heli->Transform({0, 0, 8}));
  const int reach = std::max(12, int(std::hypot(nose.x - c.x, nose.y - c.y)));
  EXPECT_GT(PixelsNear(shot, c.x, c.y, reach, kPoliceBlue), 0) << "the helicopter's body";

  platform.SetCameraPose(home);
  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
  qv::sys::SetRandomSource({});
  dv::Police = {};
}

}  // namespace
