// The computer-driven vehicles on the race's real scene: the default game folder's tracks and
// bodies on the null renderer, through the race window's set-up and tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/race/track_path.h"
#include "game/traffic/opp_traffic.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
namespace ot = modOppTraffic;

struct Crowd {
  int race = 0;
  int lastOpp = 9;
  int lastTraffic = 19;
  bool online = false;
};

// Runs a crowded race until the leading opponent has done `laps` laps, checking every tick that
// each slot stays on the path and in its lane, that no lap base falls but by a bounce back over
// the start, and that nothing turns NaN.
void RaceCrowd(const Crowd& c, int laps) {
  SCOPED_TRACE("track " + std::to_string(c.race) + (c.online ? " on line" : ""));
  // On line: the race-server client active as pilot 1, on the front slot behind the line, so the
  // race has its two network racers.
  qv::test::RaceHarness h({.scene = true, .race = c.race, .netPilot = c.online ? 1 : 0});
  LastOpp = static_cast<qv::Int>(c.lastOpp);
  LastTraffic = static_cast<qv::Int>(c.lastTraffic);
  PowerOpp = 6;
  ASSERT_TRUE(h.Load()) << (h.platform().log.empty() ? "" : h.platform().log.back());
  ASSERT_TRUE(h.platform().Calls("ShowMessageBox").empty()) << h.platform().Calls("ShowMessageBox").front();
  ASSERT_EQ(NetSlots, c.online ? 2 : 0);
  const float n = TrackPath[0][0];
  for (int i = 0; i <= c.lastOpp; ++i) {
    ASSERT_TRUE(ot::FrOppTraf[size_t(i)]) << i;
    ASSERT_TRUE(ot::MbOppTraf[size_t(i)]) << i;
    EXPECT_EQ(ot::FrOppTraf[size_t(i)]->Visuals().size(), 1u) << i;
  }
  for (int i = 10; i <= c.lastTraffic; ++i) ASSERT_TRUE(ot::MbOppTraf[size_t(i)]) << i;

  std::array<qv::Long, 11> bases{};
  std::array<float, 20> before{};
  const auto netBefore = std::make_pair(RaceProgress, PosX);
  long ticks = 0;
  const long lapTicks = static_cast<long>(n / 3) + 200;
  auto leader = [&] {
    qv::Long best = 0;
    for (int e = 1; e <= 10; ++e) best = std::max(best, RaceProgress[1][size_t(e)]);
    return best;
  };
  while (leader() < laps * static_cast<qv::Long>(std::lround(n)) && ticks < laps * lapTicks * 3 && !h.Ended()) {
    for (int i = 0; i < 20; ++i) before[size_t(i)] = ot::OppTrafPos[size_t(i)];
    h.RunTicks(1);
    ++ticks;
    auto slots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int i : slots) {
      if (i > c.lastOpp && i < 10) continue;
      if (i > c.lastTraffic) continue;
      const size_t s = size_t(i);
      ASSERT_TRUE(ot::OppTrafPos[s] >= 2 && ot::OppTrafPos[s] <= n) << i << " at " << ot::OppTrafPos[s];
      ASSERT_TRUE(std::isfinite(ot::OppTrafSpeed[s])) << i;
      ASSERT_LE(std::fabs(ot::OppTrafLane[s]), 25) << i;
      const auto p = ot::FrOppTraf[s]->GetPosition(frScene.get());
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
      const qv::Int e = ot::RacerEntry(static_cast<qv::Int>(i));
      if (i < 10 && e >= 0) {
        const size_t es = size_t(e);
        const bool bounced = ot::OppTrafPos[s] > before[s] + n / 2;
        if (!bounced) {
          ASSERT_GE(RaceProgress[1][es], bases[es]) << "entry " << e;
        }
        bases[es] = RaceProgress[1][es];
        ASSERT_EQ(PosX[es], p.x) << "entry " << e << " slot " << i << " tick " << ticks;
        ASSERT_EQ(PosZ[es], p.z);
      }
    }
  }
  EXPECT_GE(leader(), laps * static_cast<qv::Long>(std::lround(n))) << "after " << ticks << " ticks";
  EXPECT_TRUE(h.platform().Calls("MsgBox").empty());
  EXPECT_TRUE(h.platform().Calls("ShowMessageBox").empty());
  EXPECT_TRUE(h.platform().Calls("ShowMessage").empty()) << h.platform().Calls("ShowMessage").front();
  EXPECT_FALSE(h.Ended());
  if (c.online) {
    // Entries 1 and 2 are the network racers': the opponents start at entry 3.
    EXPECT_EQ(ot::RacerFrame(3), ot::FrOppTraf[0]);
    EXPECT_FALSE(ot::RacerFrame(2));
    EXPECT_EQ(RaceProgress[1][1], netBefore.first[1][1]);
    EXPECT_EQ(RaceProgress[1][2], netBefore.first[1][2]);
    EXPECT_EQ(ot::RacerEntry(8), -1);
  }
}

// Every track of the default game folder, five to a test (the last takes all that remain), so
// that each test stays short in the sanitizer build.
class ACrowdedRace : public ::testing::TestWithParam<int> {};

TEST_P(ACrowdedRace, RunsThreeLapsOnEachTrack) {
  qv::test::RaceHarness probe({.scene = true});
  const int first = GetParam();
  const int last = first == 15 ? int(MaxRace) : std::min(first + 4, int(MaxRace));
  for (int race = first; race <= last; ++race) RaceCrowd({.race = race}, 3);
}

INSTANTIATE_TEST_SUITE_P(TrafficScene, ACrowdedRace, ::testing::Values(0, 5, 10, 15),
                         [](const auto& info) { return "FromTrack" + std::to_string(info.param); });

TEST(TrafficScene, OnLineTheCrowdRunsBesideTheNetworkRacersOnTheShortestAndLongestTrack) {
  int shortest = 0, longest = 0;
  {
    qv::test::RaceHarness probe({.scene = true});
    float lo = 1e9f, hi = 0;
    for (int race = 0; race <= MaxRace; ++race) {
      modRoutine::LoadTrackPath(static_cast<qv::Int>(race));
      if (TrackPath[0][0] < lo) lo = TrackPath[0][0], shortest = race;
      if (TrackPath[0][0] > hi) hi = TrackPath[0][0], longest = race;
    }
  }
  RaceCrowd({.race = shortest, .online = true}, 3);
  RaceCrowd({.race = longest, .online = true}, 3);
  OnLine = 0;
}

// Whether a body carries faces of this colour.
bool HasFace(const ot::MeshPtr& mb, uint32_t colour) {
  for (int f = 0; f < mb->GetFaceCount(); ++f)
    if (mb->GetFace(f).GetColor() == colour) return true;
  return false;
}
constexpr uint32_t kItalianBlue = 0xFF1A2A6Cu;  // the Italian police car's livery
constexpr uint32_t kArrow = 0xFFFFC814u;        // the marker arrow

TEST(TrafficScene, PoliceCarsAlternateAndOnlyOpponentsCarryTheArrow) {
  for (int before : {3, 25}) {
    SCOPED_TRACE("the opponent before the police drives " + std::to_string(before));
    qv::test::RaceHarness h({.scene = true});
    Police = {.Active = -1, .Power = 3, .Qta = 3, .TypePolice = 2};
    LastOpp = 6;
    NCar[1] = 5;
    NCar[2] = static_cast<qv::Int>(before);
    ASSERT_TRUE(h.Load());
    ASSERT_TRUE(h.platform().Calls("ShowMessageBox").empty()) << h.platform().Calls("ShowMessageBox").front();
    // 24 the Italian car, 25 the USA car.
    const bool italianFirst = before == 25;
    for (int s = 3; s <= 6; ++s) EXPECT_EQ(HasFace(ot::MbOppTraf[size_t(s)], kItalianBlue), italianFirst == (s % 2 == 1)) << s;
    for (int s = 0; s <= 6; ++s) EXPECT_EQ(HasFace(ot::MbOppTraf[size_t(s)], kArrow), s <= 2) << s;
    // Police cars stand still until a chase; their lanes are the police's.
    h.RunTicks(20);
    for (int s = 3; s <= 6; ++s) EXPECT_EQ(std::fabs(ot::OppTrafLane[size_t(s)]), 35) << s;
    Police = {};
  }
}

TEST(TrafficScene, TheHelicopterIsBuiltWithItsTwoRotorsAndStandsOnItsStart) {
  qv::test::RaceHarness h({.scene = true});
  Police = {.Active = -1, .Power = 3, .Qta = 1, .TypePolice = 1, .Helicopter = -1};
  LastOpp = 4;
  ASSERT_TRUE(h.Load());
  ASSERT_TRUE(h.platform().Calls("ShowMessageBox").empty()) << h.platform().Calls("ShowMessageBox").front();
  EXPECT_EQ(ot::OppTrafFlags[4].IsCopter, -1);
  ASSERT_TRUE(ot::MbOppTraf[4]);
  EXPECT_FALSE(HasFace(ot::MbOppTraf[4], kArrow));
  ASSERT_TRUE(frRotorMain && frRotorTail);
  EXPECT_EQ(frRotorMain->GetParent(), ot::FrOppTraf[4]);
  EXPECT_EQ(frRotorTail->GetParent(), ot::FrOppTraf[4]);
  const auto& v = Vehicles[49];
  const auto main = frRotorMain->GetPosition(ot::FrOppTraf[4].get());
  EXPECT_NEAR(main.x, v.WheelPos[0], 1e-3);
  EXPECT_NEAR(main.y, v.WheelPos[1], 1e-3);
  EXPECT_NEAR(main.z, v.WheelPos[2], 1e-3);
  EXPECT_GE(ot::OppTrafPos[4], 500);
  EXPECT_LE(ot::OppTrafPos[4], 800);
  const long k = std::lround(ot::OppTrafPos[4]);
  EXPECT_NEAR(ot::FrOppTraf[4]->GetPosition(frScene.get()).y, TrackPath[1][size_t(k)], 1e-3);
  h.RunTicks(10);
  EXPECT_FALSE(h.Ended());
  Police = {};
}

TEST(TrafficScene, MotorbikesCarryStaticRidersButNotOnAPoliceSlot) {
  qv::test::RaceHarness h({.scene = true});
  Police = {.Active = -1, .Power = 3, .Qta = 0, .TypePolice = 0};
  LastOpp = 3;
  LastTraffic = 13;
  NCar = {0, 51, 2, 53, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(h.Load());
  ASSERT_TRUE(h.platform().Calls("ShowMessageBox").empty()) << h.platform().Calls("ShowMessageBox").front();
  EXPECT_EQ(ot::FrOppTraf[1]->Children().size(), 3u) << "two legs and a torso";
  EXPECT_EQ(ot::FrOppTraf[0]->Children().size(), 0u);
  EXPECT_EQ(ot::FrOppTraf[3]->Children().size(), 0u) << "a police slot whose list entry is a motorbike";
  // Traffic: a list entry that is a motorbike gives a random motorbike, with its rider.
  EXPECT_EQ(ot::FrOppTraf[11]->Children().size(), 3u);
  EXPECT_EQ(ot::FrOppTraf[13]->Children().size(), 3u);
  EXPECT_EQ(ot::FrOppTraf[10]->Children().size(), 0u);
  Police = {};
}

TEST(TrafficScene, AFailedBuildReportsOnceAndTheSetRacesUnseen) {
  qv::test::RaceHarness h({.scene = true});
  LastOpp = 4;
  NCar = {0, 1, 120, 3, 4, 0, 0, 0, 0, 0};  // slot 2 names no vehicle record
  ASSERT_TRUE(h.Load());
  const auto boxes = h.platform().Calls("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(" : in 'MakeCar',critical)"), std::string::npos) << boxes[0];
  EXPECT_TRUE(ot::MbOppTraf[0] && ot::MbOppTraf[1]);
  EXPECT_FALSE(ot::MbOppTraf[2]) << "no half-built body is kept";
  for (int s = 0; s <= 4; ++s) EXPECT_TRUE(ot::FrOppTraf[size_t(s)]->Visuals().empty()) << s;
  // The set still races, unseen, each frame on its path point; the slot without a body can be
  // run into without a dent.
  std::array<float, 5> start{};
  for (int s = 0; s <= 4; ++s) start[size_t(s)] = ot::OppTrafPos[size_t(s)];
  h.RunTicks(100);
  for (int s = 0; s <= 4; ++s) {
    EXPECT_NE(ot::OppTrafPos[size_t(s)], start[size_t(s)]) << s;
    const long k = std::lround(ot::OppTrafPos[size_t(s)]);
    EXPECT_NEAR(ot::FrOppTraf[size_t(s)]->GetPosition(frScene.get()).y, TrackPath[1][size_t(k)], 1e-3) << s;
  }
  const auto p = FrRacer[0]->GetPosition(frScene.get());
  ot::FrOppTraf[2]->SetPosition(frScene.get(), p.x, p.y, p.z);
  ot::OppTrafPos[2] = 95;
  ot::OppTrafSpeed[2] = 2;
  ot::CheckCrash(2, 100);
  EXPECT_EQ(ot::OppTrafSpeed[2], -1);
  EXPECT_EQ(ot::OppTrafFrontHits[2], 1);
  EXPECT_FALSE(h.Ended());
  EXPECT_TRUE(h.platform().Calls("ShowMessage(").empty());
}

}  // namespace
