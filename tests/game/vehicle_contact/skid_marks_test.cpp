// Skid marks and smoke or dust on the real scene: the ring of marks, how far apart and where they
// are laid, the jump, the puffs' rise, spin and fade, and the driving step's calls.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/skid_marks.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

#include <fstream>

namespace {

using namespace modDeclareVar;
using modRoutine::MarksOf;
using modRoutine::PuffsOf;
using qv::rm::Vec3;

Vec3 At(const std::shared_ptr<qv::rm::Frame>& f) { return f->GetPosition(nullptr); }
bool Near(Vec3 a, Vec3 b, float tol = 1e-2f) { return qv::rm::Length(a - b) < tol; }

class Effects : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.Load()); }
  // The body frame at p facing +X, as the step leaves it.
  void PoseAt(Vec3 p) {
    frCamera->SetOrientation(nullptr, 1, 0, 0, 0, 1, 0);
    frCamera->SetPosition(nullptr, p.x, p.y, p.z);
  }
  // The world positions of the racer's marks that are not parked.
  std::vector<Vec3> Laid(int r = 0) const {
    std::vector<Vec3> out;
    for (const auto& f : MarksOf(r).Frames)
      if (std::fabs(At(f).y) < 5000) out.push_back(At(f));
    return out;
  }
  qv::test::RaceHarness h{{.scene = true}};
};

TEST_F(Effects, TheRaceMakesOneRingAndOneSetOfPuffsPerRacerParkedAndNeverPicked) {
  const auto& m = MarksOf(0);
  const auto& p = PuffsOf(0);
  for (const auto& f : m.Frames) {
    ASSERT_TRUE(f);
    EXPECT_TRUE(Near(At(f), {0, -10000, 0}));
    EXPECT_EQ(f->GetParent(), frScene);
  }
  for (const auto& f : p.Frames) {
    ASSERT_TRUE(f);
    EXPECT_TRUE(Near(At(f), {-150, 10000, 0}));
  }
  EXPECT_FALSE(MarksOf(1).Frames[0]) << "off line only the player has marks";
  EXPECT_EQ(FxState[0], 2);
  for (const auto& mesh : {m.Mesh, p.Mesh}) {
    EXPECT_EQ(mesh->GetEnable(), qv::rm::kEnableRender) << "drawn, never picked";
    EXPECT_TRUE(mesh->GetRenderMode() & qv::rm::kRenderModeBlendedTransparency);
    EXPECT_EQ(mesh->GetFace(0).GetColor(), static_cast<uint32_t>(Races[0].SkidColor) | 0xFF000000u);
    auto t = mesh->GetFace(0).GetTexture();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->DecalTransparency());
    EXPECT_EQ(t->DecalTransparentColor() & 0xFFFFFFu, 0u);
  }
  Vec3 lo, hi;
  p.Mesh->GetBox(&lo, &hi);
  EXPECT_NEAR(hi.x - lo.x, 15, 1e-3) << "smoke on asphalt is 15 wide";
  EXPECT_NEAR(hi.y - lo.y, 10, 1e-3);

  // A probe straight down through a laid mark finds the road under it, not the mark.
  PoseAt({0, 40, 0});
  modRoutine::SkidMarks(0, 2);
  modRoutine::SkidMarks(0, 1);
  frCamera->SetOrientation(nullptr, 0, -1, 0, 1, 0, 0);
  frCamera->SetPosition(nullptr, -15, 60, 5);  // over one of its two strips
  auto hits = dxViewport->Pick(ScreenRect.Right / 2, ScreenRect.Bottom / 2);
  for (const auto& hit : hits) EXPECT_NE(hit.visual.get(), m.Mesh.get());
}

TEST_F(Effects, MarksAreLaidFiveApartFromFifteenBehindAlongThePreviousHeading) {
  const Vec3 p{100, 7, 50};
  struct Case {
    float move;  // along the heading since the last lay
    std::vector<float> offsets;
  };
  const Case cases[] = {{0, {-15}}, {7, {-15, -10}}, {12.6f, {-15, -10, -5}}, {2.4f, {-15}}, {2.6f, {-15}}};
  PoseAt(p);
  modRoutine::SkidMarks(0, 2);
  modRoutine::SkidMarks(0, 1);  // starts the trail where the car is
  float x = p.x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    const int before = MarksOf(0).Index;
    const float from = x;
    x += c.move;
    PoseAt({x, p.y, p.z});
    modRoutine::SkidMarks(0, 1);
    const auto& m = MarksOf(0);
    EXPECT_EQ(m.Index, (before + static_cast<int>(c.offsets.size())) % 21);
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      const int k = (before + 1 + static_cast<int>(i)) % 21;
      EXPECT_TRUE(Near(At(m.Frames[size_t(k)]), {from + c.offsets[i], p.y - 5, p.z}))
          << "mark " << i << " at " << At(m.Frames[size_t(k)]).x;
    }
  }
  // Breaking the trail: the next lay starts from where the car is now.
  modRoutine::SkidMarks(0, 2);
  PoseAt({x + 300, p.y, p.z});
  modRoutine::SkidMarks(0, 1);
  EXPECT_TRUE(Near(At(MarksOf(0).Frames[size_t(MarksOf(0).Index)]), {x + 300 - 15, p.y - 5, p.z}));
  // Parking hides all of them.
  modRoutine::SkidMarks(0, 3);
  for (const auto& f : MarksOf(0).Frames) EXPECT_TRUE(Near(At(f), {0, 10000, 0}));
}

TEST_F(Effects, TheRingHoldsTwentyOneMarksAndAJumpLaysOnlyTheLastRing) {
  PoseAt({0, 0, 0});
  modRoutine::SkidMarks(0, 2);
  std::set<const qv::rm::Frame*> used;
  for (int i = 0; i < 22; ++i) {
    modRoutine::SkidMarks(0, 1);
    used.insert(MarksOf(0).Frames[size_t(MarksOf(0).Index)].get());
  }
  EXPECT_EQ(used.size(), 21u) << "the 22nd mark takes the frame of the 1st";

  for (const float jump : {1.0e6f, 3.0e9f}) {
    SCOPED_TRACE(jump);
    PoseAt({0, 0, 0});
    modRoutine::SkidMarks(0, 2);
    modRoutine::SkidMarks(0, 1);
    const int before = MarksOf(0).Index;
    PoseAt({jump, 0, 0});
    modRoutine::SkidMarks(0, 1);
    // As if every mark had been laid: n = CLng(D) \ 5, n + 1 marks.
    const float d = std::sqrt(jump * jump);  // a Single, as the lay measures it
    const int64_t n = static_cast<int64_t>(std::nearbyint(static_cast<double>(d))) / 5;
    EXPECT_EQ(MarksOf(0).Index, static_cast<int>((before + n + 1) % 21));
    const auto laid = Laid();
    ASSERT_EQ(laid.size(), 21u);
    for (int64_t i = n - 20; i <= n; ++i) {
      const float want = static_cast<float>(5 * i - 15);
      bool found = false;
      for (const Vec3& v : laid) found = found || std::fabs(v.x - want) <= std::max(1e-3f, std::fabs(want) * 1e-6f);
      EXPECT_TRUE(found) << "mark " << i << " at " << want;
    }
  }
}

TEST_F(Effects, APoseThatIsNotANumberLaysNothing) {
  PoseAt({10, 0, 0});
  modRoutine::SkidMarks(0, 2);
  modRoutine::SkidMarks(0, 1);
  const auto before = MarksOf(0);
  PoseAt({NAN, 0, 0});
  modRoutine::SkidMarks(0, 1);
  EXPECT_EQ(MarksOf(0).Index, before.Index);
  EXPECT_EQ(MarksOf(0).LastLaid.X, before.LastLaid.X);
  PoseAt({17, 0, 0});
  modRoutine::SkidMarks(0, 1);
  EXPECT_EQ(MarksOf(0).Index, (before.Index + 2) % 21) << "the trail goes on from its last good lay";
}

TEST_F(Effects, PuffsRiseSpinAroundTheRacerAndFadeOneByOne) {
  PosX[0] = 200, PosY[0] = 30, PosZ[0] = -40;
  DirX[0] = 1, DirZ[0] = 0;
  PoseAt({200, 30, -40});
  const auto spin0 = modRoutine::PuffSpin();
  const auto rise0 = PuffsOf(0).Rise;
  for (size_t k = 0; k < 11; ++k) EXPECT_EQ(rise0[k], static_cast<float>(k / 2));
  modRoutine::Smoke(0, 0, 1);
  const auto& p = PuffsOf(0);
  EXPECT_TRUE(p.Emitting);
  for (size_t k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    const float spun = spin0[k] + 0.1f;
    EXPECT_NEAR(modRoutine::PuffSpin()[k], spun >= 6.28f ? 0 : spun, 1e-5);
    if (rise0[k] + 0.8f > 5) {
      EXPECT_EQ(p.Rise[k], 0) << "risen above 5: back at the ground, seeded again";
      continue;
    }
    // Seeded within 5 of the racer, then moved (0, -2, -20) in the puff's own axes.
    EXPECT_LE(std::fabs(p.X[k] - 200), 5);
    EXPECT_LE(std::fabs(p.Z[k] + 40), 5);
    const Vec3 seat{p.X[k], rise0[k] + 30, p.Z[k]};
    EXPECT_NEAR(qv::rm::Length(At(p.Frames[k]) - seat), std::sqrt(404.0f), 1e-3);
    EXPECT_NEAR(At(p.Frames[k]).x, seat.x - 20, 1e-3) << "20 behind along the heading";
    EXPECT_NEAR(p.Rise[k], rise0[k] + 0.8f, 1e-5);
  }
  // The rise starts again above 5.
  for (int i = 0; i < 6; ++i) modRoutine::Smoke(0, 0, 1);
  for (size_t k = 0; k < 11; ++k) EXPECT_LE(PuffsOf(0).Rise[k], 5.0f);

  // A fade interrupted by emitting again: the rest are parked, then all rise again at once.
  for (int i = 0; i < 3; ++i) modRoutine::Smoke(0, 0, 2);
  EXPECT_EQ(PuffsOf(0).Fade, 3);
  for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(Near(At(PuffsOf(0).Frames[k]), {0, 10000, 0}));
  modRoutine::Smoke(0, 0, 1);
  EXPECT_EQ(PuffsOf(0).Fade, 0);
  for (size_t k = 0; k < 11; ++k) EXPECT_LT(std::fabs(At(PuffsOf(0).Frames[k]).y), 100) << k;

  for (int i = 0; i < 11; ++i) {
    EXPECT_TRUE(PuffsOf(0).Emitting);
    modRoutine::Smoke(0, 0, 2);
  }
  EXPECT_FALSE(PuffsOf(0).Emitting);
  for (const auto& f : PuffsOf(0).Frames) EXPECT_TRUE(Near(At(f), {0, 10000, 0}));
  modRoutine::Smoke(0, 0, 2);
  EXPECT_EQ(PuffsOf(0).Fade, 0) << "a twelfth fade does nothing";
}

TEST_F(Effects, TheDrivingStepLaysMarksOnASlideAndOnTheHandbrake) {
  auto& s = MoveCar::Car;
  const auto& v = Vehicles[0];
  MoveCar::Pieces::PoseBody(0);
  modRoutine::SkidMarks(0, 2);
  s.InAir = 0;
  s.Step = static_cast<float>(v.SlideMinStep) + 1;
  s.Steer = v.GripLimit + 1;
  MoveCar::Pieces::SlideStart();
  EXPECT_TRUE(MarksOf(0).Laying) << "steering beyond the grip";
  EXPECT_EQ(Laid().size(), 1u);
  EXPECT_EQ(FxState[0], 1);

  // The slide ends: the trail breaks.
  s.SlideL = s.SlideR = 0;
  KeySpace = 0;
  MoveCar::Pieces::SlideMotion();
  EXPECT_FALSE(MarksOf(0).Laying);

  // A handbrake turn at walking pace, within the grip.
  KeySpace = 1;
  s.Step = 2;
  s.Steer = 3;
  MoveCar::Pieces::DriveTrain();
  EXPECT_TRUE(MarksOf(0).Laying);
  EXPECT_EQ(Laid().size(), 2u);
  KeySpace = 0;
}

TEST_F(Effects, AMeshWithoutFacesOrWithoutATextureIsUsedAsLoaded) {
  qv::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Car");
  std::ofstream(dir.path() / "Car" / "SKID.X") << "xof 0303txt 0032\nMesh {0;;0;;}\n";
  std::ofstream(dir.path() / "Car" / "FUMO.X") << "xof 0302txt 0064\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;}\n";
  const std::string app = AppPath, car = VehicleDir[0];
  AppPath = qv::game::AppPathFor(dir.path());
  VehicleDir[0] = AppPath + "Car\\";
  EXPECT_NO_THROW(modRoutine::Smoke(0, 0, 0));
  EXPECT_NO_THROW(modRoutine::SkidMarks(0, 0));
  AppPath = app, VehicleDir[0] = car;
  ASSERT_TRUE(MarksOf(0).Mesh && PuffsOf(0).Mesh);
  EXPECT_EQ(MarksOf(0).Mesh->GetFaceCount(), 0);
  EXPECT_EQ(PuffsOf(0).Mesh->GetFaceCount(), 1);
  EXPECT_FALSE(PuffsOf(0).Mesh->GetFace(0).GetTexture());
  // They are laid and animated all the same.
  PoseAt({0, 0, 0});
  modRoutine::SkidMarks(0, 2);
  modRoutine::SkidMarks(0, 1);
  EXPECT_EQ(Laid().size(), 1u);
  modRoutine::Smoke(0, 0, 1);
  EXPECT_TRUE(PuffsOf(0).Emitting);
}

TEST(DirtEffects, DustOnEarthTracksFollowsTheSpeed) {
  int dirt = -1;
  {
    qv::test::RaceHarness probe({.scene = true});
    for (size_t i = 0; i < Races.size() && dirt < 0; ++i)
      if (Races[i].Surface != 0) dirt = static_cast<int>(i);
  }
  ASSERT_GE(dirt, 0);
  qv::test::RaceHarness h({.scene = true, .race = dirt});
  ASSERT_TRUE(h.Load());
  ASSERT_NE(RoadEarth, 0);
  Vec3 lo, hi;
  PuffsOf(0).Mesh->GetBox(&lo, &hi);
  EXPECT_NEAR(hi.x - lo.x, 10, 1e-3) << "dust is 10 wide";
  EXPECT_EQ(PuffsOf(0).Mesh->GetFace(0).GetColor(), static_cast<uint32_t>(Races[size_t(dirt)].SkidColor) | 0xFF000000u);

  auto& s = MoveCar::Car;
  MoveCar::Pieces::PoseBody(0);
  s.Step = 3;
  MoveCar::Pieces::ClosingPose(0);
  EXPECT_EQ(FxState[0], 1);
  EXPECT_TRUE(PuffsOf(0).Emitting);
  int shown = 0;
  for (const auto& f : PuffsOf(0).Frames) shown += std::fabs(At(f).y) < 5000;
  EXPECT_EQ(shown, 11);
  // Slowing to a crawl fades the dust, one puff a tick.
  s.Step = 1;
  for (int i = 0; i < 11; ++i) {
    MoveCar::Pieces::PoseBody(0);
    MoveCar::Pieces::ClosingPose(0);
  }
  EXPECT_EQ(FxState[0], 2);
  EXPECT_FALSE(PuffsOf(0).Emitting);
}

}  // namespace

namespace {

TEST(EffectsAcrossRaces, AnEarlierRacesMarksAndPuffsAreLeftAloneOnceItsSceneIsGone) {
  {
    qv::test::RaceHarness a({.scene = true});
    ASSERT_TRUE(a.Load());
    ASSERT_TRUE(modRoutine::MarksOf(0).Frames[0]);
  }
  // A race with no scene of its own, whose step still calls the effects.
  qv::test::RaceHarness b;
  ASSERT_TRUE(b.Load());
  for (qv::Int op : {1, 2, 3}) EXPECT_NO_THROW(modRoutine::SkidMarks(0, op));
  for (qv::Int op : {1, 2}) EXPECT_NO_THROW(modRoutine::Smoke(0, 0, op));
  EXPECT_FALSE(modRoutine::PuffsOf(0).Emitting);
}

}  // namespace
