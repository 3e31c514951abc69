// A whole race on the default game folder in the game's window, on Mesa's software renderer with
// no X server: set-up, the start lights, 300 ticks with the views cycled, Esc and the end screen.
// Pictures of what the player sees are written to the artifacts folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine_race_platform.h"
#include "game/frontend/music.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "platform/draw/display.h"
#include "platform/draw/surface.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "support/offscreen_race.h"
#include "support/png_file.h"

namespace {

namespace dv = modDeclareVar;

// Mean brightness and how many different colours a picture holds.
struct Look {
  double mean = 0;
  size_t colours = 0;
};
Look LookAt(const qv::draw::Image& im) {
  Look l;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < im.pixels.size(); i += 97) {
    const uint32_t p = im.pixels[i];
    l.mean += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
  }
  l.mean /= 3.0 * static_cast<double>(im.pixels.size() / 97 + 1);
  l.colours = seen.size();
  return l;
}

TEST(RaceOffscreen, ARaceRunsFromSetUpToTheEndScreen) {
  qv::test::PrepareOffscreenRace();
  dv::CurRace = 0;
  dv::NCar[0] = 0;
  dv::VideoMode = 0;
  dv::MirrorMode = 0;
  dv::ShowStrum = {1, 1, 1};
  dv::TypeEndRace = -1;

  // Time as the race sees it: each wait of the nested loops passes at once.
  qv::sys::FakeClock clock(100.0);
  qv::sys::SetClock(&clock);
  qv::sys::SetWaitHook([&] { clock.Advance(1.0 / 120.0); });

  qv::game::SetUpSound sound;
  sound.PrepareMediaPlayers();
  qv::race::EngineRacePlatform platform(sound);
  qv::race::frmMain race(platform);
  platform.Attach(&race);

  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "race";
  std::map<std::string, Look> looks;
  std::map<std::string, qv::draw::Image> shots;
  std::string want;
  platform.BeforeFlip = [&](long) {
    if (want.empty()) return;
    const auto& im = dv::ddsBack->Composite();
    looks[want] = LookAt(im);
    shots[want] = im;
    EXPECT_TRUE(qv::test::WritePng(im, out / (want + ".png")));
    want.clear();
  };
  long flips = 0;
  auto countFlips = platform.BeforeFlip;
  platform.BeforeFlip = [&](long f) {
    flips = f + 1;
    if (f == 1 + 30) want = "start_lights";
    countFlips(f);
  };

  ASSERT_TRUE(race.Form_Load());
  ASSERT_TRUE(race.TimerGame.Enabled);
  const qv::race::Pose start = platform.CameraPose();
  for (int t = 1; t <= 300 && !race.Unloaded(); ++t) {
    clock.Advance(race.TimerGame.Interval / 1000.0);
    if (t % 30 == 0) dv::KeyPgUp = 1;  // views 2 .. 7 and back down
    if (t % 30 == 1) dv::KeyPgUp = 0;
    if (t == 200) dv::KeyPgDn = 1;
    if (t == 207) dv::KeyPgDn = 0;
    if (t == 120) want = "racing_view_" + std::to_string(static_cast<int>(race.View));
    if (t == 20) want = "racing_cockpit";
    if (t == 21) {
      // What the driving step does while the player drives the wrong way, during the tick.
      want = "racing_wrong_way";
      platform.SetWindowFontSize(20);
      platform.PrintOnWindow(210, 100, "WRONG WAY");
      platform.SetWindowFontSize(8);
    }
    race.TimerGame_Timer();
  }
  EXPECT_FALSE(race.Unloaded());
  EXPECT_EQ(race.View, 4);
  EXPECT_EQ(flips, 52 + 300);
  EXPECT_NEAR(start.Pos.X, dv::PosX[0] + dv::Vehicles[0].CockpitPos[0], 1e-3);

  // Esc through the window's input: the next tick ends the race and shows the end screen.
  qv::sys::InputEvent esc;
  esc.type = qv::sys::InputEvent::Type::kKeyDown;
  esc.key_code = 27;
  qv::sys::PostEvent(esc);
  platform.PumpInput();
  const long before = flips;
  // The end screen's picture after 100 frames; then Esc leaves it (its 720 frames are counted
  // by the headless tests).
  platform.BeforeFlip = [&](long f) {
    flips = f + 1;
    if (f == before + 100) want = "end_screen";
    if (f == before + 101) qv::sys::PostEvent(esc);
    countFlips(f);
  };
  race.TimerGame_Timer();
  EXPECT_TRUE(race.Unloaded());
  EXPECT_EQ(flips - before, 102);
  EXPECT_EQ(dv::TypeEndRace, -1);
  EXPECT_FALSE(dv::ddRace);

  // The text printed during the tick is on that tick's frame, in the window's black, at
  // (210, 100): the render before the flip has not wiped it. The tick before it has none.
  auto blackIn = [&](const std::string& name) {
    const auto& im = shots.at(name);
    int n = 0;
    for (int y = 100; y < 130; ++y)
      for (int x = 210; x < 340; ++x) n += (im.pixels[static_cast<size_t>(y * im.width + x)] & 0xFFFFFFu) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(shots.count("racing_wrong_way") && shots.count("racing_cockpit"));
  EXPECT_GT(blackIn("racing_wrong_way"), 150);
  EXPECT_LT(blackIn("racing_cockpit"), 20);

  for (const char* name : {"start_lights", "racing_cockpit", "racing_wrong_way", "end_screen"}) {
    ASSERT_TRUE(looks.count(name)) << name;
    EXPECT_GT(looks[name].colours, 20u) << name << ": a scene, not a blank screen";
  }
  qv::sys::SetWaitHook({});
  qv::sys::SetClock(nullptr);
  // The display stays open to the end of the run: closing it unloads Mesa's driver, whose own
  // leftovers could then no longer be told apart.
}

}  // namespace
