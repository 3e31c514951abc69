// Pictures of the car's marks and dents in the game's window, on Mesa's software renderer with no
// X server: skid marks on the road behind the car after a handbrake turn, and the car's flank
// before and after a dent. Written to the artifacts folder beside the checks on them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/engine_race_platform.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "game/vehicles/deform_mesh.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/skid_marks.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/draw/surface.h"
#include "platform/rm/scene.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"
#include "support/offscreen_race.h"
#include "support/png_file.h"

namespace {

namespace dv = modDeclareVar;
using qv::draw::Image;

struct Rgb {
  int r, g, b;
};
Rgb At(const Image& im, int x, int y) {
  const uint32_t p = im.pixels[static_cast<size_t>(y * im.width + x)];
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// The pixels of a region that differ between two pictures of the same view.
struct Difference {
  int changed = 0;
  int grey = 0;  // changed pixels that are grey in the first picture
};
Difference Compare(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  Difference d;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb p = At(a, x, y), q = At(b, x, y);
      if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 24) continue;
      ++d.changed;
      const bool grey = std::abs(p.r - p.g) < 24 && std::abs(p.g - p.b) < 24;
      if (grey) ++d.grey;
    }
  return d;
}

class ContactOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::test::PrepareOffscreenRace();
    dv::Police = {};
    dv::CurRace = 0;
    const auto& race = dv::Races[0];
    dv::OffRoadDist = race.OffRoadDist;
    dv::RoadEarth = race.Surface;
    dv::NightRace = race.Night ? -1 : 0;
    dv::NCar[0] = 0;
    dv::VideoMode = 0;
    dv::MirrorMode = 0;
    dv::ShowStrum = {0, 0, 0};
    dv::TypeEndRace = -1;
    dv::DamageEnd = 0;
    // No computer-driven vehicles: one bumping into the standing car would turn it between
    // two pictures of the same view.
    dv::LastOpp = -1;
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
    qv::sys::SetWaitHook({});
    qv::sys::SetClock(nullptr);
  }
  void Tick(const std::function<void()>& keys = {}) {
    clock.Advance(race_->TimerGame.Interval / 1000.0);
    if (keys) keys();
    race_->TimerGame_Timer();
  }
  Image Picture(const std::function<void()>& keys = {}) {
    want = true;
    Tick(keys);
    EXPECT_FALSE(want) << "the tick showed a frame";
    return shot;
  }
  // Holds the car where it stands.
  static void Stand() {
    dv::KeyUp = dv::KeyDown = dv::KeyLeft = dv::KeyRight = dv::KeySpace = 0;
    auto& s = MoveCar::Car;
    s.Rpm = s.RpmRatio = s.Speed = s.Step = s.SlideL = s.SlideR = s.Steer = 0;
  }

  qv::sys::FakeClock clock{100.0};
  qv::game::SetUpSound sound;
  std::unique_ptr<qv::race::EngineRacePlatform> platform;
  std::unique_ptr<qv::race::frmMain> race_;
  bool want = false;
  Image shot;
  const std::filesystem::path out = std::filesystem::path(QV_ARTIFACTS_DIR) / "vehicle_contact";
};

TEST_F(ContactOffscreen, SkidMarksLieOnTheRoadBehindTheCarAfterAHandbrakeTurn) {
  ASSERT_TRUE(race_->Form_Load());
  // A handbrake turn to the left at a steady 40 along the start straight, laying marks.
  const float cil = dv::Vehicles[0].Cilinder;
  for (int t = 0; t < 8; ++t) Tick([cil, t] {
      auto& s = MoveCar::Car;
      s.Gear = 2;
      s.RpmRatio = 40 * 10 / cil;
      s.Rpm = s.RpmRatio * std::fabs(s.Ratio[2]);
      s.InAir = 0;
      dv::KeyUp = 0;
      dv::KeySpace = 1;
      dv::KeyLeft = t < 3 ? 1 : 0;
    });
  ASSERT_TRUE(modRoutine::MarksOf(0).Laying);
  // Standing still from view 2, behind the car, until the smoke has faded and the camera has
  // swung round behind the car.
  race_->View = 2;
  for (int t = 0; t < 100; ++t) Tick(Stand);
  const Image marks = Picture(Stand);
  EXPECT_TRUE(qv::test::WritePng(marks, out / "skid_marks.png"));
  modRoutine::SkidMarks(0, 3);
  const Image parked = Picture(Stand);
  EXPECT_TRUE(qv::test::WritePng(parked, out / "skid_marks_parked.png"));

  // Behind the car: the lower half of the picture, between the camera and the car's tail.
  const int w = marks.width, h = marks.height;
  const Difference d = Compare(marks, parked, w / 6, h / 2, 5 * w / 6, h);
  EXPECT_GT(d.changed, 200) << "the marks show on the road";
  // The marks draw their texture's grey (the road's own grey differs from it).
  EXPECT_GT(d.grey, d.changed * 9 / 10) << "in their grey";
  const Difference above = Compare(marks, parked, 0, 0, w, h / 3);
  EXPECT_LT(above.changed, 20) << "nothing else changed";
}

TEST_F(ContactOffscreen, ADentPullsTheFlankIn) {
  ASSERT_TRUE(race_->Form_Load());
  for (int t = 0; t < 3; ++t) Tick(Stand);
  race_->View = 6;  // from the left of the car, facing its flank
  for (int t = 0; t < 3; ++t) Tick(Stand);
  const Image before = Picture(Stand);
  EXPECT_TRUE(qv::test::WritePng(before, out / "body_before_dent.png"));

  auto& body = *dv::MbRacer[0];
  std::vector<qv::rm::Vec3> start;
  for (int i = 0; i < body.GetVertexCount(); ++i) start.push_back(body.GetVertex(i));
  for (int i = 0; i < 3; ++i) modDX6Windowed::DeformMesh(body, 2, 400, true);
  int moved = 0, movedOutside = 0;
  for (int i = 0; i < body.GetVertexCount(); ++i) {
    const auto p = start[size_t(i)], q = body.GetVertex(i);
    if (p == q) continue;
    ++moved;
    movedOutside += modDX6Windowed::InDentZone(2, p.x, p.z) ? 0 : 1;
    EXPECT_LT(std::fabs(q.x), std::fabs(p.x)) << "toward the middle of the body";
  }
  EXPECT_GT(moved, 10);
  EXPECT_EQ(movedOutside, 0);

  const Image after = Picture(Stand);
  EXPECT_TRUE(qv::test::WritePng(after, out / "body_dented.png"));
  const Difference d = Compare(after, before, 0, 0, after.width, after.height);
  EXPECT_GT(d.changed, 500) << "the dent shows";
}

}  // namespace
