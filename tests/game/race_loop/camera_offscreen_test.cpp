// A camera-mode race on the default game folder in the game's window, on Mesa's software
// renderer with no X server: the spectator camera follows the leading computer-driven racer
// from the track's cameras. After each change of camera the followed racer's paint is looked for
// where its frame is on the screen, and the panel's texts on the panel's colour. Pictures go to
// the artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/race/camera_file.h"
#include "game/race/frm_main.h"
#include "game/race/move_camera.h"
#include "game/seam_builder.h"
#include "game/traffic/opp_traffic.h"
#include "platform/draw/surface.h"
#include "platform/rm/device.h"
#include "platform/rm/scene.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/numeric.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"
#include "support/offscreen_race.h"
#include "support/png_file.h"

namespace {

namespace dv = modDeclareVar;
namespace ot = modOppTraffic;

// Whether a drawn pixel shows a paint: the same hue under the scene's light, which adds white
// and darkens, so the grey part is taken off before the hues are compared.
bool ShowsColour(uint32_t pixel, uint32_t colour) {
  auto chroma = [](uint32_t c, double v[3]) {
    v[0] = (c >> 16) & 0xFF, v[1] = (c >> 8) & 0xFF, v[2] = c & 0xFF;
    const double m = std::min({v[0], v[1], v[2]});
    for (int k = 0; k < 3; ++k) v[k] -= m;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  };
  double p[3], c[3];
  const double pn = chroma(pixel, p), cn = chroma(colour, c);
  if (pn < 30 || cn == 0) return false;
  return (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (pn * cn) > 0.97;
}

int PixelsNear(const qv::draw::Image& im, double x, double y, int radius, uint32_t colour) {
  int n = 0;
  for (int py = int(y) - radius; py <= int(y) + radius; ++py)
    for (int px = int(x) - radius; px <= int(x) + radius; ++px)
      if (px >= 0 && py >= 0 && px < im.width && py < im.height && ShowsColour(im.pixels[size_t(py * im.width + px)], colour)) ++n;
  return n;
}

uint32_t At(const qv::draw::Image& im, int x, int y) { return im.pixels[size_t(y * im.width + x)] & 0xFFFFFFu; }

// Pixels of the rectangle that differ from the panel's colour.
int Marks(const qv::draw::Image& im, int x, int y, int w, int h, uint32_t back) {
  int n = 0;
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + w; ++px) n += At(im, px, py) != back ? 1 : 0;
  return n;
}

TEST(CameraOffscreen, TheCameraFollowsARacerFromCameraToCameraWithItsPanel) {
  qv::test::PrepareOffscreenRace();
  dv::CurRace = 0;
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::TypeEndRace = -1;
  dv::CameraMode = -1;
  dv::LastOpp = 3;
  dv::LastTraffic = 9;
  dv::PowerOpp = 6;
  dv::NCar = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Saturated paints of distinct hues, none near the marker's yellow, the grass or the sky.
  const std::vector<uint32_t> palette = {0xE00000, 0x0000FF, 0xFF00FF, 0x8000FF};
  for (size_t c = 0; c < 24; ++c) dv::ColorCar[c] = static_cast<qv::Long>(palette[c % palette.size()]);
  qv::sys::SetRandomSource([state = 777u]() mutable {
    state = state * 1140671485u + 12820163u;
    return static_cast<float>((state >> 8) & 0xFFFFFFu) / 16777216.0f;
  });
  qv::SetDecimalSeparator('.');
  qv::SetThousandsSeparator(',');
  MoveCamera::ForgetTvCamera();

  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::frmMain race(platform, qv::seams::BuildRaceSeams(platform, sound));
  platform.Attach(&race);

  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "camera";
  qv::draw::Image frame;
  bool keep = false;
  platform.BeforeFlip = [&](long) {
    if (!keep) return;
    frame = dv::ddsBack->Composite();
    keep = false;
  };

  ASSERT_TRUE(race.Form_Load());
  ASSERT_TRUE(race.TimerGame.Enabled);
  ASSERT_GE(MoveCamera::CamTable[0].CamCount, 4);
  for (int i = 0; i <= 3; ++i) ASSERT_TRUE(ot::FrOppTraf[size_t(i)]) << i;

  // The paint of the racer followed (racer 1: the first opponent).
  uint32_t paint = 0;
  {
    auto& mb = *ot::MbOppTraf[0];
    for (int f = 0; f < mb.GetFaceCount() && !paint; ++f) {
      const uint32_t c = mb.GetFace(f).GetColor() & 0xFFFFFFu;
      if (std::find(palette.begin(), palette.end(), c) != palette.end()) paint = c;
    }
  }
  ASSERT_NE(paint, 0u);

  int switches = 0, seen = 0;
  qv::Int shown = MoveCamera::State().Current;
  for (int t = 1; t <= 1500 && !race.Unloaded() && switches < 3; ++t) {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    const qv::Int before = MoveCamera::State().Current;
    keep = before != shown;  // the first frame from a new camera
    race.TimerGame_Timer();
    if (before == shown) continue;
    shown = before;
    ++switches;
    const std::string name = "switch_" + std::to_string(switches) + "_camera_" + std::to_string(before);
    EXPECT_TRUE(qv::test::WritePng(frame, out / (name + ".png")));
    // The racer where its frame is on the screen, in its paint.
    const auto w = ot::FrOppTraf[0]->GetPosition(dv::frScene.get());
    const auto s = dv::dxViewport->Transform(w);
    const auto nose = dv::dxViewport->Transform(ot::FrOppTraf[0]->Transform({0, 0, 20}));
    const int reach = std::max(12, int(std::hypot(nose.x - s.x, nose.y - s.y)));
    ASSERT_GT(s.z, 0) << name << ": the racer is in front of the camera";
    ASSERT_TRUE(s.x >= 0 && s.y >= 0 && s.x < frame.width && s.y < frame.height) << name << ": the racer is on the screen";
    EXPECT_GT(PixelsNear(frame, s.x, s.y, reach, paint), 0) << name << ": the racer's paint";
    ++seen;
    // The panel on its colour (black unless clicked), the four texts in white at their places.
    const uint32_t back = 0x000000;
    EXPECT_EQ(At(frame, 2, 2), back);
    EXPECT_EQ(At(frame, frame.width - 3, 50), back);
    EXPECT_GT(Marks(frame, 10, 0, 100, 13, back), 40) << name << ": Current Camera";
    EXPECT_GT(Marks(frame, 10, 15, 120, 13, back), 40) << name << ": Distance View";
    EXPECT_GT(Marks(frame, 10, 30, 150, 13, back), 40) << name << ": Camera follow Pilot";
    EXPECT_GT(Marks(frame, 200, 0, 60, 13, back), 40) << name << ": Laps";
    EXPECT_EQ(Marks(frame, 0, 0, 9, 56, back), 0) << name << ": nothing left of the texts";
    EXPECT_EQ(Marks(frame, 270, 0, 300, 56, back), 0) << name << ": nothing right of the texts";
    EXPECT_GT(Marks(frame, 10, 0, 100, 13, 0xFFFFFF), 0);
  }
  EXPECT_EQ(switches, 3);
  EXPECT_EQ(seen, 3);

  // A click on the panel gives it a colour of the palette; the texts stay readable on it.
  race.Form_MouseDown(1, 0, 5, 5);
  const uint32_t back = qv::draw::PixelOf(static_cast<qv::draw::ColorRef>(race.PicCameraBackColor)) & 0xFFFFFFu;
  keep = true;
  clock.Advance(race.TimerGame.Interval / 1000.0);
  race.TimerGame_Timer();
  EXPECT_TRUE(qv::test::WritePng(frame, out / "panel_clicked.png"));
  EXPECT_EQ(At(frame, 2, 2), back);
  EXPECT_GT(Marks(frame, 10, 15, 120, 13, back), 40);
  EXPECT_EQ(Marks(frame, 0, 0, 9, 56, back), 0);
  EXPECT_EQ(At(frame, 2, 60) == back, false) << "the panel ends at 56";

  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
  qv::sys::SetRandomSource({});
  dv::CameraMode = 0;
  MoveCamera::ForgetTvCamera();
}

}  // namespace
