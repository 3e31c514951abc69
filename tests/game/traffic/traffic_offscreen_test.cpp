// A crowded race (ten opponents, ten traffic vehicles) on the default game folder, drawn on
// Mesa's software renderer with no X server: the grid before the start and the field racing
// along the road, seen from above and from behind. The pictures go to the artifacts folder, and
// each opponent's paint and marker arrow are looked for where its frame is on the screen.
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
#include "game/race/mesh_resources.h"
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

// The paint the slot's body was given: the colour of its first face that is none of the
// generated body's fixed colours.
uint32_t PaintOf(int slot, const std::vector<uint32_t>& palette) {
  auto& mb = *ot::MbOppTraf[size_t(slot)];
  for (int f = 0; f < mb.GetFaceCount(); ++f) {
    const uint32_t c = mb.GetFace(f).GetColor() & 0xFFFFFFu;
    if (std::find(palette.begin(), palette.end(), c) != palette.end()) return c;
  }

  return 0;
}

TEST(TrafficOffscreen, TheCrowdedGridAndTheFieldRacingAreDrawnWhereTheirFramesAre) {
  qv::test::PrepareOffscreenRace();
  dv::CurRace = 0;
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::ShowStrum = {1, 1, 1};
  dv::TypeEndRace = -1;
  dv::LastOpp = 9;
  dv::LastTraffic = 19;
  dv::PowerOpp = 5;
  // The opponents' own vehicles: cars, and two motorbikes with their riders.
  dv::NCar = {0, 1, 2, 3, 52, 5, 6, 7, 50, 8};
  // Saturated paints of distinct hues, none near the marker's yellow, the grass or the sky (and
  // no pure red, which the brake-light faces' recolouring would turn white).
  const std::vector<uint32_t> palette = {0xE00000, 0x0000FF, 0xFF00FF, 0x8000FF, 0xFF0080, 0xC00040, 0x4000C0, 0xFF0040};
  for (size_t c = 0; c < 24; ++c) dv::ColorCar[c] = static_cast<qv::Long>(palette[c % palette.size()]);
  qv::sys::SetRandomSource([state = 12345u]() mutable {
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

  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "traffic";
  std::map<std::string, qv::draw::Image> shots;
  std::string want;
  platform.BeforeFlip = [&](long) {
    if (want.empty()) return;
    shots[want] = dv::ddsBack->Composite();
    EXPECT_TRUE(qv::test::WritePng(shots[want], out / (want + ".png")));
    want.clear();
  };
  // One frame from a chosen camera, between ticks (the next tick poses the camera again).
  qv::race::Pose home;
  auto shoot = [&](const std::string& name, qv::race::Pose pose) {
    // The ground lies where the driving step lays it, under the player's camera.
    platform.SetCameraPose(home);
    platform.PlaceBackground(600.0f - static_cast<float>(dv::FarView) / 2.0f);
    platform.SetCameraPose(pose);
    want = name;
    // As the tick renders: the view reaches far, the picks between ticks only 35.
    platform.SetBackClip(static_cast<float>(dv::DistView));
    platform.RenderFrame(0);
    platform.Flip();
    platform.SetBackClip(35);
    return shots.at(name);
  };
  auto looking = [](qv::game::Vector3 from, qv::game::Vector3 at) {
    qv::race::Pose p;
    p.Pos = from;
    const double dx = at.X - from.X, dy = at.Y - from.Y, dz = at.Z - from.Z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
    p.Front = {float(dx / l), float(dy / l), float(dz / l)};
    return p;
  };
  // Each opponent's paint and arrow within reach of its frame's place on the screen.
  auto checkOpponents = [&](const qv::draw::Image& im, const std::string& name) {
    int seen = 0;
    for (int i = 0; i <= 9; ++i) {
      const auto w = ot::FrOppTraf[size_t(i)]->GetPosition(dv::frScene.get());
      const auto s = dv::dxViewport->Transform(w);
      if (s.z <= 0 || s.x < 0 || s.y < 0 || s.x >= im.width || s.y >= im.height) continue;
      ++seen;
      // The arrow stands above the body, toward its back (merged before the body's scale).
      const auto top = dv::dxViewport->Transform(ot::FrOppTraf[size_t(i)]->Transform({0, 10, -16}));
      // How far a body reaches on the screen: its half length seen there.
      const auto nose = dv::dxViewport->Transform(ot::FrOppTraf[size_t(i)]->Transform({0, 0, 20}));
      const int reach = std::max(12, int(std::hypot(nose.x - s.x, nose.y - s.y)));
      const uint32_t paint = PaintOf(i, palette);
      EXPECT_NE(paint, 0u) << name << ": opponent " << i << " is painted";
      // A motorbike's paint is a sliver under its rider; its arrow is looked for all the same.
      if (dv::Vehicles[size_t(dv::NCar[size_t(i)])].Kind == 0) {
        EXPECT_GT(PixelsNear(im, s.x, s.y, reach, paint), 0) << name << ": opponent " << i << "'s paint";
      }
      if (top.x >= 0 && top.y >= 0 && top.x < im.width && top.y < im.height) {
        EXPECT_GT(PixelsNear(im, top.x, top.y, reach / 2, 0xFFC814), 0) << name << ": opponent " << i << "'s arrow";
      }
    }
    return seen;
  };

  ASSERT_TRUE(race.Form_Load());
  ASSERT_TRUE(race.TimerGame.Enabled);
  for (int i = 0; i <= 19; ++i)
    ASSERT_TRUE(ot::MbOppTraf[size_t(i)] && ot::FrOppTraf[size_t(i)]->Visuals().size() == 1) << i;

  home = platform.CameraPose();
  // The grid from above and behind the player, looking down the start straight.
  const auto grid = shoot("crowded_grid", looking({-70, 110, 0}, {110, 0, 0}));
  EXPECT_EQ(checkOpponents(grid, "grid"), 10) << "the whole field stands in view";
  shoot("crowded_grid_cockpit_height", looking({-40, 12, 0}, {100, 5, 0}));

  // The race runs; the player stays on the grid.
  for (int t = 1; t <= 400 && !race.Unloaded(); ++t) {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    race.TimerGame_Timer();
  }
  ASSERT_FALSE(race.Unloaded());
  home = platform.CameraPose();
  // The field from behind and above its middle opponent, along the path there.
  const int mid = 5;
  const long k = std::lround(ot::OppTrafPos[mid]);
  const qv::game::Vector3 at{dv::TrackPath[0][size_t(k)], dv::TrackPath[1][size_t(k)], dv::TrackPath[2][size_t(k)]};
  const qv::game::Vector3 dir{dv::TrackPath[3][size_t(k)], 0, dv::TrackPath[5][size_t(k)]};
  const auto racing = shoot("field_racing", looking({at.X - 260 * dir.X, at.Y + 160, at.Z - 260 * dir.Z}, at));
  EXPECT_GE(checkOpponents(racing, "racing"), 2);
  // Every vehicle stands on the road: its frame at the path's height, as the path runs at a
  // frame's height above the surface.
  for (int i = 0; i <= 19; ++i) {
    const long kk = std::lround(ot::OppTrafPos[size_t(i)]);
    EXPECT_NEAR(ot::FrOppTraf[size_t(i)]->GetPosition(dv::frScene.get()).y, dv::TrackPath[1][size_t(kk)], 1e-3) << i;
  }

  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
  qv::sys::SetRandomSource({});
}

}  // namespace
