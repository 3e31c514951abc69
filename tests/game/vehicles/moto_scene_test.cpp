// The motorbike on the real scene of the default game folder (the null renderer, silent sound):
// its start, the lean and the wheelie, the rider's legs, its probes, its reset, and whole races
// ridden by the scripted driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_moto.h"
#include "game/vehicles/vehicle_effects.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"

namespace {

using namespace modDeclareVar;
using qv::rm::Vec3;
using qv::test::RaceHarness;
namespace MP = MoveMoto::Pieces;

// A leg stands out of sight when it is far above its racer.
bool Hidden(size_t leg) { return FrLeg[leg][0]->GetPosition(FrRacer[0].get()).y > 5000; }

// A motorbike race loaded on the first track, its pieces run inside the motorbike's scope.
class Motorbike : public ::testing::Test {
 protected:
  // The order matters: leftover values go in first, Load must clear them, and only then are the
  // key globals zeroed, so that no test starts with a key held by an earlier one. A failed
  // assertion here makes gtest skip the test's body.
  void SetUp() override {
    // What the last race left: the start must clear it.
    ::MoveMoto::Moto.Lean = 0.3f, ::MoveMoto::Moto.Wheelie = 0.2f, ::MoveMoto::Moto.RpmRatio = 9;
    ::MoveMoto::Moto.Steer = 4, ::MoveMoto::Moto.SlideL = 2, ::MoveMoto::Moto.InAir = 1;
    ::MoveMoto::Moto.KneeOut = -3, ::MoveMoto::Moto.LegCount = 5, ::MoveMoto::Moto.LegStateR = 2;
    PathGap = 900;
    ASSERT_TRUE(h.Load());
    KeyJoy = 0;
    KeyUp = KeyDown = KeyLeft = KeyRight = KeySpace = KeyCtrl = 0;
  }
  // Must stay declared ahead of moto. Members are built in order and destroyed in reverse, so the
  // motorbike's scope opens after the harness exists and closes before it goes.
  RaceHarness h{{.scene = true, .vehicle = 50}};
  // While this lives, the pieces shared with the car, such as MoveCar::Pieces::Pedals, work on the
  // motorbike's state. As a member it covers the whole body of each test.
  MoveCar::Stepping moto{::MoveMoto::Moto, MoveMoto::Rules()};
  // A reference to the live record, not a copy: a test that changes Vehicles[50] and needs the old
  // values must take its own copy.
  const qv::game::VehicleRec& v = Vehicles[50];
};

TEST_F(Motorbike, TheStartClearsTheLastRaceAndTheFirstTickStandsOnTheGridSlot) {
  const auto& s = ::MoveMoto::Moto;
  for (float x : {s.Lean, s.Wheelie, s.RpmRatio, s.Steer, s.SlideL, s.SlideR}) EXPECT_EQ(x, 0);
  EXPECT_EQ(s.InAir, 0);
  EXPECT_EQ(PathGap, 0);
  for (int x : {s.KneeOut, s.FeetOut, s.LegCount, s.LegCountL, s.LegCountR, s.LegStateL, s.LegStateR}) EXPECT_EQ(x, 0);
  EXPECT_EQ(s.HitBox, 1);
  EXPECT_EQ(s.Gear, 1);
  EXPECT_EQ(s.PathIndex, 3);
  EXPECT_EQ(s.PathCheckIndex, 3);
  // Worked out before the tick from path point 3 plus the offsets of grid slot 12. With no key
  // held, the first tick must leave the bike exactly there.
  const float x = TrackPath[0][3] + GridSlot[12].X, z = TrackPath[2][3] + GridSlot[12].Z;
  h.RunTicks(1);
  EXPECT_FLOAT_EQ(PosX[0], x);
  EXPECT_FLOAT_EQ(PosZ[0], z);
  const Vec3 body = FrRacer[0]->GetPosition(nullptr);
  EXPECT_NEAR(body.x, x, 1e-3);
  EXPECT_NEAR(body.z, z, 1e-3);
}

// The first index of FrLeg picks the leg, the second the racer. Legs 0 and 1 are the left one on
// its peg and on the ground, legs 2 and 3 the same for the right. One of each pair is shown and
// the other is parked high above the bike.
TEST_F(Motorbike, TheRiderSitsOnTheBikeWithTheLeftFootDownOnAsphalt) {
  ASSERT_EQ(RoadEarth, 0);
  for (size_t leg = 0; leg < 4; ++leg) ASSERT_TRUE(FrLeg[leg][0]) << leg;
  EXPECT_TRUE(Hidden(0));
  EXPECT_FALSE(Hidden(1));
  EXPECT_FALSE(Hidden(2));
  EXPECT_TRUE(Hidden(3));
  // The legs' pivots sit beside the seat, the left ones on the left.
  EXPECT_LT(FrLeg[1][0]->GetParent()->GetPosition(FrRacer[0].get()).x, 0);
  EXPECT_GT(FrLeg[2][0]->GetParent()->GetPosition(FrRacer[0].get()).x, 0);
  EXPECT_FALSE(FrLeg[0][1]) << "no other racer rides";
}

TEST_F(Motorbike, TheLeanGoesToItsViewsLimitAndReturnsByItsViewsStep) {
  struct Case {
    qv::Int ext;
    float limit, back;
  };
  // The argument is 0 for the cockpit and 1 for the outside views. The cockpit leans less far, to
  // 0.4 rather than 1.0, and comes back by three roll steps a call rather than five.
  for (const Case& c : {Case{0, 0.4f, v.RollStep * 3}, Case{1, 1.0f, v.RollStep * 5}}) {
    SCOPED_TRACE(c.ext);
    auto& s = ::MoveMoto::Moto;
    s.Lean = 0, s.Steer = 0, s.Step = 10;
    // Held short of the steering limit, past which the lean stops growing.
    KeyLeft = 1;
    // Clearing Steer ahead of each call keeps it at one SteerRate afterwards, however many calls
    // are made, so the lean alone builds up.
    for (int t = 0; t < 60; ++t) s.Steer = 0, MP::Steering(c.ext);
    EXPECT_GE(s.Lean, c.limit);
    // The lean may pass its limit by less than one RollRate, because the last step is added whole
    // and not cut to the limit.
    EXPECT_LT(s.Lean, c.limit + v.RollRate);
    EXPECT_FLOAT_EQ(s.Steer, v.SteerRate);
    // Without the clearing, Steer now builds up from call to call and must stop exactly at
    // MaxSteer.
    for (int t = 0; t < 60; ++t) MP::Steering(c.ext);
    EXPECT_EQ(s.Steer, v.MaxSteer);
    KeyLeft = 0;
    const float held = s.Lean;
    MP::Steering(c.ext);
    EXPECT_FLOAT_EQ(s.Lean, held - c.back);
    // Far more calls than the return needs, so that a lean which swung past upright or jittered
    // about it would show up as something other than exactly 0.
    for (int t = 0; t < 2000; ++t) MP::Steering(c.ext);
    EXPECT_EQ(s.Lean, 0) << "never past upright";
    KeyRight = 1;
    for (int t = 0; t < 60; ++t) s.Steer = 0, MP::Steering(c.ext);
    EXPECT_LE(s.Lean, -c.limit);
    KeyRight = 0;
  }
}

TEST_F(Motorbike, TheOppositeKeyForgetsTheBendAtOnceAndTheJoystickIsNeverRead) {
  auto& s = ::MoveMoto::Moto;
  s.Step = 10;
  // Steer is positive to the left. Starting from -10, one call with the left key must give
  // +SteerRate, not -10 + SteerRate: the old bend is dropped before the new step is added.
  s.Steer = -10;
  KeyLeft = 1;
  MP::Steering(1);
  EXPECT_FLOAT_EQ(s.Steer, v.SteerRate);
  s.Steer = 10;
  KeyLeft = 0, KeyRight = 1;
  MP::Steering(1);
  EXPECT_FLOAT_EQ(s.Steer, -v.SteerRate);
  // A stick pushed hard left while no key is held: the keys alone steer.
  KeyRight = 0;
  KeyJoy = 1;
  h.platform().joystick = {true, 0, 32767, 0};
  s.Steer = 0;
  MP::Steering(1);
  EXPECT_EQ(s.Steer, 0);
  // The stick must not reach the steering by way of the keys either, so the key global is checked
  // as well as Steer.
  EXPECT_EQ(KeyLeft, 0);
  EXPECT_TRUE(h.platform().Calls("PrintOnWindow(10,200").empty());
}

TEST_F(Motorbike, CoastingKeepsThePedalKeys) {
  auto& s = ::MoveMoto::Moto;
  s.Gear = 2, s.Rpm = 50;
  KeyUp = 1, KeyDown = 1, KeySpace = 1;  // the handbrake makes it coast
  MoveCar::Pieces::Pedals();
  EXPECT_EQ(KeyUp, 1);
  EXPECT_EQ(KeyDown, 1);
  // Only the engine brake comes off the revs: neither the throttle nor the brake pedal has acted,
  // though both keys are down and stay down.
  EXPECT_FLOAT_EQ(s.Rpm, 50 - v.EngineBrake);
}

TEST_F(Motorbike, TheWheelieRisesHoldsAndSinksToNothingBelowZero) {
  auto& s = ::MoveMoto::Moto;
  s.Step = 5, s.Rpm = 10, s.GripSpeed = 0;
  KeyCtrl = 1;
  // The front gains 0.05 a call and stops at 0.35, hence the repeated last entry. The revs and the
  // grip speed go on growing at that ceiling: after eight calls Rpm is 10 + 16 = 26 and GripSpeed
  // is 80.
  const std::vector<float> up{0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.35f};
  for (size_t t = 0; t < up.size(); ++t) {
    MP::WheelieKey(1);
    EXPECT_NEAR(s.Wheelie, up[t], 1e-6) << t;
    EXPECT_FLOAT_EQ(s.Rpm, 10 + 2 * (t + 1.0f));
    EXPECT_FLOAT_EQ(s.GripSpeed, 10 * (t + 1.0f));
  }
  // Above the up-shift revs less five the front comes down slowly, and to 0 exactly.
  s.Rpm = v.UpShift;
  MP::WheelieKey(1);
  EXPECT_NEAR(s.Wheelie, 0.34f, 1e-6);
  KeyCtrl = 0;
  std::vector<float> seen;
  // With Ctrl released the front sinks by 0.05 a call: 0.34 goes to 0.29, and after six calls to
  // 0.04. The seventh would give -0.01 and has to stop at 0, so nine calls also cover resting
  // there.
  for (int t = 0; t < 9; ++t) MP::WheelieKey(1), seen.push_back(s.Wheelie);
  EXPECT_NEAR(seen[0], 0.29f, 1e-6);
  EXPECT_EQ(seen.back(), 0);
  for (float w : seen) EXPECT_GE(w, 0);
  // So the engine is pitched by 450 a rev.
  MP::EnginePitch();
  s.Rpm = 100;
  MP::EnginePitch();
  // 100 revs at 450 each make 45000; the other 9000 of the expected 54000 does not come from the
  // revs.
  EXPECT_EQ(dsBuffer[0]->GetFrequency(), 54000);
}

TEST_F(Motorbike, AWheelieLiftsTheFrontAboutAPointBehindAndTheLeanTiltsAboutAPointBelow) {
  auto& s = ::MoveMoto::Moto;
  PosX[0] = 0, PosY[0] = 5, PosZ[0] = 0;
  DirX[0] = 0, DirY[0] = 0, DirZ[0] = 1;
  auto& racer = *FrRacer[0];
  MoveCar::PoseFrame(racer);
  // Taken from the upright pose. Turning a frame about a point leaves that point where it was, so
  // finding these two unmoved afterwards proves which pivots were used.
  const Vec3 behind = racer.Transform({0, 0, -15}), below = racer.Transform({0, -5, 0});
  s.Wheelie = 0.3f, s.Lean = 0;
  MP::BodyLeanAndWheelie();
  Vec3 front, up;
  racer.GetOrientation(nullptr, &front, &up);
  EXPECT_NEAR(front.y, std::sin(0.3f), 1e-4) << "the nose is up";
  const Vec3 b = racer.Transform({0, 0, -15});
  EXPECT_NEAR(b.y, behind.y, 1e-3);
  EXPECT_NEAR(b.z, behind.z, 1e-3);
  // Posed afresh from the position and direction, since the wheelie has already turned the frame
  // and the lean would be added on top of it.
  MoveCar::PoseFrame(racer);
  s.Wheelie = 0, s.Lean = 0.3f;
  MP::BodyLeanAndWheelie();
  racer.GetOrientation(nullptr, &front, &up);
  // A Lean of 0.3 tilts the body by only 0.2, whereas the cockpit camera below takes the full 0.3.
  EXPECT_NEAR(up.x, -std::sin(0.2f), 1e-4) << "leaning left, facing +Z: the top goes to -X";
  const Vec3 l = racer.Transform({0, -5, 0});
  EXPECT_NEAR(l.x, below.x, 1e-3);
  EXPECT_NEAR(l.y, below.y, 1e-3);

  // The cockpit camera: lifted about a point 5 behind, leaned about a point 3 below.
  auto& cam = *frCamera;
  MoveCar::PoseFrame(cam);
  MP::LeanView(0);
  // Here the pivot is read after the lean and compared with a fresh upright pose further down, the
  // reverse of the order used for the body.
  const Vec3 camBelow = cam.Transform({0, -3, 0});
  Vec3 cf, cu;
  cam.GetOrientation(nullptr, &cf, &cu);
  EXPECT_NEAR(cu.x, -std::sin(0.3f), 1e-4);
  MoveCar::PoseFrame(cam);
  EXPECT_NEAR(cam.Transform({0, -3, 0}).x, camBelow.x + 0, 1e-3);
  const Vec3 camBehind = cam.Transform({0, 0, -5});
  // Ctrl is up, so the call takes the wheelie from 0.2 to 0.15 and then lifts the camera by the
  // new value. The expected sine is therefore that of 0.15.
  s.Wheelie = 0.2f, s.Step = 0;
  MP::WheelieKey(0);
  cam.GetOrientation(nullptr, &cf, &cu);
  EXPECT_NEAR(cf.y, std::sin(0.15f), 1e-4) << "the front sank by 0.05 first, then the camera lifted";
  EXPECT_NEAR(cam.Transform({0, 0, -5}).y, camBehind.y, 1e-3);
  // The outside views leave the camera to the smoothing.
  MoveCar::PoseFrame(cam);
  MP::WheelieKey(1);
  cam.GetOrientation(nullptr, &cf, &cu);
  EXPECT_NEAR(cf.y, 0, 1e-6);
}

TEST_F(Motorbike, OnAsphaltTheLeftLegLiftsUnderWayAndGoesDownAtTheStop) {
  auto& s = ::MoveMoto::Moto;
  // Both left legs are recorded while LegCount is 0, to show later that raising and lowering the
  // foot leaves no error behind in their frames.
  const qv::rm::Mat4 start0 = FrLeg[0][0]->GetTransform(), start1 = FrLeg[1][0]->GetTransform();
  s.Step = 3;
  // Two calls more than the lift needs, to show that the count holds at 12 and the leg is not
  // turned any further.
  for (int t = 1; t <= 14; ++t) {
    MP::Legs();
    EXPECT_EQ(s.LegCount, std::min(t, 12)) << t;
  }
  EXPECT_FALSE(Hidden(0)) << "the left foot is on its peg";
  EXPECT_TRUE(Hidden(1));
  s.Step = 0;
  // Twelve calls undo the twelve of the lift. At 0 the two left legs swap back, the one on the
  // ground being shown again.
  for (int t = 13; t <= 24; ++t) MP::Legs();
  EXPECT_EQ(s.LegCount, 0);
  EXPECT_TRUE(Hidden(0));
  EXPECT_FALSE(Hidden(1));
  // Back at the start pose.
  const qv::rm::Mat4 end0 = FrLeg[0][0]->GetTransform(), end1 = FrLeg[1][0]->GetTransform();
  // Row 3 of the matrix holds the position and gets the looser tolerance; the other rows hold the
  // rotation.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The hidden leg stands 10000 up, where a Single keeps a few thousandths.
      EXPECT_NEAR(end0.m[i][j], start0.m[i][j], i == 3 ? 0.01 : 1e-3);
      EXPECT_NEAR(end1.m[i][j], start1.m[i][j], i == 3 ? 0.01 : 1e-3);
    }

  // A left bend at speed puts the knee out, in 8 steps; the brake then puts the feet out, in 5.
  s.Step = 6;
  s.LegCount = 12;  // held on the peg
  // KneeOut carries the side in its sign, negative for a left bend, and stops at 8 either way of
  // counting the calls.
  KeyLeft = 1;
  for (int t = 1; t <= 10; ++t) {
    MP::Legs();
    EXPECT_EQ(s.KneeOut, -std::min(t, 8)) << t;
  }
  KeyLeft = 0;
  KeyDown = 1;
  // Eight calls bring the knee in from -8 to 0. FeetOut is read only after eight more, by when it
  // must have stopped at 5.
  for (int t = 0; t < 8; ++t) MP::Legs();
  EXPECT_EQ(s.KneeOut, 0);
  for (int t = 0; t < 8; ++t) MP::Legs();
  EXPECT_EQ(s.FeetOut, 5);
  KeyDown = 0;
  for (int t = 0; t < 5; ++t) MP::Legs();
  EXPECT_EQ(s.FeetOut, 0);
}

// On dirt each leg has its own count and state, LegCountL with LegStateL and LegCountR with
// LegStateR, where asphalt uses the single LegCount.
TEST_F(Motorbike, OnDirtBothLegsLiftAndAtWalkingPaceOnlyTheLeftComesDown) {
  auto& s = ::MoveMoto::Moto;
  RoadEarth = 1;
  s.Step = 5;
  for (int t = 0; t < 14; ++t) MP::Legs();
  EXPECT_EQ(s.LegStateL, 2);
  EXPECT_EQ(s.LegStateR, 2);
  EXPECT_EQ(s.LegCountL, 12);
  EXPECT_EQ(s.LegCountR, 12);
  s.Step = 1;
  for (int t = 0; t < 12; ++t) MP::Legs();
  EXPECT_EQ(s.LegStateL, 0);
  EXPECT_EQ(s.LegCountL, 0);
  EXPECT_EQ(s.LegStateR, 2) << "held until a right-hand bend";
  // Negative Steer with the right key held is a right-hand bend. It moves the waiting right leg
  // from state 2 to 3, and its count goes on from 12 to 13 instead of back down.
  s.Steer = -3;
  KeyRight = 1;
  MP::Legs();
  EXPECT_EQ(s.LegStateR, 3);
  EXPECT_EQ(s.LegCountR, 13);
  RoadEarth = 0;
}

TEST_F(Motorbike, AnimateLegTakesOtherPhasesAndRacersWithoutRidersAsNothing) {
  const qv::rm::Mat4 before = FrLeg[1][0]->GetTransform();
  // Racer 0 has a rider but 4 is not a phase that moves a leg; racers 1, 11 and -1 have no rider.
  // Each call must return without touching a leg, even with an index outside the racers.
  MoveMoto::AnimateLeg(0, 3, 4);
  MoveMoto::AnimateLeg(1, 3, 0);
  MoveMoto::AnimateLeg(11, 3, 0);
  MoveMoto::AnimateLeg(-1, 3, 0);
  EXPECT_EQ(FrLeg[1][0]->GetTransform().m[1][1], before.m[1][1]);
  EXPECT_EQ(FrLeg[1][0]->GetTransform().m[2][1], before.m[2][1]);
  // The right foot's lift: leg 2 stays on its peg, leg 3 (hidden on asphalt) is never shown twice.
  for (qv::Int n = 1; n <= 12; ++n) MoveMoto::AnimateLeg(0, n, 2);
  EXPECT_FALSE(Hidden(2));
  EXPECT_TRUE(Hidden(3));
  // A hidden leg stands 10000 up. Hiding it a second time would put it at about 20000, which this
  // bound catches.
  EXPECT_LT(FrLeg[3][0]->GetPosition(FrRacer[0].get()).y, 20000);
}

TEST_F(Motorbike, AResetMidWheelieKeepsTheWheelieAndTheLegsAndStopsTheBikeUpright) {
  h.RunTicks(2);
  auto& s = ::MoveMoto::Moto;
  s.Wheelie = 0.2f, s.Lean = 0.3f, s.LegCount = 5, s.KneeOut = -2;
  s.Speed = 40, s.Rpm = 100, s.Gear = 3, s.Step = 8;
  KeyUp = 1, KeyCtrl = 1, KeyA = 1;
  MoveMoto::ResetMotoOnTrack();
  EXPECT_FLOAT_EQ(s.Wheelie, 0.2f);
  EXPECT_EQ(s.LegCount, 5);
  EXPECT_EQ(s.KneeOut, -2);
  EXPECT_EQ(s.Lean, 0);
  EXPECT_EQ(s.Speed, 0);
  EXPECT_EQ(s.Rpm, 0);
  EXPECT_EQ(s.Step, 0);
  EXPECT_EQ(s.Gear, 1);
  EXPECT_EQ(KeyUp, 0);
  EXPECT_EQ(KeyCtrl, 0);
  // Only the driving keys are let go; a key with another use stays as it was.
  EXPECT_EQ(KeyA, 1);
  const size_t k = static_cast<size_t>(s.PathIndex);
  // The camera's frame serves as the bike's body pose here, so its position tells where the reset
  // put the bike: on its path point, raised by 0.5.
  const Vec3 c = frCamera->GetPosition(nullptr);
  EXPECT_NEAR(c.x, TrackPath[0][k], 1e-3);
  EXPECT_NEAR(c.y, TrackPath[1][k] + 0.5f, 1e-3);
  // F1 in the step: the same, taken over by the bike.
  KeyF1 = 1;
  KeyUp = 1;
  s.Speed = 40;
  h.RunTicks(1);
  KeyF1 = 0;
  EXPECT_EQ(KeyUp, 0);
  EXPECT_EQ(s.Speed, 0);
  EXPECT_NEAR(PosX[0], TrackPath[0][static_cast<size_t>(s.PathIndex)], 1e-3);
}

TEST_F(Motorbike, OnLineTheMessageCarriesTheLeanAsTheRollAndTheRidersPose) {
  auto& s = ::MoveMoto::Moto;
  int sent = 0;
  // Counts the messages in place of sending them. The lambda refers to the local counter, so the
  // hook has to be emptied before the test returns.
  qv::vehicles::Hooks.SendInfo = [&] { ++sent; };
  OnLine = -1;
  s.Lean = 0.25f, s.Wheelie = 0.1f, s.KneeOut = -4, s.FeetOut = 2, s.LegCount = 7, s.LegCountL = 3, s.LegCountR = 9;
  s.LegStateL = 1, s.LegStateR = 3, s.Step = 4;
  MP::SendState();
  OnLine = 0;
  qv::vehicles::Hooks.SendInfo = {};
  const auto& p = Pilots[0];
  EXPECT_EQ(sent, 1);
  EXPECT_FLOAT_EQ(p.Roll, 0.25f);
  EXPECT_FLOAT_EQ(p.Wheelie, 0.1f);
  EXPECT_EQ(p.KneeOut, -4);
  EXPECT_EQ(p.FeetOut, 2);
  EXPECT_EQ(p.LegCount, 7);
  EXPECT_EQ(p.LegCountL, 3);
  EXPECT_EQ(p.LegCountR, 9);
  EXPECT_EQ(p.LegStateL, 1);
  EXPECT_EQ(p.LegStateR, 3);
  EXPECT_FLOAT_EQ(p.Step, 4);
  EXPECT_EQ(p.Vehicle, 50);
}

TEST_F(Motorbike, OffTheRoadOnAsphaltTheGripFallsByFixedFactorsAndOnDirtOnlyTheRevs) {
  auto& s = ::MoveMoto::Moto;
  auto& g = Vehicles[50];
  // A true copy, because g is the shared record that OffRoadGrip changes in place. Coming back to
  // the road must restore these values, both for the checks on dirt and for the tests that follow.
  const qv::game::VehicleRec saved = g;
  SavedGrip = {g.SlideMax, g.SlideMinStep, g.GripLimit, g.SlideDecay, g.Brake};
  PathGap = OffRoadDist + 1;
  s.Step = 12, s.Gear = 2, s.Rpm = 100;
  MP::OffRoadGrip();
  EXPECT_FLOAT_EQ(g.SlideMax, saved.SlideMax / 4);
  EXPECT_EQ(g.SlideMinStep, qv::CInt(saved.SlideMinStep / 2.0));
  EXPECT_FLOAT_EQ(g.GripLimit, saved.GripLimit / 4);
  EXPECT_FLOAT_EQ(g.SlideDecay, saved.SlideDecay / 2);
  EXPECT_FLOAT_EQ(g.Brake, saved.Brake / 2);
  // The revs lose half the ratio of the gear in use, here the second. The same loss is expected on
  // dirt, where the grip itself stays whole.
  EXPECT_FLOAT_EQ(s.Rpm, 100 - s.Ratio[2] / 2);
  PathGap = 0;
  MP::OffRoadGrip();
  EXPECT_FLOAT_EQ(g.Brake, saved.Brake);
  EXPECT_FLOAT_EQ(g.GripLimit, saved.GripLimit);
  RoadEarth = 1;
  PathGap = OffRoadDist + 1;
  s.Rpm = 100;
  MP::OffRoadGrip();
  EXPECT_FLOAT_EQ(g.GripLimit, saved.GripLimit);
  EXPECT_FLOAT_EQ(s.Rpm, 100 - s.Ratio[2] / 2);
  RoadEarth = 0;
  PathGap = 0;
}

TEST_F(Motorbike, ItRidesTheStartStraightOnItsWheelsWithTheScriptedDriver) {
  qv::test::ScriptedDriver d;
  h.beforeTick = [&](long) { d.Tick(); };
  const float carSpeed = MoveCar::Car.Speed;
  int air = 0, moving = 0;
  float low = 1e9f, high = -1e9f;
  // Until the end of the flat start straight, 160 ahead of point 3.
  for (int t = 0; t < 300 && ::MoveMoto::Moto.PathIndex < 150; ++t) {
    h.RunTicks(1);
    air += ::MoveMoto::Moto.InAir;
    // The height is measured only once the bike is under way, but time in the air is counted from
    // the first tick.
    if (::MoveMoto::Moto.Step <= 1) continue;
    ++moving;
    // The road surface is taken as 5.15 below the path point. A bike exactly at path height gives
    // 5.15, so the limits of 4.8 and 7.0 allow it 0.35 below that and 1.85 above.
    const float above = PosY[0] - (TrackPath[1][static_cast<size_t>(::MoveMoto::Moto.PathIndex)] - 5.15f);
    low = std::min(low, above), high = std::max(high, above);
  }
  EXPECT_EQ(air, 0);
  // Without this the height checks could pass on a bike that never moved, since low and high would
  // still hold their starting values.
  ASSERT_GT(moving, 3);
  EXPECT_GT(low, 4.8f);
  EXPECT_LT(high, 7.0f) << "the launch lifts the nose a little more than the car's";
  EXPECT_EQ(MoveCar::Car.Speed, carSpeed) << "the car's state is untouched";
}

TEST_F(Motorbike, ANetworkRacerMeetsTheBikesSmallBoxAndAHitBehindShovesByAHundredAtMost) {
  auto& s = ::MoveMoto::Moto;
  // Puts the camera's frame at the bike's pose. Transform then turns each case's offset, x to the
  // right and z ahead, into a place on the track.
  MP::PoseBody();
  auto& body = *frCamera;
  struct Case {
    const char* what;
    Vec3 at;
    float step;
    int hitDist;
    float rpm;
  };
  const Case cases[] = {
      {"6 dead ahead: between the probe points at 4 and 8", {0, 0, 6}, 0, 0, 0},
      {"8.5 dead ahead: met at 8", {0, 0, 8.5f}, 0, 5, 0},
      {"4 behind, 3 to the left, while reversing slowly", {-3, 0, -4}, -0.999f, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MP::PoseBody();
    const Vec3 racer = body.Transform(c.at);
    NetSlots = 1;
    NetRacerHeard = {};
    NetRacerHeard[1] = true;
    PosX[1] = racer.x, PosY[1] = racer.y, PosZ[1] = racer.z;
    s.HitDist = 0, s.Rpm = 0, s.SlideL = s.SlideR = 0, s.Step = c.step, s.InAir = 1;
    // Silenced first, so that a crash sound left from an earlier case cannot satisfy the check
    // below.
    dsBuffer[2]->Stop();
    MoveCar::CollideWithNetRacers();
    EXPECT_EQ(s.HitDist, c.hitDist);
    EXPECT_NEAR(s.Rpm, c.rpm, 1e-3);
    if (c.rpm > 0) {
      EXPECT_TRUE(dsBuffer[2]->IsPlaying()) << "the crash is heard in the air too";
    }
  }
  NetSlots = 0;
  NetRacerHeard = {};
}

TEST(MotorbikeTimeTrial, TheMotorbikeCollectsTheCheckpointsAsTheCarDoes) {
  RaceHarness h({.scene = true, .vehicle = 50, .typeRace = 1});
  ASSERT_TRUE(h.Load());
  h.RunTicks(1);
  ASSERT_EQ(TimeTrial.CurCheck, 0);
  const float left = TimeTrial.LeftS;
  ::MoveMoto::Moto.PathIndex = TimeTrial.Checks[0].Pos;
  h.RunTicks(1);
  EXPECT_EQ(TimeTrial.CurCheck, 1);
  EXPECT_EQ(TimeTrial.ShowCheck, -1);
  EXPECT_NE(TimeTrial.LeftS, left) << "the bonus is paid";
}

// In the cockpit views the lean swings the camera about a point below the rider's eye. The bike
// rides as it does seen from behind: the swing once carried the bike sideways and down into the
// road every step, and the leaned probes lost the road in the bends.
TEST(MotorbikeViews, TheCockpitLeanMovesTheViewAloneTheBikeRidesAsSeenFromBehind) {
  struct Ride {
    std::vector<float> x, y, z;
    float mostLean = 0, camTilt = 0;
    int air = 0;
  };
  auto ride = [](int view) {
    RaceHarness h({.scene = true, .vehicle = 50, .laps = 3});
    qv::test::ScriptedDriver d;
    h.beforeTick = [&](long) {
      d.Tick();
      // Set after the driver's tick so that the driver cannot overwrite it. The key is held until
      // the window has stepped up to the wanted view.
      KeyPgUp = h.window().View < view ? 1 : 0;
    };
    EXPECT_TRUE(h.Load());
    Ride r;
    const auto& s = ::MoveMoto::Moto;
    for (int t = 0; t < 500 && !h.Ended(); ++t) {
      h.RunTicks(1);
      r.x.push_back(PosX[0]), r.y.push_back(PosY[0]), r.z.push_back(PosZ[0]);
      if (s.Step > 5) r.air += s.InAir;
      r.mostLean = std::max(r.mostLean, std::fabs(s.Lean));
      Vec3 dir, up;
      frCamera->GetOrientation(nullptr, &dir, &up);
      // The sideways part of the camera's up vector, which is the sine of its roll when it looks
      // level. Facing +Z and rolled by 0.3 it gives about 0.296; pitch alone gives 0.
      r.camTilt = std::max(r.camTilt, std::fabs(up.x * dir.z - up.z * dir.x));
    }
    return r;
  };
  const Ride behind = ride(2), cockpit = ride(1);
  // Both rides must last all 500 ticks, or the comparison below would index past the end of the
  // shorter one.
  ASSERT_EQ(behind.x.size(), 500u);
  ASSERT_EQ(cockpit.x.size(), 500u);
  EXPECT_GT(cockpit.mostLean, 0.35f) << "the rider leaned to the cockpit's limit in the bends";
  EXPECT_GT(cockpit.camTilt, std::sin(0.35f)) << "and the cockpit camera leaned with him";
  EXPECT_EQ(cockpit.air, behind.air);
  for (size_t t = 0; t < behind.x.size(); ++t) {
    SCOPED_TRACE(t);
    ASSERT_NEAR(cockpit.x[t], behind.x[t], 1e-2);
    ASSERT_NEAR(cockpit.y[t], behind.y[t], 1e-2);
    ASSERT_NEAR(cockpit.z[t], behind.z[t], 1e-2);
  }
}

// A whole race on one generated track by the car's criteria, from the view the race starts in:
// the rider gets round with no return to the track, never the wrong way, at a mean of at least two
// path points a tick.
class RideRound : public ::testing::TestWithParam<int> {};

TEST_P(RideRound, TheScriptedDriverFinishesTheRaceOnAMotorbike) {
  const int race = GetParam();
  RaceHarness h({.scene = true, .race = race, .vehicle = 50, .laps = 3});
  qv::test::ScriptedDriver d;
  int wrongWay = 0, resets = 0;
  h.beforeTick = [&](long) { d.Tick(); };
  bool finished = false;
  h.seams.ShowRaceTime = [&] { finished = true; };
  ASSERT_TRUE(h.Load());
  const int n = static_cast<int>(TrackPath[0][0]);
  const bool circuit = Races[static_cast<size_t>(race)].TypeTrack == 0;
  const int laps = circuit ? 3 : 1;
  // Two path points a tick: 3 laps of a 1200-point circuit allow 1800 ticks. The loop runs up to
  // 200 longer, so a slightly slow ride still finishes and fails on its tick count alone.
  const long budget = static_cast<long>(laps) * n / 2;
  float lastX = PosX[0], lastZ = PosZ[0];
  while (!h.Ended() && h.ticks < budget + 200) {
    h.RunTicks(1);
    if (h.Ended()) break;
    // A return to the track shows as a jump in the plane of more than 80 within one tick.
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

// Range leaves out its end, so the races are 0 to 18, named Track0 to Track18.
INSTANTIATE_TEST_SUITE_P(GeneratedTracks, RideRound, ::testing::Range(0, 19),
                         [](const auto& info) { return "Track" + std::to_string(info.param); });

}  // namespace
