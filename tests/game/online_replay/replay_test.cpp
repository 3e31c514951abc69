// The network racers' replay in a race on the real scene: states as a pilot sends them, decoded
// as the client decodes them, replayed tick by tick on the car and the motorbike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/net_racers.h"
#include "game/online/move_opp.h"
#include "game/online/vehicle_state.h"
#include "game/sound/mod_sound3d.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using qv::rm::Vec3;
using qv::test::RaceHarness;

// The effects the replay asks for, as calls in order.
std::vector<std::string> gEffects;
void RecordLights(Int state, Int racer, Int) { gEffects.push_back("lights " + std::to_string(racer) + " " + std::to_string(state)); }
void RecordSkid(Int racer, Int op) { gEffects.push_back("skid " + std::to_string(racer) + " " + std::to_string(op)); }
void RecordSmoke(Int, Int racer, Int op) { gEffects.push_back("smoke " + std::to_string(racer) + " " + std::to_string(op)); }
void RecordLeg(Int racer, Int count, Int phase) {
  gEffects.push_back("leg " + std::to_string(racer) + " " + std::to_string(count) + " " + std::to_string(phase));
}
bool Has(const std::string& call) {
  for (const auto& c : gEffects)
    if (c == call) return true;
  return false;
}

bool InScene(size_t n) { return FrRacer[n] && FrRacer[n]->GetParent() == frScene; }
uint32_t Hz(int buffer) { return dsBuffer[size_t(buffer)] ? dsBuffer[size_t(buffer)]->GetFrequency() : 0; }
bool Playing(int buffer) { return dsBuffer[size_t(buffer)] && dsBuffer[size_t(buffer)]->IsPlaying(); }

// A race on line as pilot 12, so that racers 1 and 2 replay pilots 1 and 2; `bike` makes racer 1
// a motorbike (the vehicle its pilot named before the race).
class Replay : public ::testing::Test {
 protected:
  void Race(bool bike = false, bool recordEffects = true) {
    h_ = std::make_unique<RaceHarness>(qv::test::HarnessOptions{.scene = true, .netPilot = 12});
    if (bike) Pilots[1].Vehicle = 50;
    ASSERT_TRUE(h_->Load()) << h_->platform().log.back();
    ASSERT_EQ(NetSlots, 2);
    ASSERT_EQ(NetRacerPilotNo[1], 1);
    if (recordEffects) qv::online::UseReplay(&h_->platform(), {RecordLights, RecordSkid, RecordSmoke, RecordLeg});
    gEffects.clear();
  }
  void TearDown() override {
    h_.reset();
    gEffects.clear();
  }
  // A state with only a pose, 100 ahead of the start on the track's heading.
  qv::game::PilotState PoseOnly() {
    qv::game::PilotState s{};
    s.PosX = TrackPath[0][20], s.PosY = TrackPath[1][20], s.PosZ = TrackPath[2][20];
    s.DirX = TrackPath[3][20], s.DirY = TrackPath[4][20], s.DirZ = TrackPath[5][20];
    s.Vehicle = NCar[1];
    return s;
  }
  // What pilot 1 sends, received as the client receives it; then one tick.
  void Send(const qv::game::PilotState& s, qv::Int pilot = 1) {
    const auto m = qv::online::EncodePilotVar(pilot, s);
    ASSERT_EQ(qv::online::ReadPilotVar(m).outcome, qv::online::VarOutcome::kStored);
  }
  void Tick(const qv::game::PilotState& s) {
    Send(s);
    gEffects.clear();
    h_->RunTicks(1);
    ASSERT_FALSE(h_->Ended()) << h_->platform().log.back();
  }
  Vec3 Front(size_t n) {
    Vec3 d{}, u{};
    FrRacer[n]->GetOrientation(frScene.get(), &d, &u);
    return d;
  }
  // How far the top leans to the racer's left: the up vector on the horizontal left of its heading.
  float LeanLeft(size_t n) {
    Vec3 d{}, u{};
    FrRacer[n]->GetOrientation(frScene.get(), &d, &u);
    const float lx = -DirZ[n], lz = DirX[n], len = std::hypot(lx, lz);
    return (u.x * lx + u.z * lz) / len;
  }
  std::unique_ptr<RaceHarness> h_;
};

TEST_F(Replay, ASilentRacerStaysHiddenAndSilentUntilItsPilotsFirstStateThenShowsWhereThatStateSays) {
  Race();
  // Both start at path point 2 plus slot 11's offsets, which their pilots' elements hold too.
  for (size_t n : {1u, 2u}) {
    EXPECT_FLOAT_EQ(PosX[n], TrackPath[0][2] + GridSlot[11].X) << n;
    EXPECT_FLOAT_EQ(PosZ[n], TrackPath[2][2] + GridSlot[11].Z) << n;
    EXPECT_EQ(Pilots[n].PosX, PosX[n]) << n;
    EXPECT_EQ(Pilots[n].DirX, TrackPath[3][2]) << n;
  }
  h_->RunTicks(5);
  for (size_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(InScene(n)) << "its frame, wheels and shadow are out of the scene";
    EXPECT_FALSE(Playing(int(7 * n))) << "its engine is not started";
    EXPECT_FALSE(qv::online::CarReplay(qv::Int(n)).Shown);
  }
  EXPECT_TRUE(gEffects.empty()) << gEffects.front();

  const auto s = PoseOnly();
  Tick(s);
  EXPECT_TRUE(InScene(1));
  EXPECT_TRUE(Playing(7));
  const Vec3 at = FrRacer[1]->GetPosition(frScene.get());
  EXPECT_FLOAT_EQ(at.x, s.PosX);
  EXPECT_FLOAT_EQ(at.y, s.PosY);
  EXPECT_FLOAT_EQ(at.z, s.PosZ);
  EXPECT_EQ(PosX[1], s.PosX);
  EXPECT_FALSE(InScene(2)) << "pilot 2 is still silent";
  EXPECT_FALSE(Playing(14));
  // Car 0 standing: engine at 8000 Hz, lights out, no slide or wheelspin.
  EXPECT_EQ(Hz(7), 8000u);
  EXPECT_TRUE(Has("lights 1 3"));
  EXPECT_FALSE(Has("lights 1 2"));
  EXPECT_FALSE(Playing(8));
  EXPECT_FALSE(Playing(11));
  // A new race hides it again until its pilot is heard in that race.
  h_.reset();
  Race();
  EXPECT_FALSE(InScene(1));
  h_->RunTicks(2);
  EXPECT_FALSE(InScene(1));
}

TEST_F(Replay, ARacerWhosePilotIsHeardNoMoreLeavesTheSceneSilentUntilItsNextState) {
  Race();
  const auto& v = Vehicles[size_t(NCar[1])];
  auto s = PoseOnly();
  s.Step = Single(v.SlideMinStep) + 1, s.Steer = v.GripLimit + 1, s.SlideL = 3;
  Tick(s);
  ASSERT_TRUE(InScene(1));
  ASSERT_TRUE(Playing(7));
  ASSERT_TRUE(Playing(8)) << "sliding";
  // What a close of the connection does: nobody is heard any more.
  NetRacerHeard = {};
  gEffects.clear();
  h_->RunTicks(3);
  ASSERT_FALSE(h_->Ended());
  EXPECT_FALSE(InScene(1)) << "not left standing where it was last heard";
  EXPECT_FALSE(Playing(7));
  EXPECT_FALSE(Playing(8));
  EXPECT_FALSE(qv::online::CarReplay(1).Shown);
  EXPECT_EQ(RacerSpeed[1], 0);
  EXPECT_TRUE(Has("skid 1 2"));
  // The pilot's next state brings it back where that state says.
  s.PosX = TrackPath[0][30], s.PosZ = TrackPath[2][30];
  Tick(s);
  EXPECT_TRUE(InScene(1));
  EXPECT_TRUE(Playing(7));
  EXPECT_FLOAT_EQ(FrRacer[1]->GetPosition(frScene.get()).x, s.PosX);
}

TEST_F(Replay, ACarsRecordedStatesGiveItsSoundsLightsPoseWheelsAndSteering) {
  Race();
  const auto& v = Vehicles[size_t(NCar[1])];
  ASSERT_GT(v.SteerRate, 0);
  ASSERT_GT(v.MaxSteer, 0);
  auto s = PoseOnly();

  // Revs and the slide's pitch: 0.005 would be 50 Hz, which is ignored; 2.0 is held to 11025.
  s.Rpm = -100.5f;  // |Rpm| + 20 = 120.5, x 400 = 48200
  s.SlideL = 0.003f, s.SlideR = 0.002f;
  Tick(s);
  EXPECT_EQ(Hz(7), 48200u);
  const uint32_t slideBefore = Hz(8);
  EXPECT_NE(slideBefore, 50u);
  EXPECT_TRUE(Has("skid 1 1"));
  s.SlideL = 1.5f, s.SlideR = 0.5f;
  Tick(s);
  EXPECT_EQ(Hz(8), 11025u);
  s.SlideL = s.SlideR = 0;

  // Brake: lit; throttle: left as they were, and the nose lifts under power in gear.
  s.Rpm = 50, s.Gear = 2, s.KeyDown = 1;
  Tick(s);
  EXPECT_TRUE(Has("lights 1 2"));
  EXPECT_FALSE(Has("lights 1 3"));
  EXPECT_NEAR(Front(1).y, -std::sin(v.PitchUp * 2), 1e-4) << "the brake dips the nose";
  s.KeyDown = 0, s.KeyUp = 1;
  Tick(s);
  EXPECT_FALSE(Has("lights 1 2"));
  EXPECT_NEAR(Front(1).y, std::sin(v.PitchUp * 2), 1e-4);
  // Throttle with the hand brake: no pitch, and the hand brake lights them with the slide at 11025.
  s.KeySpace = 1, s.Step = 3;
  modSound3D::SetBufferFreq(8, 22050);
  Tick(s);
  EXPECT_NEAR(Front(1).y, 0, 1e-5);
  EXPECT_TRUE(Has("lights 1 2"));
  EXPECT_EQ(Hz(8), 11025u);
  EXPECT_TRUE(Playing(8));
  EXPECT_EQ(FxState[1], 1);
  s.KeySpace = 0, s.KeyUp = 0, s.Gear = 1;

  // Wheelspin past the grip, then stopped again; the body rolls about its own Z.
  s.Speed = 30, s.GripSpeed = 20, s.Roll = 0.2f;
  Tick(s);
  EXPECT_TRUE(Playing(11));
  EXPECT_NEAR(LeanLeft(1), std::sin(0.2f), 1e-4) << "a positive roll tilts the top to the left";
  s.Speed = 10, s.Roll = 0;
  Tick(s);
  EXPECT_FALSE(Playing(11));
  EXPECT_EQ(FxState[1], 2);
  EXPECT_TRUE(Has("skid 1 2"));

  // The received Step drives the wheels, the dust source and nothing else of ours.
  Vec3 axis{};
  float before = 0, after = 0;
  ASSERT_TRUE(FrWheel[0][1]);
  FrWheel[0][1]->GetRotation(FrRacer[1].get(), &axis, &before);
  s.Step = 0.5f;
  s.Vehicle = 55;  // a later vehicle waits for the next race
  s.Covered = 1234, s.LapBase = 200;
  Tick(s);
  FrWheel[0][1]->GetRotation(FrRacer[1].get(), &axis, &after);
  EXPECT_NEAR(std::fabs(after - before), 0.1f, 1e-4);
  EXPECT_EQ(RacerSpeed[1], 0.5f);
  EXPECT_EQ(NCar[1], 0);
  EXPECT_EQ(RaceProgress[0][1], 1234);
  EXPECT_EQ(RaceProgress[1][1], 200);
  EXPECT_TRUE(Has("smoke 1 2"));

  // Steering: half the rate a tick toward the limit, and back by half the return rate; the
  // other racer's wheels stay straight.
  s.Step = 0;
  const float limit = float(v.MaxSteer) / 10;
  s.KeyLeft = 1;
  float w = 0;
  for (int t = 0; t < 40; ++t) {
    Tick(s);
    if (w > -limit) w -= (w - v.SteerRate < -limit) ? (limit - std::fabs(w)) / 2 : v.SteerRate / 2;
    ASSERT_FLOAT_EQ(qv::online::CarReplay(1).W, w) << t;
  }
  EXPECT_LT(qv::online::CarReplay(1).W, 0);
  EXPECT_GE(qv::online::CarReplay(1).W, -limit);
  s.KeyLeft = 0;
  Tick(s);
  EXPECT_GT(qv::online::CarReplay(1).W, w);
  EXPECT_EQ(qv::online::CarReplay(2).W, 0);
  // The next race starts with straight wheels.
  h_.reset();
  Race();
  EXPECT_EQ(qv::online::CarReplay(1).W, 0);
}

TEST_F(Replay, AMotorbikesStatesGiveItsEngineWheelieLeanAndTheRidersLegs) {
  Race(true);
  ASSERT_EQ(NCar[1], 50);
  ASSERT_TRUE(FrLeg[0][1]);
  auto s = PoseOnly();
  // The engine: x 450 while the wheelie is not negative, else x 400.
  s.Rpm = 100;
  Tick(s);
  EXPECT_EQ(Hz(7), 54000u);
  s.Wheelie = -0.1f;
  Tick(s);
  EXPECT_EQ(Hz(7), 48000u);
  // Brake lights follow the brake alone.
  s.KeyUp = 1;
  Tick(s);
  EXPECT_TRUE(Has("lights 1 3"));
  s.KeyUp = 0, s.KeyDown = 1;
  Tick(s);
  EXPECT_TRUE(Has("lights 1 2"));
  s.KeyDown = 0;

  // The wheelie lifts the nose about a point 15 behind; the lean tilts by two thirds of the roll.
  s.Wheelie = 0.3f;
  Tick(s);
  EXPECT_NEAR(Front(1).y, std::sin(0.3f), 1e-4);
  EXPECT_NEAR(LeanLeft(1), 0, 1e-4);
  s.Wheelie = 0, s.Roll = 0.3f;
  Tick(s);
  EXPECT_NEAR(LeanLeft(1), std::sin(0.2f), 1e-4);
  EXPECT_NEAR(Front(1).y, 0, 1e-4);
  s.Roll = 0;

  // Asphalt: the knee goes out one step beyond the sent one every tick, the leg turning 0.1.
  Vec3 d0{}, u0{}, d1{}, u1{};
  s.Step = 6, s.KeyLeft = 1;
  FrLeg[0][1]->GetOrientation(FrRacer[1].get(), &d0, &u0);
  Tick(s);
  FrLeg[0][1]->GetOrientation(FrRacer[1].get(), &d1, &u1);
  EXPECT_NEAR(std::acos(std::clamp(d0.x * d1.x + d0.y * d1.y + d0.z * d1.z, -1.0f, 1.0f)), 0.1f, 1e-3);
  s.KeyLeft = 0;
  // With the knee in, the leg's count steps on from the sent one.
  s.Step = 3, s.LegCount = 4;
  Tick(s);
  EXPECT_TRUE(Has("leg 1 5 0"));
  s.Step = 1, s.LegCount = 23;
  Tick(s);
  EXPECT_TRUE(Has("leg 1 24 1"));

  // Earth: the state machines of both legs, one step past the sent state.
  RoadEarth = 1;
  s = PoseOnly();
  s.Step = 3;
  Tick(s);
  EXPECT_TRUE(Has("leg 1 1 0")) << "left foot lifts";
  EXPECT_TRUE(Has("leg 1 1 2")) << "right foot lifts";
  EXPECT_TRUE(Has("smoke 1 1"));
  s.LegStateL = 2, s.LegCountL = 12, s.Step = 1, s.LegStateR = 2, s.LegCountR = 12;
  Tick(s);
  EXPECT_TRUE(Has("leg 1 13 1")) << "left foot goes down when slow";
  EXPECT_FALSE(Has("leg 1 13 3")) << "the right leg has no rule for slowing down";
  s.Step = 3, s.KeyRight = 1, s.Steer = -2;
  Tick(s);
  EXPECT_TRUE(Has("leg 1 13 3")) << "right foot goes down when steering right";
  // Dust for every heard network racer once more after its own.
  EXPECT_EQ(std::count(gEffects.begin(), gEffects.end(), "smoke 1 1"), 2);
  EXPECT_EQ(std::count(gEffects.begin(), gEffects.end(), "smoke 2 1"), 0) << "racer 2 is not heard";
}

TEST_F(Replay, HostileFieldsReachTheReplayCheckedAndTheRaceGoesOn) {
  Race();
  auto s = PoseOnly();
  s.Rpm = 10;
  Tick(s);
  const Vec3 at = FrRacer[1]->GetPosition(frScene.get());
  const uint32_t engine = Hz(7);
  auto bad = s;
  bad.PosX = std::nanf(""), bad.PosY = INFINITY;
  bad.DirX = 0, bad.DirY = 1, bad.DirZ = 0;
  bad.Rpm = 1e30f;            // held to 1e4: 4008000 Hz, which the buffer never gets
  bad.SlideL = -INFINITY;     // keeps 0
  bad.Step = 1e20f;           // held to 1e4
  bad.Vehicle = 101;
  bad.KeyUp = 7, bad.KeyDown = -3, bad.InAir = 9;
  Tick(bad);
  const Vec3 now = FrRacer[1]->GetPosition(frScene.get());
  EXPECT_EQ(now.x, at.x);
  EXPECT_EQ(now.y, at.y);
  EXPECT_FLOAT_EQ(now.z, s.PosZ);
  const Vec3 f = Front(1);
  EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
  EXPECT_NEAR(f.x, s.DirX, 1e-4) << "the heading straight up keeps the last one";
  EXPECT_EQ(Hz(7), engine);
  EXPECT_EQ(RacerSpeed[1], 1e4f);
  EXPECT_EQ(NCar[1], 0);
  EXPECT_TRUE(Has("lights 1 3")) << "keys other than 1 read 0";
  for (int b = 7; b <= 11; ++b) EXPECT_LE(Hz(b), 100000u) << b;
  h_->RunTicks(5);
  EXPECT_FALSE(h_->Ended());
  EXPECT_TRUE(h_->platform().Calls("ShowMessage").empty());
}

TEST_F(Replay, AStateThatCannotBeReplayedSkipsThatRacerAndIsLoggedOncePerRace) {
  Race();
  auto s = PoseOnly();
  Tick(s);
  const Vec3 at = FrRacer[1]->GetPosition(frScene.get());
  // Written past the checks of the decoder.
  Pilots[1].PosZ = std::nanf("");
  testing::internal::CaptureStderr();
  h_->RunTicks(3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(h_->Ended());
  EXPECT_EQ(FrRacer[1]->GetPosition(frScene.get()).z, at.z);
  EXPECT_NE(err.find("network racer 1"), std::string::npos) << err;
  EXPECT_EQ(err.find("network racer 1"), err.rfind("network racer 1")) << "once: " << err;
  EXPECT_TRUE(h_->platform().Calls("ShowMessage").empty());
  // The next good state is replayed again.
  Tick(s);
  EXPECT_FLOAT_EQ(FrRacer[1]->GetPosition(frScene.get()).z, s.PosZ);
}

TEST_F(Replay, AFailureOfTheReplayItselfGivesTheDisplayBackShowsItsBoxOnceAndEndsTheRace) {
  struct Case {
    bool bike;
    const char* box;
  };
  for (const Case c : {Case{false, "ShowMessageBox(Object variable not set: FrRacer(1),ok only)"},
                       Case{true, "ShowMessageBox(Object variable not set: FrRacer(1) in: MoveOppMoto,critical)"}}) {
    SCOPED_TRACE(c.box);
    Race(c.bike);
    const auto kept = FrRacer[1];
    FrRacer[1] = nullptr;
    Send(PoseOnly());
    h_->RunTicks(3);
    auto& log = h_->platform().log;
    const auto box = std::find(log.begin(), log.end(), c.box);
    ASSERT_NE(box, log.end());
    EXPECT_NE(std::find(log.begin(), box, "CloseDirectX"), box) << "the display is given back first";
    EXPECT_EQ(h_->platform().Calls("ShowMessageBox").size(), 1u);
    EXPECT_TRUE(h_->platform().Calls("ShowMessage(").empty()) << "no second box";
    EXPECT_TRUE(h_->Ended() || EndRaceFlag != 0);
    FrRacer[1] = kept;
    h_.reset();
  }
}

}  // namespace
