// The police chase and the helicopter on a generated straight path, with every random draw
// scripted: the sirens and their volume, the chase from sighting to block, the lap reset, and
// the helicopter through its seven states.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "game/data/mod_declare_var.h"
#include "game/traffic/opp_traffic.h"
#include "game/traffic/police.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
namespace ot = modOppTraffic;

// The generator as a script: a draw that was not scripted fails the test.
class Draws {
 public:
  // The source holds a pointer to this object, so an instance must stay where it was built while
  // ticks run. A missing draw records a failure and returns 0, which lets the test run on to its
  // other checks.
  Draws() {
    qv::sys::SetRandomSource([this] {
      if (q_.empty()) {
        ADD_FAILURE() << "a draw that was not scripted";
        return 0.0f;
      }
      const float v = q_.front();
      q_.pop_front();
      return v;
    });
  }
  // A draw left over means a branch that should have drawn did not run. Clearing the source
  // afterwards keeps a later draw from reaching the destroyed queue.
  ~Draws() {
    EXPECT_TRUE(q_.empty()) << q_.size() << " scripted draws not made";
    qv::sys::SetRandomSource({});
  }
  // Values are handed out in the order added, so a tick's draws must be listed in the order the
  // code makes them.
  void Add(std::initializer_list<float> v) { q_.insert(q_.end(), v); }

 private:
  std::deque<float> q_;
};

// A straight path along +X, point 3 at the origin, 5 above the road.
void LayPath(int n) {
  // Cleared first because a shorter path can follow a longer one, whose points would otherwise
  // remain past n. Element [0][0] holds the point count and the points start at index 1.
  TrackPath = {};
  TrackPath[0][0] = static_cast<float>(n);
  for (int k = 1; k <= n; ++k) {
    TrackPath[0][size_t(k)] = static_cast<float>(k - 3);
    TrackPath[1][size_t(k)] = 5;
    TrackPath[3][size_t(k)] = 1;
  }
}

// Slot 3 uses this player and slot 4 the next one, as the lap test below checks.
constexpr int kSiren0 = static_cast<int>(qv::race::MediaPlayer::kSiren0);

// The fixture's name hides the global settings record inside the tests, which is why they write
// modDeclareVar::Police in full.
class Police : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<qv::test::FakeRacePlatform>(clock_);
    qv::vehicles::UseRacePlatform(platform_.get());
    dxRM = qv::rm::RM::Create();
    frScene = dxRM->CreateFrame(nullptr);
    frCamera = dxRM->CreateFrame(frScene);
    FrRacer = {};
    FrRacer[0] = dxRM->CreateFrame(frScene);
    // Far to the side of the path, which runs along Z = 0, until PlayerAt puts the car on it.
    FrRacer[0]->SetPosition(frScene.get(), 0, 5, 5000);
    RaceProgress = {};
    PosX = PosY = PosZ = {};
    NetSlots = 0;
    NCar[0] = 0;
    CameraMode = 0;
    ShowFines = 0;
    modDeclareVar::Police = {.Active = -1, .Power = 3, .MaxBlocks = 99};
    LastOpp = 3;
    LastTraffic = 9;
    for (auto& f : ot::OppTrafFlags) f = {};
    for (auto& f : ot::FrOppTraf) f.reset();
    for (auto& m : ot::MbOppTraf) m.reset();
    // The fall in volume for each point of distance; the siren volumes expected below are worked
    // out from this value.
    ot::SirenFactor = 4.82f;
    ot::MoveCopter(-1);
    LayPath(3000);
  }
  // The frames are globals that outlive a test, so they are released here, the vehicles' and the
  // player's before the scene and the scene before dxRM. The platform is unhooked before the
  // fixture destroys it.
  void TearDown() override {
    for (auto& f : ot::FrOppTraf) f.reset();
    for (auto& m : ot::MbOppTraf) m.reset();
    frRotorMain.reset();
    frRotorTail.reset();
    FrRacer = {};
    frCamera.reset();
    frScene.reset();
    dxRM.reset();
    modDeclareVar::Police = {};
    CameraMode = 0;
    qv::vehicles::UseRacePlatform(nullptr);
  }
  // With the default speed of 0 the car is parked. The acceleration of 0.05 is the speed expected
  // after its first driven tick. No body is made, only a frame.
  void PoliceCar(int s, float pos, float speed = 0) {
    ot::OppTrafFlags[size_t(s)] = {-1, 0, 0};
    ot::FrOppTraf[size_t(s)] = dxRM->CreateFrame(frScene);
    ot::OppTrafPos[size_t(s)] = pos;
    ot::OppTrafSpeed[size_t(s)] = speed;
    ot::OppTrafAccel[size_t(s)] = 0.05f;
    ot::OppTrafMax[size_t(s)] = 9;
    ot::OppTrafLane[size_t(s)] = 35;
    ot::OppTrafLock[size_t(s)] = 0;
    ot::OppTrafBack[size_t(s)] = 0;
  }
  // A helicopter in slot s built as the build leaves it: two rotor frames on their pivots.
  void Helicopter(int s, float pos) {
    ot::OppTrafFlags[size_t(s)] = {-1, 0, -1};
    ot::FrOppTraf[size_t(s)] = dxRM->CreateFrame(frScene);
    ot::OppTrafPos[size_t(s)] = pos;
    ot::OppTrafSpeed[size_t(s)] = 0;
    // Both rotors are children of the helicopter's frame, so they travel with it and their
    // positions are pivots in its own space.
    frRotorMain = dxRM->CreateFrame(ot::FrOppTraf[size_t(s)]);
    frRotorMain->SetPosition(ot::FrOppTraf[size_t(s)].get(), 0, 9, 0);
    frRotorTail = dxRM->CreateFrame(ot::FrOppTraf[size_t(s)]);
    frRotorTail->SetPosition(ot::FrOppTraf[size_t(s)].get(), 1, 5, -40);
  }
  // The player's point is his total progress less his lap base, so a test that changes
  // RaceProgress[1][0] must do so before this call. With a base of 3000, point 100 gives a total
  // of 3100.
  void PlayerAt(float p) {
    RaceProgress[0][0] = RaceProgress[1][0] + static_cast<qv::Long>(p);
    FrRacer[0]->SetPosition(frScene.get(), p - 3, 5, 0);
  }
  // Declared before the platform that is built on it, so it is destroyed after the platform.
  qv::sys::FakeClock clock_{100.0};
  std::unique_ptr<qv::test::FakeRacePlatform> platform_;
};

TEST_F(Police, SirenAndRotorVolumeFallWithDistanceFromFortyAhead) {
  struct Case {
    float ahead;  // the vehicle's position less the player's point
    qv::Long volume;
  };
  // The volume is the distance from 40 ahead times 4.82, rounded, and no lower than -9640. One
  // point off gives -4.82, so -5; 1040 and -960 are both 1000 off and give -4820; the floor is
  // reached at 2000 off.
  for (const Case c : {Case{40, 0}, Case{41, -5}, Case{1040, -4820}, Case{-960, -4820}, Case{2040, -9640},
                       Case{-1960, -9640}, Case{5040, -9640}, Case{-30000, -9640}})
    EXPECT_EQ(ot::SirenVolume(700, 700 + c.ahead), c.volume) << c.ahead;
}

TEST_F(Police, AParkedCarChasesWithItsSirenAndBlocksThePlayerOnceAhead) {
  PoliceCar(3, 500);
  PlayerAt(455);
  frCamera->SetPosition(frScene.get(), 999, 9, 9);
  KeyUp = 1;
  Draws draws;
  // 45 points ahead: a draw of 5 is not near enough, 6 is.
  draws.Add({5 / 20.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafFlags[3].Chasing, 0);
  EXPECT_EQ(ot::OppTrafSpeed[3], 0) << "a parked car keeps still";
  EXPECT_TRUE(platform_->Calls("MediaPlay(").empty());
  draws.Add({6 / 20.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafFlags[3].Chasing, -1);
  EXPECT_EQ(platform_->Calls("MediaPlay("), std::vector<std::string>{"MediaPlay(" + std::to_string(kSiren0) + ")"});
  // The car still stands at 500, 45 ahead of the player and 5 past the loudest place: 5 times 4.82
  // is about 24 below full volume.
  EXPECT_EQ(platform_->volumes[qv::race::MediaPlayer::kSiren0], ot::SirenVolume(455, ot::OppTrafPos[3]));
  EXPECT_EQ(ot::OppTrafSpeed[3], 0) << "the speed control of this tick came before the chase";
  draws.Add({0.0f});
  ot::MoveTraffic(0);
  EXPECT_FLOAT_EQ(ot::OppTrafSpeed[3], 0.05f) << "chasing, it drives";
  // 121 points ahead: the block, then the chase draw of the same tick.
  ot::OppTrafPos[3] = 585;
  // Emptied so that the exact lists below hold this tick's calls alone.
  platform_->log.clear();
  // The first draw picks the speed after the block: 0.7 gives 2 here, while 0.2 gives 1 in the lap
  // test.
  draws.Add({0.7f, 0.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 1);
  EXPECT_EQ(ShowFines, -1);
  EXPECT_EQ(ot::OppTrafFlags[3].Chasing, 0);
  EXPECT_EQ(ot::OppTrafSpeed[3], 2);
  const std::string k = std::to_string(kSiren0);
  // The filter matches the start of a call, so SetMediaPosition is not in this list. It also shows
  // that no MediaPlay followed the stop.
  EXPECT_EQ(platform_->Calls("Media"), (std::vector<std::string>{"MediaStop(" + k + ")"}));
  EXPECT_EQ(platform_->Calls("SetMediaPosition("), (std::vector<std::string>{"SetMediaPosition(" + k + ",0)"}));
  // The player's car is back on its path point, stopped, the held keys cleared.
  EXPECT_EQ(KeyUp, 0);
  // Half a unit above the path's height of 5; the test had put the camera at 9.
  EXPECT_NEAR(frCamera->GetPosition(frScene.get()).y, 5.5f, 1e-4);
  // Not chasing, it neither blocks again nor restarts the chase while far ahead.
  draws.Add({0.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 1);
}

TEST_F(Police, InCameraModeABlockCountsButLeavesTheCameraWhereItIs) {
  CameraMode = -1;
  PoliceCar(3, 600, 1);
  ot::OppTrafFlags[3].Chasing = -1;
  PlayerAt(455);
  frCamera->SetPosition(frScene.get(), 999, 9, 9);
  KeyUp = 1;
  Draws draws;
  draws.Add({0.0f, 0.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 1);
  EXPECT_EQ(ShowFines, -1);
  EXPECT_EQ(frCamera->GetPosition(frScene.get()).x, 999);
  EXPECT_EQ(KeyUp, 1);
  // SetUp does not reset this global, so a key left held would carry over into later tests.
  KeyUp = 0;
}

TEST_F(Police, ALapOfThePlayerCallsOffEveryChaseAndSilencesTheSirens) {
  LastOpp = 4;
  PoliceCar(3, 1500, 3);
  PoliceCar(4, 2500, 3);
  ot::OppTrafFlags[3].Chasing = ot::OppTrafFlags[4].Chasing = -1;
  RaceProgress[1][0] = 3000;  // the player's lap base has moved since the last step
  PlayerAt(100);
  Draws draws;
  draws.Add({0.2f, 0.0f});  // slot 3: speed 1, then its chase draw
  draws.Add({0.9f, 0.0f});  // slot 4: speed 2
  ot::MoveTraffic(0);
  for (int s : {3, 4}) EXPECT_EQ(ot::OppTrafFlags[size_t(s)].Chasing, 0) << s;
  EXPECT_EQ(ot::OppTrafSpeed[3], 1);
  EXPECT_EQ(ot::OppTrafSpeed[4], 2);
  // The cars are 1400 and 2400 points ahead, far beyond the blocking distance, so the lap reset
  // has to come before the block check.
  EXPECT_EQ(modDeclareVar::Police.Blocks, 0) << "no block once the chase is off";
  const std::string a = std::to_string(kSiren0), b = std::to_string(kSiren0 + 1);
  EXPECT_EQ(platform_->Calls("MediaStop("), (std::vector<std::string>{"MediaStop(" + a + ")", "MediaStop(" + b + ")"}));
  EXPECT_EQ(platform_->Calls("SetMediaPosition("),
            (std::vector<std::string>{"SetMediaPosition(" + a + ",0)", "SetMediaPosition(" + b + ",0)"}));
  // The lap is seen once: cruising on, uncontrolled, with no further reset.
  const float at = ot::OppTrafPos[3];
  // One chase draw for each car and none for speed: a second reset would ask for more draws than
  // this and fail.
  draws.Add({0.0f, 0.0f});
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafSpeed[3], 1);
  EXPECT_EQ(ot::OppTrafPos[3], at + 1);
  EXPECT_EQ(platform_->Calls("MediaStop(").size(), 2u);
}

TEST_F(Police, HelicopterFliesItsSevenStatesAndBlocksOnce) {
  const int s = 3;
  Helicopter(s, 600);
  PlayerAt(3);
  // Nothing is scripted until the helicopter reappears, so a random draw in any earlier state
  // fails the test.
  Draws draws;
  // State 0: circling 200 about its point, 120 above it; it stays on its point.
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafVars.CopterState, 0);
  EXPECT_FLOAT_EQ(ot::OppTrafVars.CopterAngle, 0.05f);
  auto w = ot::FrOppTraf[s]->GetPosition(frScene.get());
  // Point 600 lies at x = 597, the centre of the circle. One step has turned the angle to 0.05,
  // and the nose points along the tangent.
  EXPECT_NEAR(w.x, 597 + 200 * std::cos(0.05f), 1e-3);
  EXPECT_NEAR(w.y, 125, 1e-4);
  EXPECT_NEAR(w.z, 200 * std::sin(0.05f), 1e-3);
  qv::rm::Vec3 dir, up;
  ot::FrOppTraf[s]->GetOrientation(frScene.get(), &dir, &up);
  EXPECT_NEAR(dir.x, -std::sin(0.05f), 1e-5);
  EXPECT_NEAR(dir.z, std::cos(0.05f), 1e-5);
  EXPECT_EQ(ot::OppTrafPos[s], 600);
  // Entry 0 is the player's, so with no network slots slot 3 reports on entry 4.
  EXPECT_EQ(RaceProgress[0][4], 600) << "its progress on racer entry 4";
  EXPECT_EQ(PosX[4], w.x);
  // The player passes: the chase, 0.1 faster each step, capped about 10.
  PlayerAt(601);
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafVars.CopterState, 1);
  EXPECT_EQ(ot::OppTrafFlags[s].Chasing, -1);
  // Gaining 0.1 a step from rest, it covers the 250 points in roughly 70 steps; the bound of 150
  // stops a chase that never ends.
  for (int t = 0; t < 150 && ot::OppTrafVars.CopterState == 1; ++t) {
    ot::MoveTraffic(0);
    ASSERT_LE(ot::OppTrafSpeed[s], 10.0001f);
  }
  // More than 250 ahead: it turns about and comes down 20 to 11 over the road.
  ASSERT_EQ(ot::OppTrafVars.CopterState, 2);
  EXPECT_EQ(ot::OppTrafSpeed[s], 0);
  EXPECT_EQ(ot::OppTrafFlags[s].Chasing, 0);
  const float P = ot::OppTrafPos[s];
  EXPECT_GT(P, 601 + 250);
  // The halving is in whole numbers, so the height drops by 1 every second step: 25 for c = 0 and
  // 1, down to 16 for c = 18 and 19.
  for (int c = 0; c < 20; ++c) {
    ot::MoveTraffic(0);
    EXPECT_NEAR(ot::FrOppTraf[s]->GetPosition(frScene.get()).y, 5 + 20 - c / 2, 1e-4) << c;
  }
  EXPECT_EQ(ot::OppTrafVars.CopterState, 3);
  ot::FrOppTraf[s]->GetOrientation(frScene.get(), &dir, &up);
  // The turn starts from the path's heading, π/2, and ends near -1.63. The remainder brings the
  // expected angle into the range atan2 returns.
  EXPECT_NEAR(std::atan2(dir.x, dir.z), std::remainder(M_PI / 2 - 3.2, 2 * M_PI), 1e-3) << "turned by 3.2 in all";
  for (int c = 0; c < 20; ++c) ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafVars.CopterState, 4);
  // Hovering: 45 away nothing, 35 away (30 points behind it) the catch.
  EXPECT_EQ(ot::OppTrafPos[s], P);
  // Progress stays at P - 30 for both steps and just the frame moves closer, so the distance
  // between the frames decides the catch.
  RaceProgress[0][0] = static_cast<qv::Long>(P) - 30;
  FrRacer[0]->SetPosition(frScene.get(), P - 3 - 45, 15, 0);
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafVars.CopterState, 4);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 0);
  FrRacer[0]->SetPosition(frScene.get(), P - 3 - 35, 15, 0);
  ot::MoveTraffic(0);
  ASSERT_EQ(ot::OppTrafVars.CopterState, 5);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 1);
  EXPECT_EQ(ShowFines, -1);
  // The climb: 10 up to 250 over 121 steps, then it reappears ahead of the player.
  for (int c = 0; c < 121; ++c) {
    ot::MoveTraffic(0);
    EXPECT_NEAR(ot::FrOppTraf[s]->GetPosition(frScene.get()).y, 5 + 10 + 2 * c, 1e-3) << c;
  }
  EXPECT_EQ(ot::OppTrafVars.CopterState, 6);
  EXPECT_EQ(modDeclareVar::Police.Blocks, 1) << "one block";
  // The draw picks one of 31 steps, 0 to 30. The extra 0.001 keeps 31 times the draw above 30
  // despite float rounding, which gives the furthest place, 800 ahead; a draw of 0 gives 500.
  draws.Add({30 / 31.0f + 0.001f});
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafVars.CopterState, 0);
  EXPECT_EQ(ot::OppTrafPos[s], static_cast<float>(static_cast<long>(P) - 30 + 800));
}

TEST_F(Police, ALapOfThePlayerSendsTheHelicopterToReappearFromAnyState) {
  const int s = 3;
  for (int state = 0; state <= 5; ++state) {
    Helicopter(s, 600);
    // The lap base returns to 0 at the end of a pass with no tick to notice it, yet each pass must
    // see 3000 as a new lap. This reset makes the step forget the base it last saw.
    ot::MoveCopter(-1);
    ot::OppTrafVars.CopterState = static_cast<qv::Int>(state);
    ot::OppTrafVars.CopterCount = 7;
    RaceProgress[1][0] = 3000;
    PlayerAt(100);
    ot::MoveTraffic(0);
    EXPECT_EQ(ot::OppTrafVars.CopterState, 6) << state;
    EXPECT_EQ(ot::OppTrafFlags[s].Chasing, 0);
    // Made inside the loop so that each pass checks that its one draw was used.
    Draws draws;
    draws.Add({0.0f});
    ot::MoveTraffic(0);
    EXPECT_EQ(ot::OppTrafVars.CopterState, 0);
    EXPECT_EQ(ot::OppTrafVars.CopterCount, 0) << "a later descent starts from the top";
    EXPECT_EQ(ot::OppTrafPos[s], 600);
    RaceProgress = {};
  }
}

TEST_F(Police, TheHelicopterReappearsOnShortPathsWithoutALap) {
  const int s = 3;
  // The target is the player's point plus 500 to 800, less whole path lengths until it fits. 700 +
  // 500 on 1000 points gives 200; 250 + 800 on 300 points is 1050, which takes three lengths off
  // to reach 150.
  for (const auto& [n, p, draw, want] : {std::tuple{1000, 700.0f, 0.0f, 200.0f}, std::tuple{1000, 700.0f, 0.999f, 500.0f},
                                          std::tuple{300, 250.0f, 0.999f, 150.0f}, std::tuple{300, 99.0f, 0.0f, 299.0f}}) {
    LayPath(n);
    Helicopter(s, 50);
    ot::MoveCopter(-1);
    ot::OppTrafVars.CopterState = 6;
    RaceProgress = {};
    PlayerAt(p);
    Draws draws;
    draws.Add({draw});
    ot::MoveTraffic(0);
    EXPECT_EQ(ot::OppTrafPos[s], want) << n << " " << p;
    EXPECT_EQ(RaceProgress[1][4], 0) << "its lap base";
  }
}

TEST_F(Police, RotorsTurnFiveEachStepAndStayTrueRotations) {
  Helicopter(3, 600);
  PlayerAt(3);
  // A second frame on the main rotor's pivot, turned by hand by 5 each tick, to compare with what
  // the step does.
  auto reference = dxRM->CreateFrame(ot::FrOppTraf[3]);
  reference->SetPosition(ot::FrOppTraf[3].get(), 0, 9, 0);
  for (int t = 0; t < 3; ++t) {
    ot::MoveTraffic(0);
    reference->AddRotation(qv::rm::Combine::Before, 0, 1, 0, 5);
  }
  const auto& a = frRotorMain->GetTransform();
  const auto& b = reference->GetTransform();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4) << r << c;
  // Many small float errors add up here. If the rotation were left to drift, the rows would no
  // longer have length 1 and the rotor would slowly stretch or shrink.
  for (int t = 0; t < 100000; ++t) ot::MoveCopter(3);
  const auto& m = frRotorTail->GetTransform();
  for (int r = 0; r < 3; ++r) {
    double len = 0;
    for (int c = 0; c < 3; ++c) len += double(m.m[r][c]) * m.m[r][c];
    EXPECT_NEAR(len, 1, 1e-5) << r;
  }
  const auto at = frRotorTail->GetPosition(ot::FrOppTraf[3].get());
  EXPECT_NEAR(at.z, -40, 1e-4) << "on its pivot";
}

}  // namespace
