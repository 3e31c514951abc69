// The car's probes on roads built in code: a long flat road, a step down, a ramp and a wall
// across the road, raced on the real scene with the throttle held.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/move_moto.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"
#include "tools/gamegen/folder.h"
#include "tools/gamegen/model.h"

namespace {

using namespace modDeclareVar;
using MoveCar::Car;
namespace gg = qv::gamegen;

constexpr float kRide = 5.15f;  // the road lies this far below the path
constexpr int kPoints = 20000;

// A straight path along +X, point 3 at the origin, at the height the road profile gives.
std::vector<qv::game::RoadPoint> StraightPath(const std::function<float(float)>& road) {
  std::vector<qv::game::RoadPoint> p;
  for (int k = 1; k <= kPoints; ++k) {
    const float x = static_cast<float>(k - 3);
    p.push_back({x, road(x) + kRide, 0, 1, 0, 0, 0});
  }
  return p;
}

// The road as quads 80 wide and `len` long (faces far longer than a unit), its height from the
// profile at each quad's ends; a wall across the road at wallX when given.
std::vector<uint8_t> RoadMesh(const std::function<float(float)>& road, float len, float wallX = 0) {
  gg::Mesh m;
  const uint32_t grey = m.Mat(0xFF808080u);
  for (float x = -600; x < kPoints; x += len) {
    const float y0 = road(x), y1 = road(x + len);
    m.AddPolygonFacing({{x, y0, -40}, {x + len, y1, -40}, {x + len, y1, 40}, {x, y0, 40}}, {0, 1, 0}, grey);
  }
  if (wallX != 0) {
    const float y = road(wallX);
    m.AddPolygonFacing({{wallX, y, -60}, {wallX, y + 30, -60}, {wallX, y + 30, 60}, {wallX, y, 60}}, {-1, 0, 0}, grey);
  }
  return gg::MeshBytes(m);
}

qv::test::HarnessOptions On(const std::function<float(float)>& road, float len = 100, float wallX = 0) {
  qv::test::HarnessOptions o;
  o.scene = true;
  o.track = qv::test::CodeTrack{StraightPath(road), RoadMesh(road, len, wallX), 1, 45};
  return o;
}

// Holds the throttle and the automatic box; calls `each` after every tick.
void Drive(qv::test::RaceHarness& h, int ticks, const std::function<void()>& each) {
  for (int t = 0; t < ticks && !h.Ended(); ++t) {
    KeyUp = 1;
    h.RunTicks(1);
    each();
  }
}

TEST(CodeTrack, OnAFlatRoadTheCarRidesAtItsHeightNeverAirborneWithItsPitchBounded) {
  const auto flat = [](float) { return -kRide; };
  qv::test::RaceHarness h(On(flat));
  ASSERT_TRUE(h.Load());
  ASSERT_EQ(ScreenW, 640);
  int air = 0, moving = 0;
  float low = 1e9f, high = -1e9f, pitch = 0;
  Drive(h, 300, [&] {
    air += Car.InAir;
    if (Car.Step < 1) return;
    ++moving;
    const float above = PosY[0] - flat(PosX[0]);
    low = std::min(low, above), high = std::max(high, above);
    pitch = std::max(pitch, std::fabs(DirY[0]));
  });
  ASSERT_GT(moving, 100) << "the car drove";
  EXPECT_EQ(Races[static_cast<size_t>(CurRace)].NameRace, "Code");
  EXPECT_GT(PosX[0], 2000);
  EXPECT_EQ(air, 0);
  EXPECT_GT(low, 5.0f);
  EXPECT_LT(high, 6.1f);
  EXPECT_LT(pitch, 0.05f);
  EXPECT_FALSE(h.Ended());
}

TEST(CodeTrack, AStepDownDeeperThanTheProbesReachMakesTheCarAirborneAndItLands) {
  const auto step = [](float x) { return x < 2500 ? -kRide : -kRide - 60; };
  qv::test::RaceHarness h(On(step));
  ASSERT_TRUE(h.Load());
  bool flew = false;
  int afterLanding = -1;
  float lowest = 1e9f;
  Drive(h, 600, [&] {
    if (PosX[0] > 2500 && Car.InAir) flew = true;
    if (flew && afterLanding < 0 && !Car.InAir && PosY[0] < -30) afterLanding = 0;
    if (afterLanding >= 0) {
      ++afterLanding;
      lowest = std::min(lowest, PosY[0] - step(PosX[0]));
    }
  });
  EXPECT_TRUE(flew);
  ASSERT_GT(afterLanding, 60) << "it landed on the lower road";
  EXPECT_GT(lowest, 4.0f) << "never through the road";
  const float above = PosY[0] - step(PosX[0]);
  EXPECT_GT(above, 5.0f);
  EXPECT_LT(above, 6.5f) << "settled at its ride height";
}

TEST(CodeTrack, ARampIsClimbedWithTheSlopeAboveOne) {
  const auto ramp = [](float x) { return x < 1500 ? -kRide : -kRide + (x - 1500) * 0.05f; };
  qv::test::RaceHarness h(On(ramp, 20));
  ASSERT_TRUE(h.Load());
  float most = 0;
  Drive(h, 400, [&] {
    if (PosX[0] > 1700) most = std::max(most, Car.Slope);
  });
  ASSERT_GT(PosX[0], 1800);
  EXPECT_GT(most, 1) << "nose up on the climb";
  EXPECT_LT(most, 6);
  EXPECT_GT(PosY[0] - ramp(PosX[0]), 3) << "still above the ramp";
}

TEST(CodeTrack, AWallAcrossTheRoadBouncesTheCarBack) {
  const auto flat = [](float) { return -kRide; };
  qv::test::RaceHarness h(On(flat, 100, 1800));
  ASSERT_TRUE(h.Load());
  bool bounced = false;
  float furthest = -1e9f;
  Drive(h, 400, [&] {
    furthest = std::max(furthest, PosX[0]);
    if (Car.GroundAhead == 1 && Car.Rpm < 0 && PosX[0] > 1700) bounced = true;
  });
  EXPECT_TRUE(bounced) << "nose first into the wall: the revs turn negative";
  EXPECT_LT(furthest, 1800) << "the car never passes the wall";
}

// The motorbike on the same roads: its ground probes are the car's; it meets walls with two inner
// probes, which do no damage.
TEST(CodeTrack, OnAFlatRoadTheMotorbikeRidesAtItsHeightInTheCockpitAndFromBehind) {
  const auto flat = [](float) { return -kRide; };
  for (int view : {0, 2}) {
    SCOPED_TRACE(view);
    auto o = On(flat);
    o.vehicle = 50;
    qv::test::RaceHarness h(o);
    ASSERT_TRUE(h.Load());
    const auto& s = MoveMoto::Moto;
    int air = 0, moving = 0;
    float low = 1e9f, high = -1e9f;
    Drive(h, 300, [&] {
      KeyPgUp = h.window().View < view ? 1 : 0;
      air += s.InAir;
      if (s.Step < 1) return;
      ++moving;
      const float above = PosY[0] - flat(PosX[0]);
      low = std::min(low, above), high = std::max(high, above);
    });
    ASSERT_GT(moving, 100) << "the motorbike rode";
    EXPECT_GT(PosX[0], 2000);
    EXPECT_EQ(air, 0);
    EXPECT_GT(low, 5.0f);
    EXPECT_LT(high, 6.5f);
  }
}

TEST(CodeTrack, AWallAcrossTheRoadBouncesTheMotorbikeBackUndented) {
  const auto flat = [](float) { return -kRide; };
  auto o = On(flat, 100, 1800);
  o.vehicle = 50;
  qv::test::RaceHarness h(o);
  DamageEnd = -1;
  ASSERT_TRUE(h.Load());
  auto& body = *MbRacer[0];
  std::vector<qv::rm::Vec3> start;
  for (int i = 0; i < body.GetVertexCount(); ++i) start.push_back(body.GetVertex(i));
  const auto& s = MoveMoto::Moto;
  bool bounced = false;
  float furthest = -1e9f;
  Drive(h, 400, [&] {
    furthest = std::max(furthest, PosX[0]);
    if (s.GroundAhead == 1 && s.Rpm < 0 && PosX[0] > 1700) bounced = true;
  });
  DamageEnd = 0;
  EXPECT_TRUE(bounced);
  EXPECT_LT(furthest, 1800);
  int moved = 0;
  for (int i = 0; i < body.GetVertexCount(); ++i) moved += !(body.GetVertex(i) == start[static_cast<size_t>(i)]);
  EXPECT_EQ(moved, 0) << "a wall never dents the bike";
}

}  // namespace
