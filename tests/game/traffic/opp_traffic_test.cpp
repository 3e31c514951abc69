// The computer-driven vehicles' start, step and crashes on generated paths, with every random
// draw scripted: a test fails on a draw it did not script and on one it scripted but was not made.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "game/data/mod_declare_var.h"
#include "game/traffic/opp_traffic.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
namespace ot = modOppTraffic;

// The generator as a script of draws.
class ScriptedDraws {
 public:
  ScriptedDraws() {
    qv::sys::SetRandomSource([this] {
      if (draws_.empty()) {
        ADD_FAILURE() << "a draw that was not scripted";
        return 0.0f;
      }
      const float v = draws_.front();
      draws_.pop_front();
      return v;
    });
  }
  ~ScriptedDraws() {
    EXPECT_TRUE(draws_.empty()) << draws_.size() << " scripted draws not made";
    qv::sys::SetRandomSource({});
  }
  void Add(std::initializer_list<float> v) { draws_.insert(draws_.end(), v); }
  void Add(size_t n, float v) { draws_.insert(draws_.end(), n, v); }
  // Any number of draws from now on, all of this value.
  void Endless(float v) {
    qv::sys::SetRandomSource([v] { return v; });
  }

 private:
  std::deque<float> draws_;
};

enum class Road { kStraight, kDiagonal };

// A path of n points: along +X from the origin, or along the diagonal of X and Z (every
// look-ahead of 50 points then sees a bend).
void LayPath(int n, Road road = Road::kStraight) {
  TrackPath = {};
  TrackPath[0][0] = static_cast<float>(n);
  for (int k = 1; k <= n; ++k) {
    const float d = static_cast<float>(k - 3);
    const bool diag = road == Road::kDiagonal;
    TrackPath[0][size_t(k)] = diag ? d * 0.7071f : d;
    TrackPath[1][size_t(k)] = 5;
    TrackPath[2][size_t(k)] = diag ? d * 0.7071f : 0;
    TrackPath[3][size_t(k)] = diag ? 0.7071f : 1;
    TrackPath[5][size_t(k)] = diag ? 0.7071f : 0;
  }
}

class Traffic : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<qv::sys::FakeClock>(100.0);
    platform_ = std::make_unique<qv::test::FakeRacePlatform>(*clock_);
    qv::vehicles::UseRacePlatform(platform_.get());
    dxRM = qv::rm::RM::Create();
    frScene = dxRM->CreateFrame(nullptr);
    FrRacer = {};
    FrRacer[0] = dxRM->CreateFrame(frScene);
    // The player far away unless a test brings it near.
    FrRacer[0]->SetPosition(frScene.get(), 0, 5, 5000);
    RaceProgress = {};
    PosX = PosY = PosZ = {};
    NetSlots = 0;
    Police = {};
    PowerOpp = 3;
    LastOpp = -1;
    LastTraffic = 9;
    for (auto& f : ot::OppTrafFlags) f = {};
    for (auto& f : ot::FrOppTraf) f.reset();
    for (auto& m : ot::MbOppTraf) m.reset();
    LayPath(3000);
  }
  void TearDown() override {
    for (auto& f : ot::FrOppTraf) f.reset();
    for (auto& m : ot::MbOppTraf) m.reset();
    FrRacer = {};
    frScene.reset();
    dxRM.reset();
    qv::vehicles::UseRacePlatform(nullptr);
  }
  // Slot s framed and at rest at `pos` on `lane`.
  void Slot(int s, float pos, float lane = 0, float speed = 0) {
    ot::FrOppTraf[size_t(s)] = dxRM->CreateFrame(frScene);
    ot::OppTrafPos[size_t(s)] = pos;
    ot::OppTrafLane[size_t(s)] = lane;
    ot::OppTrafSpeed[size_t(s)] = speed;
    ot::OppTrafAccel[size_t(s)] = 0.05f;
    ot::OppTrafMax[size_t(s)] = 9;
    ot::OppTrafLock[size_t(s)] = 0;
    ot::OppTrafBack[size_t(s)] = 0;
    ot::OppTrafFrontHits[size_t(s)] = 0;
    ot::OppTrafRearHits[size_t(s)] = 0;
  }
  // The player's point p (covered minus lap base); with a slot given, the slot's frame on its
  // point of the straight path and the player's frame d units beside it.
  void PlayerAt(float p, int nearSlot = -1, float d = 0) {
    RaceProgress[0][0] = static_cast<qv::Long>(p);
    RaceProgress[1][0] = 0;
    if (nearSlot < 0) return;
    const float x = std::nearbyint(ot::OppTrafPos[size_t(nearSlot)]) - 3;
    ot::FrOppTraf[size_t(nearSlot)]->SetPosition(frScene.get(), x, 5, 0);
    FrRacer[0]->SetPosition(frScene.get(), x, 5, d);
  }
  std::unique_ptr<qv::sys::FakeClock> clock_;
  std::unique_ptr<qv::test::FakeRacePlatform> platform_;
};

TEST_F(Traffic, OpponentsStartInPairsLeftAndRightWithPowersFallingBySlot) {
  ScriptedDraws draws;  // opponents draw nothing
  LastOpp = 4;
  ot::OppTrafFlags[7] = {-1, -1, -1};  // a stale role from an earlier race
  ot::InitOpponents();
  const float pos[] = {20, 30, 60, 70, 100}, lane[] = {-25, 25, -25, 25, -25};
  for (int i = 0; i <= 4; ++i) {
    EXPECT_EQ(ot::OppTrafPos[size_t(i)], pos[i]) << i;
    EXPECT_EQ(ot::OppTrafLane[size_t(i)], lane[i]) << i;
    EXPECT_EQ(ot::OppTrafLock[size_t(i)], i % 2 ? -1 : 0) << i;
    EXPECT_FLOAT_EQ(ot::OppTrafAccel[size_t(i)], 3 / 100.0f + (10 - i) / 300.0f);
    EXPECT_EQ(ot::OppTrafSpeed[size_t(i)], 0);
  }
  EXPECT_FLOAT_EQ(ot::OppTrafMax[0], 3 + 10 / 3.0f);
  EXPECT_FLOAT_EQ(ot::OppTrafMax[4], 5);
  EXPECT_EQ(ot::OppTrafFlags[7].IsPolice, 0);
  EXPECT_FLOAT_EQ(ot::SirenFactor, 4.82f);
}

TEST_F(Traffic, PoliceCarsAndTheHelicopterDrawTheirStartAndLane) {
  ScriptedDraws draws;
  Police = {.Active = -1, .Power = 4, .Qta = 2, .Helicopter = -1};
  LastOpp = 5;
  // N = 3000: police q = 100. Per police car its start then its lane; the helicopter likewise.
  draws.Add({0.5f, 0.9f, 0.0f, 0.1f, 0.999f, 0.6f});
  ot::InitOpponents();
  EXPECT_EQ(ot::OppTrafPos[3], 550);
  EXPECT_EQ(ot::OppTrafLane[3], 35);
  EXPECT_EQ(ot::OppTrafLock[3], 0);
  EXPECT_EQ(ot::OppTrafPos[4], 50);
  EXPECT_EQ(ot::OppTrafLane[4], -35);
  EXPECT_EQ(ot::OppTrafLock[4], -1);
  EXPECT_EQ(ot::OppTrafPos[5], 800);
  EXPECT_EQ(ot::OppTrafLane[5], 35);
  for (int s = 3; s <= 5; ++s) EXPECT_EQ(ot::OppTrafFlags[size_t(s)].IsPolice, -1);
  EXPECT_EQ(ot::OppTrafFlags[4].IsCopter, 0);
  EXPECT_EQ(ot::OppTrafFlags[5].IsCopter, -1);
  EXPECT_FLOAT_EQ(ot::OppTrafMax[3], 4 + 7 / 3.0f);
  EXPECT_EQ(ot::OppTrafFlags[2].IsPolice, 0);
}

TEST_F(Traffic, TrafficDrivesBothWaysOnItsOwnLanes) {
  ScriptedDraws draws;
  LastTraffic = 13;
  // Per slot: top speed, then start.
  draws.Add({0.0f, 0.0f, 0.999f, 0.5f, 0.3f, 0.999f, 0.6f, 0.25f});
  ot::InitTraffic();
  EXPECT_EQ(ot::OppTrafMax[10], 1);
  EXPECT_EQ(ot::OppTrafMax[11], 4);
  EXPECT_EQ(ot::OppTrafMax[12], 2);
  EXPECT_EQ(ot::OppTrafPos[10], 50);
  EXPECT_EQ(ot::OppTrafPos[11], 50 + 10 * (1450 / 10));
  EXPECT_EQ(ot::OppTrafPos[13], 50 + 10 * (725 / 10));
  for (int s = 10; s <= 13; ++s) {
    const bool with = s % 2 == 1;
    EXPECT_EQ(ot::OppTrafLane[size_t(s)], with ? 25 : -25) << s;
    EXPECT_EQ(ot::OppTrafBack[size_t(s)], with ? 0 : 1) << s;
    EXPECT_EQ(ot::OppTrafLock[size_t(s)], with ? -1 : 0) << s;
    EXPECT_EQ(ot::OppTrafAccel[size_t(s)], ot::kTrafficAccel);
    EXPECT_EQ(int(ot::OppTrafPos[size_t(s)]) % 10, 0);
  }
}

TEST_F(Traffic, StartsOnShortPathsComeRoundOntoThePath) {
  for (int n : {3, 40, 60, 150, 800, 1500, 2005, 2500}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    LayPath(n);
    ScriptedDraws draws;
    draws.Endless(0.999f);
    Police = {.Active = -1, .Power = 4, .Qta = 4, .Helicopter = -1};
    LastOpp = 7;
    LastTraffic = 19;
    ot::InitOpponents();
    ot::InitTraffic();
    for (int s = 0; s <= 19; ++s) {
      if (s > 7 && s < 10) continue;
      EXPECT_GE(ot::OppTrafPos[size_t(s)], 2) << s;
      EXPECT_LE(ot::OppTrafPos[size_t(s)], n) << s;
    }
    // Below 2010 points a police car has one start: 50 (on the path).
    if (n < 2010) {
      EXPECT_EQ(ot::OppTrafPos[3], n >= 50 ? 50.0f : 50.0f - n * std::floor(49.0f / n));
    }
  }
  // Where the starts already lie on the path nothing changes.
  LayPath(2500);
  ScriptedDraws draws;
  draws.Endless(0.999f);
  LastOpp = 9;
  Police = {};
  ot::InitOpponents();
  EXPECT_EQ(ot::OppTrafPos[9], 190);
}

// One tick of one slot alone, with the player far behind.
void MoveAlone(int set) {
  ot::MoveTraffic(static_cast<qv::Int>(set));
}

TEST_F(Traffic, SpeedGrowsOnStraightsFallsInBendsAndEasesOffAboveTheTop) {
  struct Case {
    Road road;
    float speed, max;
    bool policeParked;
    float want;
  } cases[] = {
      {Road::kStraight, 0.6f, 9, false, 0.65f},
      {Road::kDiagonal, 0.6f, 9, false, 1.0f},   // 0.575 is raised to 1
      {Road::kDiagonal, 3.0f, 9, false, 2.975f},
      {Road::kStraight, 2.0f, 2, false, 1.95f},  // above the top: 2.05 less 0.1
      {Road::kStraight, 0.5f, 9, true, 0.5f},    // a parked police car keeps its speed
  };
  for (const auto& c : cases) {
    LayPath(3000, c.road);
    LastOpp = 0;
    Slot(0, 500, -25, c.speed);
    ot::OppTrafMax[0] = c.max;
    ot::OppTrafFlags[0] = c.policeParked ? ot::OppTrafFlag{-1, 0, 0} : ot::OppTrafFlag{};
    PlayerAt(3);
    MoveAlone(0);
    EXPECT_NEAR(ot::OppTrafSpeed[0], c.want, 1e-5);
    EXPECT_NEAR(ot::OppTrafPos[0], 500 + c.want, 1e-3);
  }
}

TEST_F(Traffic, WrapsAcrossTheStartMoveTheLapBaseBothWays) {
  LastOpp = 0;
  Slot(0, 2999.5f, -25, 1);
  ot::OppTrafMax[0] = 1;
  ot::OppTrafAccel[0] = 0;
  PlayerAt(1000);
  MoveAlone(0);
  EXPECT_EQ(ot::OppTrafPos[0], 2);
  EXPECT_EQ(RaceProgress[1][1], 3000);
  EXPECT_EQ(RaceProgress[0][1], 3002);
  // Bounced back over the start: the lap is taken back.
  ot::OppTrafPos[0] = 2.5f;
  ot::OppTrafSpeed[0] = -1;
  ot::OppTrafMax[0] = 9;
  MoveAlone(0);
  EXPECT_EQ(ot::OppTrafPos[0], 3000);
  EXPECT_EQ(RaceProgress[1][1], 0);
  EXPECT_EQ(RaceProgress[0][1], 3000);
  // Traffic against the path wraps to the end, with no racer entry to change.
  LastOpp = -1;
  LastTraffic = 10;
  Slot(10, 2.5f, -25, 1);
  ot::OppTrafBack[10] = 1;
  ot::OppTrafAccel[10] = 0;
  ot::OppTrafMax[10] = 1;
  const auto progress = RaceProgress;
  MoveAlone(1);
  EXPECT_EQ(ot::OppTrafPos[10], 3000);
  EXPECT_EQ(RaceProgress, progress);
}

TEST_F(Traffic, OvertakingPullsOutAndLocksFollowingSlowsMovingBackInUnlocks) {
  LastOpp = 1;
  auto ahead = [&](float gap, int lockI, float lane) {
    Slot(0, 1000 - gap, lane, 1);
    Slot(1, 1000, 25, 0);
    ot::OppTrafMax[0] = 1;
    ot::OppTrafAccel[0] = 0;
    ot::OppTrafLock[0] = static_cast<qv::Int>(lockI);
    ot::OppTrafMax[1] = 0;
    ot::OppTrafAccel[1] = 0;
    PlayerAt(3);
  };
  // Unlocked, 5 behind (6 after its move): pulls out and locks the one ahead.
  ahead(6, 0, -10);
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], -12);
  EXPECT_EQ(ot::OppTrafLock[1], -1);
  // Locked behind: slows by 0.1 a tick, never below 0.
  ahead(6, -1, -10);
  ot::MoveTraffic(0);
  EXPECT_FLOAT_EQ(ot::OppTrafSpeed[0], 0.9f);
  EXPECT_EQ(ot::OppTrafLane[0], -10);
  // 15 ahead of the other: moves back in by 2, and at the edge unlocks it.
  ahead(-16, -1, 20);
  ot::OppTrafLock[1] = -1;
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], 22);
  EXPECT_EQ(ot::OppTrafLock[1], -1);
  ahead(-16, -1, 24);
  ot::OppTrafLock[1] = -1;
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], 25);
  EXPECT_EQ(ot::OppTrafLock[1], 0);
  // The lanes stay within 25 either side.
  ahead(6, 0, -24);
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], -25);
}

TEST_F(Traffic, ThePlayersPointIsOvertakenAndFollowedLikeAnotherSlot) {
  LastOpp = 0;
  Slot(0, 995, 0, 1);
  ot::OppTrafMax[0] = 1;
  ot::OppTrafAccel[0] = 0;
  PlayerAt(1000);
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], -2);
  ot::OppTrafLock[0] = -1;
  ot::MoveTraffic(0);
  EXPECT_FLOAT_EQ(ot::OppTrafSpeed[0], 0.9f);
  Slot(0, 1014, 24, 1);
  ot::OppTrafMax[0] = 1;
  ot::OppTrafAccel[0] = 0;
  ot::MoveTraffic(0);
  EXPECT_EQ(ot::OppTrafLane[0], 25);
}

// A small body with vertices in every dent zone.
ot::MeshPtr Body() {
  auto mb = dxRM->CreateMeshBuilder();
  std::vector<qv::rm::Vec3> v;
  for (float x : {-12.0f, -6.0f, 0.0f, 6.0f, 12.0f})
    for (float z : {-30.0f, -10.0f, 0.0f, 10.0f, 20.0f}) v.push_back({x, 0, z});
  std::vector<int32_t> faces;
  for (int i = 0; i + 2 < int(v.size()); i += 3) faces.insert(faces.end(), {3, i, i + 1, i + 2});
  faces.push_back(0);
  mb->AddFaces(v, {}, faces);
  return mb;
}

TEST_F(Traffic, CrashesBounceSoundAndDentByTheirWindow) {
  struct Case {
    float q, P, d, speed;
    float wantSpeed;
    int front, rear;  // dents counted
  } cases[] = {
      {100, 95, 10, 3, -1.5f, 1, 0},   // just behind
      {100, 95, 25, 3, 3, 0, 0},       // too far to the side
      {100, 112, 5, 3, 3, 0, 0},       // in the second window but short of its start
      {100, 118, 15, 3, -1, 1, 0},
      {100, 131, 45, 3, 4, 0, 1},      // pushed on from behind
      {100, 131, 50, 3, 3, 0, 0},
      {100, 126, 5, 3, 3, 0, 0},
      {100, 90, 5, 3, 3, 0, 0},        // window edges are strict
      {100, 100, 5, 3, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("q " + std::to_string(c.q) + " P " + std::to_string(c.P) + " d " + std::to_string(c.d));
    Slot(0, c.P, 0, c.speed);
    ot::MbOppTraf[0] = Body();
    const auto before = ot::MbOppTraf[0]->Positions();
    PlayerAt(3, 0, c.d);
    ScriptedDraws draws;
    const int dents = c.front + c.rear;
    // One draw per vertex of the body for each zone dented: four for a crash just behind q,
    // two for the others.
    draws.Add(size_t(c.P < c.q ? 4 : 2) * 25 * size_t(dents), 0.0f);
    ot::CheckCrash(0, c.q);
    EXPECT_FLOAT_EQ(ot::OppTrafSpeed[0], c.wantSpeed);
    EXPECT_EQ(ot::OppTrafFrontHits[0], c.front);
    EXPECT_EQ(ot::OppTrafRearHits[0], c.rear);
    EXPECT_EQ(ot::MbOppTraf[0]->Positions() != before, dents > 0);
  }
}

TEST_F(Traffic, FullDentCountersStillBounceButDentNoMore) {
  Slot(0, 95, 0, 3);
  ot::MbOppTraf[0] = Body();
  ot::OppTrafFrontHits[0] = 16;
  PlayerAt(3, 0, 5);
  const auto before = ot::MbOppTraf[0]->Positions();
  {
    ScriptedDraws draws;  // no dent, no draw
    ot::CheckCrash(0, 100);
  }
  EXPECT_FLOAT_EQ(ot::OppTrafSpeed[0], -1.5f);
  EXPECT_EQ(ot::OppTrafFrontHits[0], 16);
  EXPECT_EQ(ot::MbOppTraf[0]->Positions(), before);
  // A slot without a body bounces and dents nothing.
  ot::MbOppTraf[0].reset();
  ot::OppTrafFrontHits[0] = 0;
  ot::OppTrafSpeed[0] = 3;
  {
    ScriptedDraws draws;
    ot::CheckCrash(0, 100);
  }
  EXPECT_FLOAT_EQ(ot::OppTrafSpeed[0], -1.5f);
}

TEST_F(Traffic, TheDistanceIsAlwaysToThePlayer) {
  // Given another slot's position, only the player's closeness to this slot counts.
  Slot(0, 95, 0, 3);
  Slot(1, 100, 0, 0);
  PlayerAt(3, 0, 30);
  ot::CheckCrash(0, ot::OppTrafPos[1]);
  EXPECT_EQ(ot::OppTrafSpeed[0], 3);
  PlayerAt(3, 0, 10);
  ot::CheckCrash(0, ot::OppTrafPos[1]);
  EXPECT_EQ(ot::OppTrafSpeed[0], -1.5f);
}

TEST_F(Traffic, FramesStandOnTheirPointWithTheLaneToTheRightOfThePathDirection) {
  LastOpp = 0;
  LastTraffic = 10;
  Slot(0, 500, 25, 0);
  Slot(10, 600, -25, 0);
  ot::OppTrafBack[10] = 1;
  for (int s : {0, 10}) ot::OppTrafMax[size_t(s)] = 0, ot::OppTrafAccel[size_t(s)] = 0;
  PlayerAt(3);
  ot::MoveTraffic(0);
  ot::MoveTraffic(1);
  // Along +X the right-hand side is -Z.
  const auto a = ot::FrOppTraf[0]->GetPosition(frScene.get());
  EXPECT_NEAR(a.x, 497, 1e-3);
  EXPECT_NEAR(a.z, -25, 1e-3);
  EXPECT_EQ(PosX[1], a.x);
  EXPECT_EQ(PosZ[1], a.z);
  // Against the path, lane -25 lies left of the path direction: its own right.
  const auto b = ot::FrOppTraf[10]->GetPosition(frScene.get());
  EXPECT_NEAR(b.x, 597, 1e-3);
  EXPECT_NEAR(b.z, 25, 1e-3);
  qv::rm::Vec3 dir, up;
  ot::FrOppTraf[10]->GetOrientation(frScene.get(), &dir, &up);
  EXPECT_NEAR(dir.x, -1, 1e-5);
}

TEST_F(Traffic, OnLineTheOpponentsTakeTheEntriesAfterTheNetworkRacers) {
  NetSlots = 2;
  LastOpp = 9;
  for (int s = 0; s <= 9; ++s) {
    Slot(s, static_cast<float>(100 + 20 * s), 0, 1);
    ot::OppTrafMax[size_t(s)] = 1;
    ot::OppTrafAccel[size_t(s)] = 0;
  }
  RaceProgress[0][1] = 777;
  RaceProgress[1][1] = 700;
  RaceProgress[0][2] = 555;
  PosX[1] = 12;
  PosX[2] = 34;
  PlayerAt(3);
  ot::MoveTraffic(0);
  EXPECT_EQ(RaceProgress[0][1], 777);
  EXPECT_EQ(RaceProgress[1][1], 700);
  EXPECT_EQ(RaceProgress[0][2], 555);
  EXPECT_EQ(PosX[1], 12);
  EXPECT_EQ(PosX[2], 34);
  EXPECT_EQ(RaceProgress[0][3], 101);
  EXPECT_EQ(RaceProgress[0][10], 101 + 7 * 20);
  EXPECT_EQ(ot::RacerEntry(0), 3);
  EXPECT_EQ(ot::RacerEntry(7), 10);
  EXPECT_EQ(ot::RacerEntry(8), -1);
  EXPECT_EQ(ot::RacerFrame(3), ot::FrOppTraf[0]);
  EXPECT_EQ(ot::RacerFrame(10), ot::FrOppTraf[7]);
  EXPECT_FALSE(ot::RacerFrame(1));
  EXPECT_FALSE(ot::RacerFrame(0));
  // Slots past entry 10 still move.
  EXPECT_FLOAT_EQ(ot::OppTrafPos[9], 281);
  NetSlots = 0;
  EXPECT_EQ(ot::RacerEntry(9), 10);
  EXPECT_EQ(ot::RacerFrame(1), ot::FrOppTraf[0]);
}

TEST_F(Traffic, AFailureInTheStepIsReportedOnceWithItsSlotAndEndsTheRace) {
  LastOpp = -1;
  LastTraffic = 12;
  for (int s = 10; s <= 12; ++s) Slot(s, 500, 0, 0);
  PlayerAt(3);
  // A slot whose build failed has no frame: it moves, unseen, and nothing fails.
  ot::FrOppTraf[12].reset();
  ot::MoveTraffic(1);
  EXPECT_FLOAT_EQ(ot::OppTrafPos[12], 500.05f);
  // A look-ahead beyond the table reads a zero row.
  LayPath(29990);
  ot::OppTrafPos[11] = 29970;
  ot::MoveTraffic(1);
  EXPECT_TRUE(platform_->log.empty());
  // A position no whole number can hold: the display is given back, then one box names the
  // slot, then the race ends without a second one.
  ot::OppTrafPos[11] = 1e12f;
  EXPECT_THROW(ot::MoveTraffic(1), qv::race::ReportedFailure);
  ASSERT_EQ(platform_->log.size(), 2u);
  EXPECT_EQ(platform_->log[0], "CloseDirectX");
  EXPECT_EQ(platform_->log[1].rfind("ShowMessageBox(Mortaccitua: 11 - ", 0), 0u) << platform_->log[1];
  EXPECT_NE(platform_->log[1].find(",ok only)"), std::string::npos);
}

}  // namespace
