// Crash dents: the deform path, the zones of a body mesh, the damage points and the engine loss,
// on meshes built in code and on the player's body in a race on the real scene.
#include <gtest/gtest.h>

#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"
#include "game/vehicles/crash_damage.h"
#include "game/vehicles/deform_mesh.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "platform/sys/random.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using modDX6Windowed::BuildDeformPath;
using modDX6Windowed::DeformMesh;
using modDX6Windowed::DeformPath;
using qv::rm::Vec3;



// Draws a fixed number and counts the draws.
struct ScriptedRandom {
  explicit ScriptedRandom(float value) {
    qv::sys::SetRandomSource([this, value] {
      ++draws;
      return value;
    });
  }
  ~ScriptedRandom() { qv::sys::SetRandomSource({}); }
  int draws = 0;
};

TEST(DeformPath, StoresOnePointPerTenthOfAUnitAndUsesAllButTheLast) {
  struct Case {
    float distance;
    int count;
  };
  for (const Case c : {Case{0.0f, 0}, Case{0.08f, 0}, Case{0.1f, 1}, Case{1.0f, 10}, Case{3.35f, 33}, Case{19.95f, 199},
                       Case{100.0f, 399}}) {
    SCOPED_TRACE(c.distance);
    DeformPath path{};
    BuildDeformPath(0, 2, 0, c.distance, 2, 0, path);
    EXPECT_EQ(path[0].X, static_cast<float>(c.count));
    for (int k = 1; k <= c.count; ++k) {
      const auto& p = path[static_cast<size_t>(k)];
      ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));
      EXPECT_NEAR(p.X, 0.05 * k, 1e-4) << "point " << k << " lies k steps of 0.05 along";
      EXPECT_FLOAT_EQ(p.Y, 2);
      EXPECT_FLOAT_EQ(p.Z, 0);
    }
  }
}

// A mesh whose vertices are given, one triangle per three of them.
std::shared_ptr<qv::rm::MeshBuilder> MeshOf(const std::vector<Vec3>& v) {
  auto m = qv::rm::MeshBuilder::Create();
  std::vector<int32_t> faces;
  for (size_t i = 0; i + 2 < v.size(); i += 3) faces.insert(faces.end(), {3, int32_t(i), int32_t(i + 1), int32_t(i + 2)});
  faces.push_back(0);
  if (!v.empty()) m->AddFaces(v, {}, faces);
  return m;
}

// The steps a vertex at distance l from its target moves with `steps` asked: its path allows
// Int(l x 10).
float StepsAllowed(float l, int steps) { return std::min<float>(static_cast<float>(steps), std::floor(l * 10)); }

TEST(DeformMesh, MovesOnlyTheZonesVerticesTowardItsTargetAndCountsTheirPoints) {
  const std::vector<Vec3> v = {{-4, 1, -25}, {-6.05f, 0, -15.03f}, {-4, 0, -21},   // 0 | 2 | 2 (z = -21 is not rear)
                               {0, 0, -25},  {4, 0, -25},          {-5, 0, -22},   // none (x = 0) | 1 | 0 and 2
                               {-5, 0, 5},   {5, 0, 0},            {-3, 0, -10}};  // 4 | 3 and 5 | 2
  struct Case {
    int zone, strength;
    bool noDamage;
    std::vector<int> taken;
  };
  const Case cases[] = {
      {0, 1, false, {0, 5}}, {0, 10, true, {0, 5}}, {1, 3, false, {4}},       {2, 2, false, {1, 2, 5, 8}},
      {3, 1, false, {7}},    {4, 1, false, {6}},    {5, 4, false, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    auto mesh = MeshOf(v);
    ScriptedRandom rnd(0.5f);  // Int(0.5 x 4) = 2 steps more than the strength
    Damage = 7;
    DeformMesh(*mesh, static_cast<qv::Int>(c.zone), static_cast<qv::Int>(c.strength), c.noDamage);
    EXPECT_EQ(rnd.draws, 9) << "one draw per vertex of the mesh";
    const auto target = modDX6Windowed::DentTarget(static_cast<qv::Int>(c.zone));
    const Vec3 t{target.X, target.Y, target.Z};
    for (int i = 0; i < 9; ++i) {
      const bool taken = std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end();
      const Vec3 before = v[size_t(i)], after = mesh->GetVertex(i);
      if (!taken) {
        EXPECT_EQ(after, before) << "vertex " << i;
        continue;
      }
      const float steps = StepsAllowed(qv::rm::Length(t - before), c.strength + 2);
      EXPECT_NEAR(qv::rm::Length(after - before), 0.05 * steps, 1e-4) << "vertex " << i;
      EXPECT_NEAR(qv::rm::Length(t - after), qv::rm::Length(t - before) - 0.05 * steps, 1e-4) << "toward the target";
    }
    EXPECT_EQ(Damage, 7 + (c.noDamage ? 0 : c.strength * static_cast<int>(c.taken.size())));
  }
}

TEST(DeformMesh, AVertexTooNearItsTargetStaysButStillCounts) {
  // Zone 2 is the left flank (x < 0, -25 < z < 3), target (0, -2, -14).
  const Vec3 far{-30, 5, -14};
  auto mesh = MeshOf({{-0.08f, -2, -14}, {-0.001f, -2, -14}, far});
  ScriptedRandom rnd(0.99f);
  Damage = 0;
  DeformMesh(*mesh, 2, 400, false);
  EXPECT_EQ(mesh->GetVertex(0), (Vec3{-0.08f, -2, -14}));
  EXPECT_EQ(mesh->GetVertex(1), (Vec3{-0.001f, -2, -14}));
  // 403 steps asked (capped at 400) would pass the target; the path stops about half way.
  const float l = qv::rm::Length(Vec3{0, -2, -14} - far);
  EXPECT_NEAR(qv::rm::Length(mesh->GetVertex(2) - far), 0.05 * StepsAllowed(l, 400), 1e-3);
  EXPECT_NEAR(qv::rm::Length(mesh->GetVertex(2) - far), l / 2, 0.1);
  EXPECT_EQ(Damage, 1200);
}

TEST(CrashStrength, FloorOfTheSpeedOverThirtyOrFiftyCappedAt400) {
  struct Case {
    int side;
    float speed;
    int strength;
  };
  for (const Case c : {Case{0, 29, 0}, Case{0, 30, 1}, Case{1, 59.9f, 1}, Case{0, -10, 1}, Case{0, 10, 0}, Case{2, 100, 2},
                       Case{3, 49, 0}, Case{3, -50, 1}, Case{0, 30000, 400}, Case{2, 3e9f, 400}, Case{4, 100, 0},
                       Case{0, NAN, 0}}) {
    EXPECT_EQ(MoveCar::CrashStrength(static_cast<qv::Int>(c.side), c.speed), c.strength) << c.side << " at " << c.speed;
  }
}

// The player's body in a race, and what a crash on each side does to it.
class CrashOnTheBody : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Load());
    body = MbRacer[0];
    ASSERT_TRUE(body);
    for (int i = 0; i < body->GetVertexCount(); ++i) start.push_back(body->GetVertex(i));
    DamageEnd = -1;
    MaxDamage = 25000;
    Damage = 0;
  }
  void TearDown() override { DamageEnd = 0; }
  int InZone(int zone) const {
    int n = 0;
    for (const Vec3& p : start) n += modDX6Windowed::InDentZone(static_cast<qv::Int>(zone), p.x, p.z) ? 1 : 0;
    return n;
  }
  std::vector<int> Moved() const {
    std::vector<int> out;
    for (int i = 0; i < body->GetVertexCount(); ++i)
      if (!(body->GetVertex(i) == start[size_t(i)])) out.push_back(i);
    return out;
  }
  qv::test::RaceHarness h{{.scene = true}};
  std::shared_ptr<qv::rm::MeshBuilder> body;
  std::vector<Vec3> start;
};

TEST_F(CrashOnTheBody, EachSideDentsItsZonesAtTheSpeedsThatCount) {
  ASSERT_GT(InZone(0), 0);
  ASSERT_GT(InZone(2), 0);
  ASSERT_GT(InZone(4), 0);
  ScriptedRandom rnd(0);
  MoveCar::Car.Speed = 29;
  MoveCar::CrashDamage(0);
  EXPECT_EQ(Damage, 0);
  EXPECT_TRUE(Moved().empty());
  EXPECT_EQ(rnd.draws, 0);

  MoveCar::Car.Speed = 30;
  MoveCar::CrashDamage(0);
  EXPECT_EQ(Damage, InZone(0));
  EXPECT_EQ(rnd.draws, body->GetVertexCount());
  for (int i : Moved()) {
    EXPECT_TRUE(modDX6Windowed::InDentZone(0, start[size_t(i)].x, start[size_t(i)].z)) << "vertex " << i;
    EXPECT_NEAR(qv::rm::Length(body->GetVertex(i) - start[size_t(i)]), 0.05, 1e-4) << "one step";
  }

  // A flank at 100: zone 2 with strength 2, then the front corner twice with strength 1.
  Damage = 0;
  rnd.draws = 0;
  MoveCar::Car.Speed = 100;
  MoveCar::CrashDamage(2);
  EXPECT_EQ(Damage, 2 * InZone(2) + 2 * InZone(4));
  EXPECT_EQ(rnd.draws, 3 * body->GetVertexCount());
  for (int i : Moved()) {
    const Vec3 p = start[size_t(i)];
    EXPECT_TRUE(modDX6Windowed::InDentZone(0, p.x, p.z) || modDX6Windowed::InDentZone(2, p.x, p.z) ||
                modDX6Windowed::InDentZone(4, p.x, p.z))
        << "vertex " << i;
    EXPECT_LT(p.x, 0) << "only the left side";
  }
}

TEST_F(CrashOnTheBody, DamageOffLeavesTheBodyAndTheEngineAlone) {
  DamageEnd = 0;
  MoveCar::Car.Speed = 3000;
  const float cil = Vehicles[0].Cilinder;
  for (qv::Int side = 0; side < 4; ++side) MoveCar::CrashDamage(side);
  EXPECT_EQ(Damage, 0);
  EXPECT_TRUE(Moved().empty());
  EXPECT_EQ(Vehicles[0].Cilinder, cil);
}

TEST_F(CrashOnTheBody, TheEngineLosesItsShareOfTheDamageAndNeverGoesBelowNothing) {
  ScriptedRandom rnd(0);
  const float cil = Vehicles[0].Cilinder;
  ASSERT_GT(cil, 0);
  // Half the limit reached by this crash: the engine loses 1/120 of its size.
  MaxDamage = 2 * (InZone(0) * 1);
  MoveCar::Car.Speed = 30;
  MoveCar::CrashDamage(0);
  EXPECT_EQ(Damage * 2, MaxDamage);
  EXPECT_NEAR(Vehicles[0].Cilinder, cil - cil / 120, 1e-4);
  // Far past the limit in one crash: the engine stops at nothing, not below.
  MaxDamage = 1;
  MoveCar::Car.Speed = 30000;
  MoveCar::CrashDamage(1);
  EXPECT_EQ(Vehicles[0].Cilinder, 0);
}

TEST_F(CrashOnTheBody, PicksFollowTheDentedFlank) {
  // The camera 40 to the left of the body, level with it, looking at the left flank.
  auto& car = *FrRacer[0];
  frCamera->SetOrientation(&car, 1, 0, 0, 0, 1, 0);
  frCamera->SetPosition(&car, -40, 1, -12);
  h.platform().SetBackClip(100);
  const qv::Long cx = ScreenRect.Right / 2, cy = ScreenRect.Bottom / 2;
  ASSERT_TRUE(modRoutine::PickWithin(cx, cy, 60, 0));
  const float before = PickDist;
  ASSERT_GT(before, 30);
  // Deep dents of the left flank pull its vertices toward the middle of the body.
  for (int i = 0; i < 6; ++i) modDX6Windowed::DeformMesh(*body, 2, 400, true);
  EXPECT_EQ(Damage, 0) << "no points with the no-damage flag";
  ASSERT_TRUE(modRoutine::PickWithin(cx, cy, 60, 0));
  EXPECT_GT(PickDist, before + 1) << "the pick meets the flank where the dent put it";
}

TEST(CrashOnTheRoad, AWallHitDentsTheBodyAndTheDamageLimitEndsTheRace) {
  qv::test::RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  DamageEnd = -1;
  MaxDamage = 1000000;
  Damage = 0;
  // A wall along the car's left side, 8 units out.
  auto& car = *FrRacer[0];
  const Vec3 a = car.Transform({-8, -10, -40}), b = car.Transform({-8, 30, -40}), c = car.Transform({-8, 30, 200}),
             d = car.Transform({-8, -10, 200});
  auto wall = MeshOf({});
  const std::vector<Vec3> corners = {a, b, c, d};
  const std::vector<int32_t> faces = {4, 3, 2, 1, 0, 4, 0, 1, 2, 3, 0};
  wall->AddFaces(corners, {}, faces);
  auto wallFrame = dxRM->CreateFrame(frScene);
  wallFrame->AddVisual(wall);
  MoveCar::Pieces::PoseBody(0);
  auto& s = MoveCar::Car;
  s.Speed = 150;
  s.Step = 0;
  s.GroundAhead = 0;
  s.Rpm = 100;
  MoveCar::Pieces::WallProbes();
  const qv::Long afterOne = Damage;
  EXPECT_GT(afterOne, 0) << "a flank hit at 150 dents with strength 3";
  EXPECT_LT(s.Rpm, 100);
  ASSERT_TRUE(dsBuffer[2]);
  EXPECT_TRUE(dsBuffer[2]->IsPlaying()) << "the crash sound";
  // A second hit reaches the limit: the next tick ends the race.
  MaxDamage = afterOne + 1;
  MoveCar::Pieces::PoseBody(0);
  s.Speed = 150;
  MoveCar::Pieces::WallProbes();
  EXPECT_GT(Damage, afterOne);
  h.RunTicks(1);
  EXPECT_TRUE(h.Ended());
  bool shown = false;
  for (const auto& c : h.platform().Calls("DrawText")) shown = shown || c.find("Damage:") != std::string::npos;
  EXPECT_TRUE(shown) << "the end screen shows the damage";
  DamageEnd = 0;
}

}  // namespace
