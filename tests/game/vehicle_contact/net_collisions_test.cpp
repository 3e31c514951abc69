// The car against the network racers: probe points walked out of the body frame on the real
// scene, the box around each racer, and what a hit ahead, behind or beside does.
#include <gtest/gtest.h>

#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using qv::rm::Vec3;

struct Expect {
  int hitDist = 0;
  float slideL = 0, slideR = 0, rpm = 0;
  float yaw = 0;        // radians, positive to the right
  float dy = 0, dz = 0;  // where the body ends, in its own axes before the test
  bool crash = false;    // buffer 2 played
  bool slideLoop = false, slideOnce = false;
};

struct Case {
  const char* what;
  Vec3 at;  // the racer, in the car's own axes
  float step = 0, steer = 0;
  bool heard = true;
  Expect want;
};

class NetCollisions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.Load()); }
  void TearDown() override {
    NetSlots = 0;
    NetRacerHeard = {};
  }

  Expect Run(const Case& c) {
    MoveCar::Pieces::PoseBody(0);
    auto& body = *frCamera;
    const Vec3 p0 = body.GetPosition(nullptr);
    Vec3 f0, u0;
    body.GetOrientation(nullptr, &f0, &u0);
    const Vec3 r0 = body.Transform({1, 0, 0}) - p0;
    const Vec3 racer = body.Transform(c.at);
    NetSlots = 2;
    NetRacerHeard = {};
    NetRacerHeard[2] = c.heard;
    PosX[2] = racer.x, PosY[2] = racer.y, PosZ[2] = racer.z;
    PosX[1] = p0.x + 5000, PosY[1] = p0.y, PosZ[1] = p0.z;  // racer 1 far away
    NetRacerHeard[1] = true;
    auto& s = MoveCar::Car;
    s.HitDist = 0;
    s.SlideL = s.SlideR = s.Rpm = 0;
    s.InAir = 0;
    s.Step = c.step;
    s.Steer = c.steer;
    for (int b : {1, 2}) dsBuffer[static_cast<size_t>(b)]->Stop();
    dsBuffer[1]->SetFrequency(22050);

    MoveCar::CollideWithNetRacers();

    Expect got;
    got.hitDist = s.HitDist;
    got.slideL = s.SlideL, got.slideR = s.SlideR, got.rpm = s.Rpm;
    const Vec3 p1 = body.GetPosition(nullptr);
    Vec3 f1, u1;
    body.GetOrientation(nullptr, &f1, &u1);
    got.yaw = std::asin(std::clamp(Dot(f1, r0), -1.0f, 1.0f));
    got.dy = Dot(p1 - p0, u0), got.dz = Dot(p1 - p0, f0);
    got.crash = dsBuffer[2]->IsPlaying();
    const bool slide = dsBuffer[1]->IsPlaying() && dsBuffer[1]->GetFrequency() == 11025;
    got.slideLoop = slide && dsBuffer[1]->IsLooping();
    got.slideOnce = slide && !dsBuffer[1]->IsLooping();
    return got;
  }

  qv::test::RaceHarness h{{.scene = true}};
};

TEST_F(NetCollisions, EachSideTheProbesCover) {
  ASSERT_TRUE(dsBuffer[1] && dsBuffer[2]);
  const float dy = -16 * std::sin(0.5f), dz = 16 - 16 * std::cos(0.5f);
  const Case cases[] = {
      {"150 dead ahead: met beyond 30, nothing happens", {0, 0, 150}, 0, 0, true, {}},
      {"12 left and 20 ahead: the left lane meets it at 16", {-12, 0, 20}, 0, 0, true,
       {.hitDist = 13, .slideL = 1, .crash = true, .slideOnce = true}},
      {"12 right and 20 ahead", {12, 0, 20}, 0, 0, true, {.hitDist = 13, .slideR = 1, .crash = true, .slideOnce = true}},
      // Lanes 1 and 3 meet it too, the right one last.
      {"20 dead ahead: the nose is jolted up at the probe point", {0, 0, 20}, 0, 0, true,
       {.hitDist = 13, .slideR = 1, .dy = dy, .dz = dz, .crash = true, .slideOnce = true}},
      // Rear lanes 1 to 3 meet it; lane 0 of each side probe (12 behind) too.
      {"10 behind", {0, 0, -10}, 0, 0, true, {.rpm = 1500, .crash = true, .slideLoop = true}},
      {"10 behind while reversing slowly: the shove stays at its standstill size", {0, 0, -10}, -0.999f, 0, true,
       {.rpm = 1500, .crash = true, .slideLoop = true}},
      {"10 left: forward and rear lane 0, side lanes 1 to 3", {-10, 0, 0}, 1, 20, true,
       {.hitDist = 1, .slideL = 1 + 1 + 3 * 2 * 2, .rpm = 250, .yaw = 0.03f, .crash = true, .slideLoop = true}},
      {"10 right", {10, 0, 0}, 1, -20, true,
       {.hitDist = 1, .slideR = 1 + 1 + 3 * 2 * 2, .rpm = 250, .yaw = -0.03f, .crash = true, .slideLoop = true}},
      {"6.5 above, 20 ahead: inside the box", {0, 6.5f, 20}, 0, 0, true,
       {.hitDist = 13, .slideR = 1, .dy = dy, .dz = dz, .crash = true, .slideOnce = true}},
      {"7.5 above, 20 ahead: a racer on a bridge", {0, 7.5f, 20}, 0, 0, true, {}},
      {"a racer that has sent nothing", {0, 0, 20}, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Expect got = Run(c);
    EXPECT_EQ(got.hitDist, c.want.hitDist);
    EXPECT_NEAR(got.slideL, c.want.slideL, 1e-3);
    EXPECT_NEAR(got.slideR, c.want.slideR, 1e-3);
    EXPECT_NEAR(got.rpm, c.want.rpm, 1e-2);
    EXPECT_NEAR(got.yaw, c.want.yaw, 2e-4);
    // The side turns are made at their probe points, which shifts the body by a few hundredths.
    EXPECT_NEAR(got.dy, c.want.dy, 0.2);
    EXPECT_NEAR(got.dz, c.want.dz, 0.2);
    EXPECT_EQ(got.crash, c.want.crash);
    EXPECT_EQ(got.slideLoop, c.want.slideLoop);
    EXPECT_EQ(got.slideOnce, c.want.slideOnce);
  }
}

TEST_F(NetCollisions, OffLineNothingIsProbedAndInTheAirNothingIsHeard) {
  Case ahead{"", {-12, 0, 20}, 0, 0, true, {}};
  Run(ahead);
  NetSlots = 0;
  MoveCar::Car.HitDist = 0;
  MoveCar::Car.SlideL = 0;
  MoveCar::CollideWithNetRacers();
  EXPECT_EQ(MoveCar::Car.HitDist, 0);
  EXPECT_EQ(MoveCar::Car.SlideL, 0);

  // In the air the hit still counts, silently.
  NetSlots = 2;
  dsBuffer[2]->Stop();
  MoveCar::Car.InAir = 1;
  MoveCar::Pieces::PoseBody(0);
  MoveCar::CollideWithNetRacers();
  EXPECT_EQ(MoveCar::Car.HitDist, 13);
  EXPECT_EQ(MoveCar::Car.SlideL, 1);
  EXPECT_FALSE(dsBuffer[2]->IsPlaying());
}

}  // namespace
