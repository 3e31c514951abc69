// Pictures of the motorbike and its rider in the game's window, on Mesa's software renderer with
// no X server: standing on the grid, riding, leaning into a bend and in a wheelie, seen from
// behind. Written to the artifacts folder beside the checks on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/engine_race_platform.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "game/vehicles/move_moto.h"
#include "platform/draw/surface.h"
#include "platform/rm/scene.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "support/offscreen_race.h"
#include "support/png_file.h"
#include "support/scripted_driver.h"

namespace {

namespace dv = modDeclareVar;
using qv::draw::Image;

// The body's paint, as the start window's colour choice gives it (&H00RRGGBB): an orange that
// nothing on the track shows.
constexpr qv::Long kPaint = 0x00FF8000;

bool IsPaint(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return r > 150 && g > 70 && b < 90 && r - b > 100;
}
bool IsSuit(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return b > g + 30 && r > g + 15 && b > 50;
}

struct Counts {
  int paint = 0;  // orange: the bike's tank and tail
  int suit = 0;   // purple: the rider of the first motorbike
};
Counts Look(const Image& im, int x0, int y0, int x1, int y1) {
  Counts c;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = im.pixels[static_cast<size_t>(y * im.width + x)];
      c.paint += IsPaint(p);
      c.suit += IsSuit(p);
    }
  return c;
}
int Changed(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += a.pixels[static_cast<size_t>(y * a.width + x)] != b.pixels[static_cast<size_t>(y * b.width + x)];
  return n;
}

class MotoOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::test::PrepareOffscreenRace();
    dv::CurRace = 0;
    const auto& race = dv::Races[0];
    dv::OffRoadDist = race.OffRoadDist;
    dv::RoadEarth = race.Surface;
    dv::NightRace = race.Night ? -1 : 0;
    dv::NCar[0] = 50;
    dv::ColorCar[0] = kPaint;
    dv::VideoMode = 0;
    dv::MirrorMode = 0;
    dv::ShowStrum = {0, 0, 0};
    dv::TypeEndRace = -1;
    dv::DamageEnd = 0;
    dv::KeyJoy = 0;
    dv::LastOpp = -1;  // the bike alone on the track
    dv::LastTraffic = 9;
    qv::sys::SetClock(&clock);
    qv::sys::SetWaitHook([this] { clock.Advance(1.0 / 120.0); });
    sound.PrepareMediaPlayers();
    platform = std::make_unique<qv::race::EngineRacePlatform>(sound);
    race_ = std::make_unique<qv::race::frmMain>(*platform, qv::seams::BuildRaceSeams(*platform, sound));
    platform->Attach(race_.get());
    platform->BeforeFlip = [this](long) {
      if (want) shot = dv::ddsBack->Composite();
      want = false;
    };
  }
  void TearDown() override {
    race_.reset();
    dv::NCar[0] = 0;
    qv::sys::SetWaitHook({});
    qv::sys::SetClock(nullptr);
  }
  void Tick(const std::function<void()>& keys = {}) {
    clock.Advance(race_->TimerGame.Interval / 1000.0);
    if (keys) keys();
    race_->TimerGame_Timer();
  }
  Image Picture(const std::string& name, const std::function<void()>& keys = {}) {
    want = true;
    Tick(keys);
    EXPECT_FALSE(want) << "the tick showed a frame";
    EXPECT_TRUE(qv::test::WritePng(shot, out / (name + ".png")));
    return shot;
  }
  // Rides on at a steady speed in second gear with the given keys held.
  static std::function<void()> Ride(float speed, int left, int ctrl) {
    return [=] {
      auto& s = MoveMoto::Moto;
      s.Gear = 2;
      s.RpmRatio = speed * 10 / dv::Vehicles[50].Cilinder;
      s.Rpm = s.RpmRatio * std::fabs(s.Ratio[2]);
      dv::KeyUp = 0, dv::KeyDown = 0, dv::KeySpace = 0;
      dv::KeyLeft = left, dv::KeyRight = 0, dv::KeyCtrl = ctrl;
    };
  }
  static void Stand() {
    dv::KeyUp = dv::KeyDown = dv::KeyLeft = dv::KeyRight = dv::KeySpace = dv::KeyCtrl = 0;
    auto& s = MoveMoto::Moto;
    s.Rpm = s.RpmRatio = s.Speed = s.Step = s.SlideL = s.SlideR = s.Steer = 0;
  }

  qv::sys::FakeClock clock{100.0};
  qv::game::SetUpSound sound;
  std::unique_ptr<qv::race::EngineRacePlatform> platform;
  std::unique_ptr<qv::race::frmMain> race_;
  bool want = false;
  Image shot;
  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "motorbike";
};

TEST_F(MotoOffscreen, TheRiderSitsOnTheBikeLeansIntoABendAndLiftsTheFront) {
  ASSERT_TRUE(race_->Form_Load());
  race_->View = 2;  // behind the bike
  for (int t = 0; t < 40; ++t) Tick(Stand);
  const Image standing = Picture("moto_standing", Stand);
  race_->View = 6;  // from the bike's left
  for (int t = 0; t < 3; ++t) Tick(Stand);
  const Image standingSide = Picture("moto_standing_side", Stand);
  race_->View = 2;
  for (int t = 0; t < 3; ++t) Tick(Stand);
  // Ctrl at low revs along the start straight: the front rises by 0.05 a tick to 0.35.
  for (int t = 0; t < 7; ++t) Tick(Ride(30, 0, 1));
  const Image wheelie = Picture("moto_wheelie", Ride(30, 0, 1));
  EXPECT_NEAR(MoveMoto::Moto.Wheelie, 0.35f, 1e-5);
  // The same from the bike's left: the front wheel off the road.
  race_->View = 6;
  const Image side = Picture("moto_wheelie_side", Ride(30, 0, 1));
  race_->View = 2;
  // Riding on, the front comes down and the left foot is up on its peg.
  for (int t = 0; t < 10; ++t) Tick(Ride(30, 0, 0));
  const Image riding = Picture("moto_riding", Ride(30, 0, 0));
  EXPECT_EQ(MoveMoto::Moto.Wheelie, 0);
  EXPECT_EQ(MoveMoto::Moto.LegCount, 12);
  // The scripted driver into the first bend, until the bike leans well into it.
  qv::test::ScriptedDriver driver;
  Image leaning;
  for (int t = 0; t < 400 && leaning.pixels.empty(); ++t) {
    if (std::fabs(MoveMoto::Moto.Lean) > 0.5f)
      leaning = Picture("moto_leaning", [&] { driver.Tick(); });
    else
      Tick([&] { driver.Tick(); });
  }
  ASSERT_FALSE(leaning.pixels.empty()) << "the bike never leaned into a bend";

  const int w = standing.width, h = standing.height;
  // The lower middle of the picture holds the bike and its rider, in their colours.
  for (const Image* im : std::initializer_list<const Image*>{&standing, &riding, &leaning, &wheelie}) {
    const Counts c = Look(*im, w / 3, h / 3, 2 * w / 3, h);
    EXPECT_GT(c.paint, 20) << "the bike's paint";
    EXPECT_GT(c.suit, 300) << "the rider's suit";
    const Counts above = Look(*im, 0, 0, w, h / 5);
    EXPECT_LT(above.paint + above.suit, 20) << "nothing of them in the sky";
  }
  {
    const Counts c = Look(side, 0, h / 3, w, h);
    EXPECT_GT(c.paint, 20);
    EXPECT_GT(c.suit, 300);
  }
  // The legs move: standing, the left foot is down beside the bike; under way it is not.
  EXPECT_GT(Changed(standing, riding, w / 3, h / 2, w / 2, h), 50);
  // In the wheelie the front stands higher: from the side, the paint of the tank (ahead) rises
  // above that of the tail (behind) by more than it does standing.
  auto tilt = [&](const Image& im) {
    double sx = 0, n = 0;
    for (int y = h / 3; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (IsPaint(im.pixels[static_cast<size_t>(y * w + x)])) sx += x, ++n;
    const double mid = n ? sx / n : 0;
    double ya = 0, na = 0, yb = 0, nb = 0;
    for (int y = h / 3; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (IsPaint(im.pixels[static_cast<size_t>(y * w + x)])) (x < mid ? (ya += y, ++na) : (yb += y, ++nb));
    return (na && nb) ? yb / nb - ya / na : 0.0;
  };
  EXPECT_GT(std::fabs(tilt(side)), std::fabs(tilt(standingSide)) + 20);
}

}  // namespace
