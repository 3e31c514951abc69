// The pieces of the car's driving step, one at a time, on the race harness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/vehicle_effects.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using MoveCar::Car;
namespace P = MoveCar::Pieces;

// A loaded stand-in race (no scene) whose car has a known drive train.
class Pieces : public ::testing::Test {
 protected:
  // The fixture object is new for each test, but Car, Vehicles and the key flags are globals that
  // outlive it, so the values the pieces depend on are written again here. Load runs first so that
  // the known numbers replace whatever loading put there.
  void SetUp() override {
    ASSERT_TRUE(h.Load());
    auto& v = Vehicles[static_cast<size_t>(NCar[0])];
    v.Giri = 100;
    v.Cilinder = 20;
    v.NGear = 4;
    // Indexed by gear: 0 is reverse (-3), 1 neutral (2), and 2 to 4 the forward gears (4, 3, 2).
    // The expected revs in the tests below come from these numbers.
    v.GearRatio = {-3, 2, 4, 3, 2, 1, 0, 0};
    v.Brake = 2;
    v.EngineBrake = 0.5f;
    v.PitchDown = 0.005f;
    // SpeedFromRevs works from Car.Ratio, so setting the vehicle record alone would not be enough.
    Car.Ratio = v.GearRatio;
    Car.UpShiftRpm = 90;
    Car.DownShiftRpm = 40;
    Car.Gear = 1;
    Car.Rpm = Car.RpmRatio = Car.Speed = Car.Step = Car.GripSpeed = 0;
    Car.Steer = Car.SlideL = Car.SlideR = 0;
    Car.ShiftUpLatch = Car.ShiftDownLatch = 0;
    KeyJoy = 0;
    GearType[0] = 0;
    KeyUp = KeyDown = KeyA = KeyZ = KeySpace = KeyCtrl = 0;
  }
  qv::test::RaceHarness h;
};

// A shift keeps RpmRatio and works out the revs again as RpmRatio times the new gear's ratio,
// which is why revs jump when the gear changes. Reverse is entered and left only with Z or A at
// zero revs.
TEST_F(Pieces, TheAutomaticBoxShiftsAtItsRevsAndNeverBelowSecondByItself) {
  struct Case {
    const char* what;
    qv::Int gear;
    float rpm, ratio;
    int keyA, keyZ;
    qv::Int gearAfter;
    float rpmAfter;
  };
  // Worked rows: neutral at 90 has a ratio of 45, and 45 * 4 gives 180 in second; third at 40 has
  // 13.3, and 13.3 * 4 gives 53.2. Both thresholds count when met exactly, 90 for up and 40 for
  // down.
  const std::vector<Case> cases = {
      {"neutral revving below the up-shift", 1, 89, 44.5f, 0, 0, 1, 89},
      {"neutral at the up-shift: second with the kept revs ratio", 1, 90, 45, 0, 0, 2, 180},
      {"third at the down-shift: second", 3, 40, 13.3f, 0, 0, 2, 53.2f},
      {"second at low revs stays", 2, 10, 2.5f, 0, 0, 2, 10},
      {"top gear at the up-shift stays", 4, 95, 47.5f, 0, 0, 4, 95},
      {"reverse with A and no revs: second", 0, 0, 0, 1, 0, 2, 0},
      {"second with Z and no revs: reverse", 2, 0, 0, 0, 1, 0, 0},
      {"second with Z while rolling: stays", 2, 5, 1.25f, 0, 1, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Car.Gear = c.gear, Car.Rpm = c.rpm, Car.RpmRatio = c.ratio, KeyA = c.keyA, KeyZ = c.keyZ;
    P::Gearbox();
    EXPECT_EQ(Car.Gear, c.gearAfter);
    EXPECT_NEAR(Car.Rpm, c.rpmAfter, 1e-3);
  }
}

// The latches carry the key state from one Gearbox call to the next, so the order of calls
// matters: a call with the key up has to come between two presses for the second to count.
TEST_F(Pieces, TheManualBoxShiftsOncePerPressAndRefusesNeutralWhileRolling) {
  GearType[0] = 1;
  // Third has ratio 3, so the kept RpmRatio of 10 becomes 30 revs after the shift.
  Car.Gear = 2, Car.Rpm = 40, Car.RpmRatio = 10;
  KeyA = 1;
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 3);
  EXPECT_FLOAT_EQ(Car.Rpm, 30);
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 3) << "a held key shifts once";
  KeyA = 0;
  // This call sees the key released and rearms the shift; without it the next press would look
  // like the same held key.
  P::Gearbox();
  KeyA = 1;
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 4) << "released and pressed again: the next gear";
  KeyA = 0;
  P::Gearbox();
  // Down from second while the engine pulls: stays in second.
  Car.Gear = 2, Car.Rpm = 20, Car.RpmRatio = 5;
  // The gear below second is neutral, and with 20 revs on the engine the box does not go there.
  KeyZ = 1;
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 2);
  // Down refused at the rev limit plus 5.
  KeyZ = 0;
  // Releases Z first, so that the refusal below comes from the revs and not from the latch.
  P::Gearbox();
  Car.Gear = 3, Car.Rpm = 105;
  KeyZ = 1;
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 3);
  // Up from reverse while rolling backwards: stays in reverse.
  KeyZ = 0, KeyA = 0;
  P::Gearbox();
  Car.Gear = 0, Car.Rpm = -9, Car.RpmRatio = -3;
  // The gear above reverse is neutral, refused here because the revs are not zero.
  KeyA = 1;
  P::Gearbox();
  EXPECT_EQ(Car.Gear, 0);
}

TEST_F(Pieces, ThrottleBrakeAndCoastMoveTheRevs) {
  struct Case {
    const char* what;
    qv::Int gear;
    float rpm;
    int up, down;
    float rpmAfter;
  };
  // With the fixture's numbers: throttle in third adds 3 (50 to 53), the brake takes 2 (50 to 48)
  // and stops at 0 in a forward gear, reverse braking adds 2 * 3 (-10 to -4), and coasting in
  // neutral takes 4 * 0.5 (50 to 48).
  const std::vector<Case> cases = {
      {"throttle adds the gear's ratio", 3, 50, 1, 0, 53},
      {"throttle in neutral revs", 1, 50, 1, 0, 52},
      {"throttle at the limit holds it", 3, 100, 1, 0, 100},
      {"throttle wins over the brake", 3, 50, 1, 1, 53},
      {"brake takes Brake", 3, 50, 0, 1, 48},
      {"brake never drives a forward gear backwards", 3, 1, 0, 1, 0},
      {"brake in reverse takes twice the reverse ratio", 0, -10, 0, 1, -4},
      {"coasting in gear takes EngineBrake", 3, 50, 0, 0, 49.5f},
      {"coasting in neutral takes four times EngineBrake", 1, 50, 0, 0, 48},
      {"coasting in reverse stops the revs at once", 0, -10, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Car.Gear = c.gear, Car.Rpm = c.rpm, KeyUp = c.up, KeyDown = c.down;
    P::Pedals();
    EXPECT_FLOAT_EQ(Car.Rpm, c.rpmAfter);
    if (!c.up && !c.down) {
      EXPECT_EQ(KeyUp + KeyDown, 0) << "coasting clears both pedals";
    }
  }
}

TEST_F(Pieces, SpeedFollowsTheRevsRatioExceptInNeutralAndOnAZeroRatio) {
  // A GripSpeed of 1000 is far above any speed reached here, so the wheelspin limit stays out of
  // the result. 30 revs over ratio 3 give 10, and the speed is twice that.
  Car.Gear = 3, Car.Rpm = 30, Car.GripSpeed = 1000;
  P::SpeedFromRevs();
  EXPECT_FLOAT_EQ(Car.RpmRatio, 10);
  EXPECT_FLOAT_EQ(Car.Speed, 20);
  Car.Gear = 1, Car.Rpm = 80;
  // Neutral still updates the ratio, 80 / 2 = 40, so a later shift into gear starts from the
  // current revs; only the speed is left alone.
  P::SpeedFromRevs();
  EXPECT_FLOAT_EQ(Car.RpmRatio, 40);
  EXPECT_FLOAT_EQ(Car.Speed, 20) << "neutral keeps the last speed";
  // A record with a zero ratio keeps both instead of dividing by zero.
  Car.Ratio[3] = 0;
  // The revs change to 60 so that a kept 40 and 20 can be told from values worked out again.
  Car.Gear = 3, Car.Rpm = 60;
  P::SpeedFromRevs();
  EXPECT_FLOAT_EQ(Car.RpmRatio, 40);
  EXPECT_FLOAT_EQ(Car.Speed, 20);
  EXPECT_TRUE(std::isfinite(Car.Speed));
}

TEST_F(Pieces, WheelspinHoldsTheSpeedToTheGripSpeedWhileItClimbs) {
  // 40 revs in second would mean a speed of 40 / 4 * 2 = 20. Under throttle GripSpeed climbs from
  // 0 by 4 / 2 = 2 in a call, and the speed may not pass it.
  Car.Gear = 2, Car.Rpm = 40, Car.GripSpeed = 0;
  KeyUp = 1;
  P::SpeedFromRevs();
  EXPECT_FLOAT_EQ(Car.GripSpeed, 2) << "half the gear ratio";
  EXPECT_FLOAT_EQ(Car.Speed, 2);
  KeyUp = 0;
  P::SpeedFromRevs();
  EXPECT_FLOAT_EQ(Car.Speed, 20);
  EXPECT_FLOAT_EQ(Car.GripSpeed, 20) << "off the throttle the tyres hold the speed";
}

TEST_F(Pieces, OnLineEachTickSendsThePreviousTicksStateAndOffLineNothing) {
  int sent = 0;
  qv::vehicles::Hooks.SendInfo = [&] { ++sent; };
  PosX[0] = 12, DirZ[0] = 1;
  Car.Speed = 7, Car.Gear = 3;
  RaceProgress[0][0] = 400, RaceProgress[1][0] = 300;
  KeyUp = 1;
  OnLine = 0;
  // Cleared so that the zero checked after the off-line call cannot come from an earlier test.
  Pilots[0] = {};
  P::SendState();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(Pilots[0].PosX, 0);
  // -1 is the on-line value; the state is copied into Pilots[0] and the hook is called once.
  OnLine = -1;
  P::SendState();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(Pilots[0].PosX, 12);
  EXPECT_EQ(Pilots[0].DirZ, 1);
  EXPECT_EQ(Pilots[0].Speed, 7);
  EXPECT_EQ(Pilots[0].Gear, 3);
  EXPECT_EQ(Pilots[0].KeyUp, 1);
  EXPECT_EQ(Pilots[0].Vehicle, NCar[0]);
  EXPECT_EQ(Pilots[0].Covered, 400);
  EXPECT_EQ(Pilots[0].LapBase, 300);
  OnLine = 0;
  // The hook is global and its lambda refers to the local counter, so it must be removed before
  // this test returns.
  qv::vehicles::Hooks.SendInfo = nullptr;
}

TEST_F(Pieces, TheTurboHoldsItsSoundOnOneSectionAndAddsRevs) {
  auto& p = h.platform();
  using qv::race::MediaPlayer;
  KeyCtrl = 1;
  Car.Step = 5, Car.Rpm = 100;
  P::Turbo();
  EXPECT_EQ(p.Calls("MediaPlay"), (std::vector<std::string>{"MediaPlay(0)"}));
  EXPECT_FLOAT_EQ(Car.Rpm, 102) << "also above the rev limit";
  // Moves the harness's playback position past the end of the held section; the next call jumps
  // back to 2.2, so the sound goes on for as long as the key is held.
  p.positions[MediaPlayer::kTurbo] = 2.31;
  P::Turbo();
  EXPECT_EQ(p.Calls("SetMediaPosition"), (std::vector<std::string>{"SetMediaPosition(0,2.2)"}));
  KeyCtrl = 0;
  P::Turbo();
  EXPECT_EQ(p.Calls("MediaStop"), (std::vector<std::string>{"MediaStop(0)"}));
  // The log still holds the earlier jump to 2.2, so only the last entry shows the rewind on
  // release.
  EXPECT_EQ(p.Calls("SetMediaPosition").back(), "SetMediaPosition(0,0)");
  // Two calls with the key down added 2 each; the releasing call added nothing.
  EXPECT_FLOAT_EQ(Car.Rpm, 104);
}

TEST_F(Pieces, TheBrakeLightsLightAndGoOutOnTheRacersLightFaces) {
  auto& p = h.platform();
  // Drops the calls logged while loading, so that the exact list below holds only this test's
  // colour changes.
  p.log.clear();
  modRoutine::SetBrakeLights(2, 0);
  modRoutine::SetBrakeLights(1, 0);
  modRoutine::SetBrakeLights(3, 0);
  // The colours are logged as signed 32-bit numbers: -65536 is 0xFFFF0000, the lit red, and
  // -8388608 is 0xFF800000, the dark one. State 3 changes no colour, hence two entries for three
  // calls.
  EXPECT_EQ(p.Calls("ChangeColFace"), (std::vector<std::string>{"ChangeColFace(-65536,0,0)", "ChangeColFace(-8388608,0,0)"}));
  // The body's rear lights took the colours.
  const auto& lights = *h.window().LightFaces;
  ASSERT_GT(lights(0, 0, 0), 0);
  EXPECT_EQ(p.bodies[0]->FaceColor(lights(1, 0, 0)), 0xFF800000u);
  modRoutine::SetBrakeLights(2, 0);
  EXPECT_EQ(p.bodies[0]->FaceColor(lights(1, 0, 0)), 0xFFFF0000u);
}

TEST_F(Pieces, AJoystickThatCannotBeReadIsACentredStick) {
  KeyJoy = 1;
  // Both keys start pressed, so the zero sum below proves that the centred stick cleared them.
  KeyLeft = 1, KeyRight = 1;
  Car.Step = 5, Car.Steer = 0;
  P::Steering();
  P::Pedals();
  EXPECT_EQ(P::Stick.X, 0);
  EXPECT_EQ(P::Stick.Y, 0);
  EXPECT_EQ(KeyLeft + KeyRight + KeyUp + KeyDown + KeySpace, 0);
  EXPECT_EQ(h.platform().Calls("PrintOnWindow(10,200,0 - 0 - 0)").size(), 1u) << "the debug line is drawn";
  KeyJoy = 0;
}

// The distance test is strict: at 785 the car is exactly 15 points short of 800 and is not paid,
// at 790 it is 10 short and is.
TEST_F(Pieces, CheckpointsPayTheirBonusWithinFifteenPointsAndStartAgainEachLap) {
  TypeRace = 1;
  TimeTrial = {};
  TimeTrial.NCheck = 1;
  TimeTrial.Checks[0] = {800, 30};
  TimeTrial.Checks[1] = {500, 30};  // left by an earlier, longer layout
  TimeTrial.LeftS = 50;
  Car.PathIndex = 785;
  P::CheckPoint();
  EXPECT_EQ(TimeTrial.CurCheck, 0);
  Car.PathIndex = 790;
  P::CheckPoint();
  EXPECT_EQ(TimeTrial.CurCheck, 1);
  // 50 s left plus the bonus of 30 is 80 s, carried over into 1 min 20 s.
  EXPECT_FLOAT_EQ(TimeTrial.LeftM, 1);
  EXPECT_FLOAT_EQ(TimeTrial.LeftS, 20);
  EXPECT_EQ(TimeTrial.ShowCheck, -1);
  // The entry after the last reads as point 0, whatever it holds.
  Car.PathIndex = 500;
  // The car stands right on the stale entry's point 500, yet CurCheck stays at 1 because only
  // NCheck entries count.
  P::CheckPoint();
  EXPECT_EQ(TimeTrial.CurCheck, 1);
  // Point 10 is within 15 of point 0, so the count goes back to the first checkpoint for the new
  // lap.
  Car.PathIndex = 10;
  P::CheckPoint();
  EXPECT_EQ(TimeTrial.CurCheck, 0);
  TypeRace = 0;
}

// A straight path of n points along +X, one a unit.
void StraightPath(int n) {
  // Element 0 of the first row holds the number of points; the points themselves are numbered from
  // 1.
  TrackPath[0][0] = static_cast<float>(n);
  for (int k = 1; k <= n; ++k) {
    // Point 3 lies at x = 0, so point k is at k - 3 and distances can be read off the index.
    TrackPath[0][static_cast<size_t>(k)] = static_cast<float>(k - 3);
    TrackPath[1][static_cast<size_t>(k)] = 0;
    TrackPath[2][static_cast<size_t>(k)] = 0;
    TrackPath[3][static_cast<size_t>(k)] = 1;
  }
}

TEST_F(Pieces, ThePathIndexFollowsTheCarAndCountsALapOnACircuit) {
  StraightPath(1000);
  Races[static_cast<size_t>(CurRace)].TypeTrack = 0;
  Car.PathIndex = Car.LastPathIndex = 3;
  RaceProgress = {};
  WrongWay = 0;
  // Within reach nothing moves.
  PosX[0] = 150, PosZ[0] = 20;
  // Point 3 is at the origin, about 151 from the car, which is still within reach.
  P::FollowPath();
  EXPECT_EQ(Car.PathIndex, 3);
  // One point a tick once the point is out of reach.
  PosX[0] = 200.5f, PosZ[0] = 0;
  // Point 3 is now 200.5 away and point 4, at x = 1, only 199.5.
  P::FollowPath();
  EXPECT_EQ(Car.PathIndex, 4);
  P::WrongWayFlag();
  P::LapCrossing();
  EXPECT_EQ(WrongWay, 0);
  EXPECT_EQ(RaceProgress[0][0], 4);
  // Reaching the last point: point 2 and a lap base of N in the same tick.
  Car.PathIndex = 999, Car.LastPathIndex = 999;
  PosX[0] = 1200;
  // Point 999 lies at x = 996, 204 behind the car, so the index moves on to the last point.
  P::FollowPath();
  EXPECT_EQ(Car.PathIndex, 1000);
  P::LapCrossing();
  EXPECT_EQ(Car.PathIndex, 2);
  EXPECT_EQ(RaceProgress[1][0], 1000);
  // Progress is the lap base plus the index: 1000 + 2. It keeps growing although the index has
  // gone back to 2.
  EXPECT_EQ(RaceProgress[0][0], 1002);
}

TEST_F(Pieces, DrivingBackwardsSetsWrongWayWithItsTextAndCrossingTheStartSoEndsTheRace) {
  StraightPath(1000);
  Races[static_cast<size_t>(CurRace)].TypeTrack = 0;
  WrongWay = 0;
  Car.LastPathIndex = 500, Car.PathIndex = 490;
  h.platform().log.clear();
  // WrongWayEnd goes by the flag already set, so ten points backwards do not end the race while
  // WrongWay is 0.
  EXPECT_FALSE(P::WrongWayEnd());
  P::WrongWayFlag();
  EXPECT_EQ(WrongWay, 1);
  // The text is drawn in size 20 and the size is then put back to 8 for whatever is printed next.
  EXPECT_EQ(h.platform().Calls("SetWindowFontSize"), (std::vector<std::string>{"SetWindowFontSize(20)", "SetWindowFontSize(8)"}));
  EXPECT_EQ(h.platform().Calls("PrintOnWindow"), (std::vector<std::string>{"PrintOnWindow(210,100,WRONG WAY)"}));
  // From point 2 to 999 is a step backwards over the start. The indices alone look like a nearly
  // finished lap, so WrongWay, kept from earlier ticks, decides between ending the race and adding
  // a lap.
  Car.LastPathIndex = 2, Car.PathIndex = 999;
  KeyEsc = 0;
  EXPECT_TRUE(P::WrongWayEnd());
  EXPECT_EQ(KeyEsc, 1);
  KeyEsc = 0;
  // Forward again clears it; without it the same jump adds a lap.
  Car.LastPathIndex = 10, Car.PathIndex = 40;
  P::WrongWayFlag();
  EXPECT_EQ(WrongWay, 0);
  Car.LastPathIndex = 2, Car.PathIndex = 999;
  EXPECT_FALSE(P::WrongWayEnd());
  RaceProgress = {};
  P::LapCrossing();
  EXPECT_EQ(RaceProgress[1][0], 1000);
}

TEST_F(Pieces, OnAPointToPointTrackTheIndexStaysWithinThePath) {
  StraightPath(500);
  Races[static_cast<size_t>(CurRace)].TypeTrack = 1;
  Car.PathIndex = Car.LastPathIndex = 500;
  PosX[0] = 5000;
  // The car is far beyond the last point, at x = 497, so each call has a reason to step on; the
  // index must stay at 500, the last point filled in.
  for (int i = 0; i < 5; ++i) P::FollowPath();
  EXPECT_EQ(Car.PathIndex, 500);
  RaceProgress = {};
  P::LapCrossing();
  EXPECT_EQ(RaceProgress[1][0], 500) << "100 points before the end the lap base grows";
  // Races is shared with the other tests, so the circuit type is put back.
  Races[static_cast<size_t>(CurRace)].TypeTrack = 0;
}

// The value is rounded before the range is tested, and anything outside 100 to 100000 gives 0
// instead of being clamped. 99.5 becomes 100 and 100000.5 becomes 100000, as rounding halves to
// even does; NaN and infinity also give 0.
TEST(BufferFrequency, IsHandedOnOnlyWithinTheRangeTheSoundLayerTakes) {
  struct Case {
    double hz;
    qv::Long want;
  };
  for (const Case c : {Case{99, 0}, {99.5, 100}, {100, 100}, {100000, 100000}, {100000.5, 100000}, {100001, 0},
                       {(230 + 20) * 400.0, 100000}, {(231 + 20) * 400.0, 0}, {(0 + 20) * 400.0, 8000},
                       {12.5 * 2, 0}, {2.5e15, 0}, {-1e300, 0}, {std::nan(""), 0}, {HUGE_VAL, 0}}) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(MoveCar::BufferFrequency(c.hz), c.want);
  }
}

TEST_F(Pieces, OffTheRoadTheGripIsReTunedEveryTickAndBackOnTheRoadRestoredAtOnce) {
  auto& v = Vehicles[static_cast<size_t>(NCar[0])];
  // The order is SlideMax, SlideMinStep, GripLimit, SlideDecay, Brake, the same values the record
  // is given on the next line.
  SavedGrip = {15, 20, 6, 0.5f, 2};
  v.SlideMax = 15, v.SlideMinStep = 20, v.GripLimit = 6, v.SlideDecay = 0.5f, v.Brake = 2;
  OffRoadDist = 45;
  PathGap = 46;
  Car.Step = 12, Car.Gear = 3, Car.Rpm = 50;
  P::OffRoadGrip();  // a = 4
  // With a = 4: 15 * 8 = 120, 20 / 4 = 5, 6 / 8 = 0.75, 0.5 / 4 = 0.125 and 2 / 4 = 0.5. Each call
  // works on the already changed record, not on SavedGrip, so the effect compounds.
  EXPECT_FLOAT_EQ(v.SlideMax, 120);
  EXPECT_EQ(v.SlideMinStep, 5);
  EXPECT_FLOAT_EQ(v.GripLimit, 0.75f);
  EXPECT_FLOAT_EQ(v.SlideDecay, 0.125f);
  EXPECT_FLOAT_EQ(v.Brake, 0.5f);
  EXPECT_FLOAT_EQ(Car.Rpm, 48.5f) << "half the gear ratio";
  P::OffRoadGrip();
  // 120 * 8 would be 960, so the cap of 160 takes hold.
  EXPECT_FLOAT_EQ(v.SlideMax, 160) << "again every tick, at most 160";
  EXPECT_FLOAT_EQ(v.GripLimit, 0.75f / 8);
  // Slow enough, still off the road: all five back at once.
  Car.Step = 10;
  P::OffRoadGrip();
  EXPECT_FLOAT_EQ(v.SlideMax, 15);
  EXPECT_EQ(v.SlideMinStep, 20);
  EXPECT_FLOAT_EQ(v.Brake, 2);
  // Back on the road after a re-tune: restored in the first tick.
  Car.Step = 12;
  P::OffRoadGrip();
  // A gap equal to OffRoadDist already counts as on the road, even at a step of 12.
  PathGap = 45;
  P::OffRoadGrip();
  EXPECT_FLOAT_EQ(v.GripLimit, 6);
}

// Steering must exceed GripLimit, so 5 at a limit of 5 starts nothing, while a step equal to
// SlideMinStep is enough: 10 slides and 9.9 does not. Positive steering fills SlideL, negative
// SlideR.
TEST_F(Pieces, SteeringBeyondTheGripLimitStartsASlideOnlyFastEnough) {
  auto& v = Vehicles[static_cast<size_t>(NCar[0])];
  v.GripLimit = 5, v.SlideMinStep = 10, v.SlideMax = 3;
  struct Case {
    float steer, step;
    float slideL, slideR;
  };
  for (const Case c : {Case{5, 12, 0, 0}, {6, 12, 0.6f, 0}, {-6, 12, 0, 0.6f}, {30, 9.9f, 0, 0}, {50, 10, 4, 0}}) {
    SCOPED_TRACE(c.steer);
    // The slides are state kept between calls, so each row starts from none.
    Car.SlideL = Car.SlideR = 0;
    Car.Steer = c.steer, Car.Step = c.step, Car.InAir = 0;
    P::SlideStart();
    EXPECT_FLOAT_EQ(Car.SlideL, c.slideL);
    EXPECT_FLOAT_EQ(Car.SlideR, c.slideR);
  }
}

TEST_F(Pieces, TheRollReturnsByTwoTestsAndTheWheelByItsReturnStep) {
  auto& v = Vehicles[static_cast<size_t>(NCar[0])];
  v.RollStep = 0.004f;  // a return step of 0.02
  v.SteerBack = 3;
  Car.Roll = 0.03f;
  Car.Steer = 4;
  Car.Step = 5;
  KeyLeft = KeyRight = 0;
  P::Steering();
  // 0.03 less the return step of 0.02 leaves 0.01; the wheel goes from 4 to 1 by SteerBack.
  EXPECT_NEAR(Car.Roll, 0.01f, 1e-6);
  EXPECT_FLOAT_EQ(Car.Steer, 1);
  P::Steering();
  EXPECT_NEAR(Car.Roll, 0.01f, 1e-6) << "smaller than the step: it stays";
  // A full step of 3 from 1 would overshoot to -2; the wheel stops at the centre.
  EXPECT_FLOAT_EQ(Car.Steer, 0);
  // Held left at a standstill: the wheel returns, the body is not turned.
  Car.Steer = 4, Car.Step = 0;
  KeyLeft = 1;
  P::Steering();
  EXPECT_FLOAT_EQ(Car.Steer, 1);
  KeyLeft = 0;
}

// In a forward gear the hit reverses the sign of the revs and keeps the gear, 115 becoming -57.5,
// with a fixed -20 at 50 or less. In reverse the car is put into second instead. A nonzero HitDist
// means a racer was hit, not a wall.
TEST_F(Pieces, ANoseFirstWallHitThrowsTheCarBackWithHalfItsRevs) {
  struct Case {
    const char* what;
    qv::Int gear, hitDist;
    float rpm;
    qv::Int gearAfter;
    float rpmAfter;
  };
  const std::vector<Case> cases = {
      {"forward at 115", 3, 0, 115, 3, -57.5f},
      {"forward at 50 or less", 3, 0, 50, 3, -20},
      {"reverse", 0, 0, -30, 2, 0},
      {"a racer 9 ahead", 3, 10, 100, 3, 90},
      {"a racer ahead, in reverse", 0, 10, -30, 2, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Car.Gear = c.gear, Car.HitDist = c.hitDist, Car.Rpm = c.rpm, Car.RpmRatio = 7;
    P::Bounce();
    EXPECT_EQ(Car.Gear, c.gearAfter);
    EXPECT_FLOAT_EQ(Car.Rpm, c.rpmAfter);
  }
  // SetUp does not reset HitDist itself, so it is cleared here.
  Car.HitDist = 0;
}

TEST(Slope, IsThePitchOfTheFrontAboveTheHorizontalWhicheverWayTheCarFaces) {
  auto root = qv::rm::Frame::Create(nullptr);
  auto body = qv::rm::Frame::Create(root);
  const float rise = 0.05f;  // a 5 % ramp
  struct Case {
    float x, z;
  };
  // Two opposite headings and one across them show that neither the sign of x nor the axis faced
  // changes the result.
  for (const Case c : {Case{1, 0}, Case{-1, 0}, Case{0, 1}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
    ASSERT_TRUE(body->SetOrientation(nullptr, c.x, rise, c.z, 0, 1, 0));
    const float up = MoveCar::SlopeOf(*body);
    // SlopeOf turns radians into degrees with 3.149, so this ramp reads about 2.856. Expecting
    // 2.862, from the usual value of pi, would miss the tolerance of 0.001.
    EXPECT_NEAR(up, std::atan(rise) * 180 / 3.149, 1e-3) << "a climb is positive: the revs fall";
    ASSERT_TRUE(body->SetOrientation(nullptr, c.x, -rise, c.z, 0, 1, 0));
    EXPECT_NEAR(MoveCar::SlopeOf(*body), -up, 1e-3);
  }
}

}  // namespace
