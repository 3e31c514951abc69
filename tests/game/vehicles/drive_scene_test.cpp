// The car on the real scene of the default game folder (the null renderer, silent sound): its
// start, its probes on the generated roads, and whole races driven by the scripted driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/move_moto.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"
#include "tools/gamegen/tracks.h"

namespace {

using namespace modDeclareVar;
using MoveCar::Car;
using qv::test::RaceHarness;

TEST(DriveScene, TheCarStartsAtTheGridHeightAndSettlesOnTheRoadOnceItMoves) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  // Slot 12 off line: beside path point 3 at the grid's height, facing along the path.
  EXPECT_EQ(MoveCar::GridSlotOfPlayer, 12);
  EXPECT_FLOAT_EQ(PosY[0], GridSlot[12].Y);
  EXPECT_FLOAT_EQ(PosX[0], TrackPath[0][3] + GridSlot[12].X);
  EXPECT_EQ(Car.Gear, 1);
  EXPECT_EQ(Car.PathIndex, 3);
  qv::test::ScriptedDriver d;
  h.beforeTick = [&](long) { d.Tick(); };
  int air = 0, groundWithin30 = 0, moving = 0;
  float low = 1e9f, high = -1e9f;
  // The start straight runs some 300 points from the line.
  for (int t = 0; t < 140 && Car.PathIndex < 250; ++t) {
    h.RunTicks(1);
    air += Car.InAir;
    if (Car.Step <= 1) continue;
    ++moving;
    groundWithin30 += Car.GroundAhead;
    // The road lies 5.15 below the path point nearest the car.
    int k = 2;
    for (int j = 2; j <= static_cast<int>(TrackPath[0][0]); ++j)
      if (std::hypot(TrackPath[0][static_cast<size_t>(j)] - PosX[0], TrackPath[2][static_cast<size_t>(j)] - PosZ[0]) <
          std::hypot(TrackPath[0][static_cast<size_t>(k)] - PosX[0], TrackPath[2][static_cast<size_t>(k)] - PosZ[0]))
        k = j;
    const float above = PosY[0] - (TrackPath[1][static_cast<size_t>(k)] - 5.15f);
    low = std::min(low, above);
    high = std::max(high, above);
  }
  EXPECT_EQ(air, 0) << "never airborne on the start straight";
  ASSERT_GT(moving, 10);
  EXPECT_GT(groundWithin30, 0) << "the ground-ahead probe finds the road within 30";
  // The probes keep the ground 30 to 34 ahead at their dip: the frame rides 5.2 to 5.9 above it.
  EXPECT_GT(low, 4.8f);
  EXPECT_LT(high, 6.3f);
  EXPECT_LT(std::fabs(DirY[0]), 0.1f) << "the pitch stays small";
}

TEST(DriveScene, AnOpponentReversingOntoTheGridLeavesTheVehicleStandingOnTheRoad) {
  // Opponent 0 starts 17.7 from the player's slot, inside its crash window: it backs onto the
  // standing vehicle and bounces about it. Its body is no ground to climb or fall from.
  for (int vehicle : {0, 50}) {
    SCOPED_TRACE(vehicle == 0 ? "car" : "motorbike");
    RaceHarness h({.scene = true, .vehicle = vehicle});
    LastOpp = 0;
    ASSERT_TRUE(h.Load());
    const float gridY = PosY[0];
    float closest = 1e9f, low = gridY, high = gridY;
    int airAfterContact = 0;
    for (int t = 0; t < 80; ++t) {
      h.RunTicks(1);
      // Opponent slot 0 is racer 1.
      const float d = std::hypot(PosX[1] - PosX[0], PosZ[1] - PosZ[0]);
      closest = std::min(closest, d);
      low = std::min(low, PosY[0]);
      high = std::max(high, PosY[0]);
      if (closest < 12) airAfterContact += vehicle == 0 ? Car.InAir : MoveMoto::Moto.InAir;
    }
    ASSERT_LT(closest, 12) << "the opponent came back onto the grid";
    EXPECT_EQ(airAfterContact, 0);
    EXPECT_GT(low, gridY - 1);
    EXPECT_LT(high, gridY + 1);
    EXPECT_FALSE(h.Ended());
  }
}

TEST(DriveScene, AStartFromAFrontSlotBehindTheLineCountsTheLapOnlyOnceItIsDriven) {
  // On line the player takes the slot of its pilot number: slot 1 lies 330 behind the line.
  RaceHarness h({.scene = true, .netPilot = 1});
  qv::test::ScriptedDriver d;
  h.beforeTick = [&](long) { d.Tick(); };
  bool finished = false;
  h.seams.ShowRaceTime = [&] { finished = true; };
  ASSERT_TRUE(h.Load());
  OnLine = 0;  // nothing to send to: the harness has no race server
  ASSERT_EQ(MoveCar::GridSlotOfPlayer, 1);
  const int n = static_cast<int>(TrackPath[0][0]);
  long crossed = 0;
  while (!h.Ended() && h.ticks < n) {
    h.RunTicks(1);
    if (h.Ended()) break;
    if (crossed == 0 && PosX[0] > TrackPath[0][3] + 10) crossed = h.ticks;
    if (crossed == 0 || h.ticks < crossed + 20) {
      ASSERT_EQ(LapsDone[0], 0) << "tick " << h.ticks;
      ASSERT_EQ(RaceProgress[1][0], 0) << "tick " << h.ticks;
    }
  }
  ASSERT_GT(crossed, 0) << "the car reached the line";
  ASSERT_TRUE(h.Ended());
  EXPECT_TRUE(finished) << "the one lap was driven to its end";
  EXPECT_GT(h.ticks, crossed + 100) << "the race ran on past the line";
  EXPECT_GE(RaceResults[0].Distance, n - 200) << "a whole lap";
}

TEST(DriveScene, TheStartClearsWhatTheLastRaceLeftInTheDrivingState) {
  Car.RpmRatio = 50, Car.Steer = 5, Car.SlideL = 3, Car.SlideR = 2, Car.InAir = 1, Car.Roll = 0.2f;
  PathGap = 999;
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  EXPECT_EQ(Car.RpmRatio, 0);
  EXPECT_EQ(Car.Steer, 0);
  EXPECT_EQ(Car.SlideL + Car.SlideR, 0);
  EXPECT_EQ(Car.InAir, 0);
  EXPECT_EQ(Car.Roll, 0);
  EXPECT_EQ(PathGap, 0);
  // A shift in the first tick therefore starts from rest.
  GearType[0] = 1;
  KeyA = 1;
  h.RunTicks(1);
  EXPECT_EQ(Car.Gear, 2);
  EXPECT_EQ(Car.Step, 0);
  KeyA = 0;
  GearType[0] = 0;
}

TEST(DriveScene, TheResetSearchPassesTheHeardNetworkRacersAndStopsAfterOnePass) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  const int n = static_cast<int>(TrackPath[0][0]);
  NetSlots = 2;
  // Racer 1 sits 39 from point 10; racer 2 has sent nothing yet and stands on point 12.
  Car.PathIndex = 10;
  PosX[1] = TrackPath[0][10], PosZ[1] = TrackPath[2][10] + 39;
  NetRacerHeard[1] = true;
  PosX[2] = TrackPath[0][12], PosZ[2] = TrackPath[2][12];
  NetRacerHeard[2] = false;
  MoveCar::ResetCarOnTrack();
  EXPECT_GT(Car.PathIndex, 10);
  EXPECT_LT(Car.PathIndex, 12 + 40) << "past racer 1 only";
  // A racer whose 40 covers every point: one pass, then the car goes where the search stopped.
  Car.PathIndex = n - 1;
  for (int k = 2; k <= n; ++k) TrackPath[0][static_cast<size_t>(k)] = TrackPath[2][static_cast<size_t>(k)] = 0;
  PosX[1] = 0, PosZ[1] = 0;
  MoveCar::ResetCarOnTrack();
  EXPECT_GE(Car.PathIndex, 2);
  EXPECT_LE(Car.PathIndex, n);
  NetSlots = 0;
  NetRacerHeard = {};
}

TEST(DriveScene, TheBrakeLightsLightUnderTheBrakeAndGoOutAfterwards) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  const auto& lights = *h.window().LightFaces;
  ASSERT_GT(lights(0, 0, 0), 0);
  const int face = lights(1, 0, 0);
  h.platform().script = {qv::test::DownAtTick(40, 3), qv::test::UpAtTick(40, 6)};
  h.RunTicks(4);
  EXPECT_EQ(MbRacer[0]->GetFace(face).GetColor(), 0xFFFF0000u);
  h.RunTicks(3);
  EXPECT_EQ(MbRacer[0]->GetFace(face).GetColor(), 0xFF800000u);
}

TEST(DriveScene, AValueThatIsNotANumberKeepsThePoseAndTheRace) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  h.RunTicks(3);
  const float x = PosX[0], y = PosY[0], z = PosZ[0];
  Car.Speed = std::nanf("");
  Car.Rpm = 50;
  h.RunTicks(1);
  EXPECT_FLOAT_EQ(PosX[0], x);
  EXPECT_FLOAT_EQ(PosY[0], y);
  EXPECT_FLOAT_EQ(PosZ[0], z);
  EXPECT_EQ(Car.Speed, 0);
  EXPECT_EQ(Car.Step, 0);
  EXPECT_FALSE(h.Ended());
  EXPECT_EQ(MoveCar::NonFiniteTicks, 1);
  h.RunTicks(5);
  EXPECT_FALSE(h.Ended());
  EXPECT_TRUE(h.platform().Calls("ShowMessage").empty());
}

TEST(DriveScene, F1PutsTheCarBackOnItsPathPointStoppedWithTheHeldKeysCleared) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  h.RunTicks(2);
  Car.Rpm = 100, Car.Speed = 50, Car.Gear = 4;
  KeyUp = 1, KeyA = 1;
  h.platform().script = {qv::test::DownAtTick(112, 3)};
  h.RunTicks(1);
  const size_t k = static_cast<size_t>(Car.PathIndex);
  EXPECT_NEAR(PosX[0], TrackPath[0][k], 1e-3);
  EXPECT_NEAR(PosY[0], TrackPath[1][k] + 0.5f, 0.6f);
  EXPECT_NEAR(PosZ[0], TrackPath[2][k], 1e-3);
  EXPECT_EQ(Car.Gear, 1);
  EXPECT_EQ(Car.Speed, 0);
  EXPECT_EQ(KeyUp, 0);
  EXPECT_EQ(KeyA, 1) << "A, Z and Esc stay as held";
}

TEST(DriveScene, TheScriptedDriverPressesF1WhenTheCarHasFallenBelowTheRoad) {
  // Below the road no probe finds ground, and the search for the path looks only across it, so
  // the car falls on until the player puts it back.
  RaceHarness h({.scene = true});
  qv::test::ScriptedDriver d;
  int pressed = 0;
  h.beforeTick = [&](long) {
    d.Tick();
    pressed += KeyF1;
  };
  ASSERT_TRUE(h.Load());
  h.RunTicks(2);
  const float below = PosY[0] - 300;
  PosY[0] = below;
  Car.InAir = 1;
  Car.Rpm = Car.Speed = Car.Step = Car.GripSpeed = 0;
  h.RunTicks(60);
  EXPECT_LT(PosY[0], below) << "still falling";
  EXPECT_EQ(pressed, 0);
  h.RunTicks(80);
  EXPECT_EQ(pressed, 1);
  const size_t k = static_cast<size_t>(Car.PathIndex);
  EXPECT_NEAR(PosY[0], TrackPath[1][k], 10) << "back on the road";
  EXPECT_GT(Car.Step, 0) << "and driving on";
}

TEST(DriveScene, ATimeTrialPaysItsCheckpointsOnEveryLap) {
  RaceHarness h({.scene = true, .typeRace = 1, .laps = 2});
  qv::test::ScriptedDriver d;
  h.beforeTick = [&](long) { d.Tick(); };
  bool finished = false;
  h.seams.ShowRaceTime = [&] { finished = true; };
  ASSERT_TRUE(h.Load());
  ASSERT_EQ(TimeTrial.NCheck, 2);
  int paid = 0;
  auto left = [] { return TimeTrial.LeftH * 3600.0 + TimeTrial.LeftM * 60.0 + TimeTrial.LeftS; };
  double before = left();
  while (!h.Ended() && h.ticks < 5000) {
    h.RunTicks(1);
    if (h.Ended()) break;
    if (left() > before + 1) ++paid;
    before = left();
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(paid, 4) << "two checkpoints a lap, two laps";
}

TEST(DriveScene, ASlideMovesTheBodySidewaysAndTheFrontWheelsSwingByHalvingSteps) {
  RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  auto& v = Vehicles[static_cast<size_t>(NCar[0])];
  namespace P = MoveCar::Pieces;
  // Facing +X on the grid, the body's own X axis (its right) points along -Z.
  P::PoseBody(1);
  const auto before = frCamera->GetPosition(nullptr);
  v.SlideMax = 100;
  v.SlideDecay = 0.5f;
  Car.SlideL = 2, Car.SlideR = 0, Car.Step = 10, Car.InAir = 0;
  P::SlideMotion();
  const auto after = frCamera->GetPosition(nullptr);
  EXPECT_NEAR(after.z - before.z, -2, 1e-4) << "a left-hand slide drifts the body to its right";
  EXPECT_NEAR(after.x - before.x, 0, 1e-4);
  EXPECT_FLOAT_EQ(Car.SlideL, 1.5f);
  // The front pivots follow the left key toward MaxSteer / 10.
  v.MaxSteer = 5;
  v.SteerRate = 0.25f;
  Car.WheelSteer = 0;
  KeyLeft = 1, KeyRight = 0;
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    P::ClosingPose(0);
    seen.push_back(Car.WheelSteer);
  }
  KeyLeft = 0;
  EXPECT_EQ(seen, (std::vector<float>{-0.125f, -0.25f, -0.375f, -0.4375f, -0.46875f}));
  qv::rm::Vec3 dir{}, up{};
  FrSteer[0][0]->GetOrientation(FrRacer[0].get(), &dir, &up);
  EXPECT_NEAR(std::atan2(dir.x, dir.z), -0.46875, 1e-4) << "the pivots turned as far as WheelSteer says";
}

// A whole race on one generated track: the driver gets round with no return to the track, never
// the wrong way, at a mean of at least two path points a tick.
class DriveRound : public ::testing::TestWithParam<int> {};

TEST_P(DriveRound, TheScriptedDriverFinishesTheRace) {
  const int race = GetParam();
  RaceHarness h({.scene = true, .race = race, .laps = 3});
  qv::test::ScriptedDriver d;
  int wrongWay = 0, resets = 0;
  h.beforeTick = [&](long) { d.Tick(); };
  // A finished race (end type 1) shows the race records.
  bool finished = false;
  h.seams.ShowRaceTime = [&] { finished = true; };
  ASSERT_TRUE(h.Load());
  const int n = static_cast<int>(TrackPath[0][0]);
  const bool circuit = Races[static_cast<size_t>(race)].TypeTrack == 0;
  const int laps = circuit ? 3 : 1;
  const long budget = static_cast<long>(laps) * n / 2;
  float lastX = PosX[0], lastZ = PosZ[0];
  while (!h.Ended() && h.ticks < budget + 200) {
    h.RunTicks(1);
    if (h.Ended()) break;
    // A return to the track moves the car further in one tick than it ever drives.
    if (std::hypot(PosX[0] - lastX, PosZ[0] - lastZ) > 80) ++resets;
    lastX = PosX[0], lastZ = PosZ[0];
    wrongWay += WrongWay == 1;
    EXPECT_EQ(KeyF1, 0);
  }
  SCOPED_TRACE(Races[static_cast<size_t>(race)].NameRace);
  ASSERT_TRUE(h.Ended()) << "the race did not end within " << h.ticks << " ticks";
  EXPECT_LE(h.ticks, budget);
  EXPECT_TRUE(finished);
  const auto& result = RaceResults[0];
  EXPECT_EQ(result.NLap, laps);
  for (int l = 1; l <= laps; ++l) {
    const auto& t = result.Laps[static_cast<size_t>(l)];
    EXPECT_GT(t.M * 60 + t.S + t.Ms, 0) << "lap " << l;
  }
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(wrongWay, 0);
}

// Every generated track, dirt and night included.
INSTANTIATE_TEST_SUITE_P(GeneratedTracks, DriveRound,
                         ::testing::Range(0, static_cast<int>(qv::gamegen::DefaultTrackDesigns().size())),
                         [](const auto& info) { return "Track" + std::to_string(info.param); });

}  // namespace
