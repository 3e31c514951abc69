// The police on the race's real scene: the default game folder's tracks and bodies on the null
// renderer, through the race window's set-up and tick.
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
using qv::race::MediaPlayer;

std::pair<int, int> ShortestAndLongestTrack() {
  int shortest = 0, longest = 0;
  qv::test::RaceHarness probe({.scene = true});
  float lo = 1e9f, hi = 0;
  for (int race = 0; race <= MaxRace; ++race) {
    modRoutine::LoadTrackPath(static_cast<qv::Int>(race));
    if (TrackPath[0][0] < lo) lo = TrackPath[0][0], shortest = race;
    if (TrackPath[0][0] > hi) hi = TrackPath[0][0], longest = race;
  }
  return {shortest, longest};
}

// Six police cars and the helicopter beside three opponents and ten traffic vehicles, until the
// leading racer has done three laps: every slot on the path, every siren within its range,
// nothing NaN, no failure.
void PoliceRace(int race, qv::Int power) {
  SCOPED_TRACE("track " + std::to_string(race) + ", police power " + std::to_string(power));
  qv::test::RaceHarness h({.scene = true, .race = race});
  Police = {.Active = -1, .Power = power, .Qta = 6, .TypePolice = 2, .MaxBlocks = 99, .Helicopter = -1};
  LastOpp = 9;
  LastTraffic = 19;
  PowerOpp = 6;
  ASSERT_TRUE(h.Load()) << (h.platform().log.empty() ? "" : h.platform().log.back());
  ASSERT_TRUE(h.platform().Calls("ShowMessageBox").empty()) << h.platform().Calls("ShowMessageBox").front();
  ASSERT_EQ(ot::OppTrafFlags[9].IsCopter, -1);
  // Sirens loaded silent and stopped for the cars, the rotor playing for the helicopter.
  const auto files = h.platform().Calls("SetMediaFile(");
  auto named = [&](const std::string& tail) {
    return std::count_if(files.begin(), files.end(), [&](const std::string& f) { return f.find(tail) != std::string::npos; });
  };
  EXPECT_EQ(named("\\car\\SirenaPI.mp3)"), 3) << "TypePolice 2 alternates";
  EXPECT_EQ(named("\\car\\SirenaPA.mp3)"), 3);
  EXPECT_EQ(named("\\car\\Copter.mp3)"), 1);
  EXPECT_EQ(h.platform().MediaPlayState(MediaPlayer::kSiren6), 2) << "the rotor plays";

  // The player stays on the grid: the police start where they sight him at once, the
  // helicopter just behind him, so that it chases at once.
  for (int s = 3; s <= 8; ++s) ot::OppTrafPos[size_t(s)] = static_cast<float>(2 + s);
  ot::OppTrafPos[9] = 2;
  const float n = TrackPath[0][0];
  const long lapTicks = static_cast<long>(n / 3) + 200;
  auto leader = [&] {
    qv::Long best = 0;
    for (int e = 1; e <= 10; ++e) best = std::max(best, RaceProgress[1][size_t(e)]);
    return best;
  };
  std::array<bool, 7> states{};
  long ticks = 0;
  while (leader() < 3 * static_cast<qv::Long>(std::lround(n)) && ticks < 3 * lapTicks * 3 && !h.Ended()) {
    h.RunTicks(1);
    ++ticks;
    states[size_t(std::clamp<int>(ot::OppTrafVars.CopterState, 0, 6))] = true;
    for (int i = 0; i < 20; ++i) {
      const size_t s = size_t(i);
      ASSERT_TRUE(ot::OppTrafPos[s] >= 2 && ot::OppTrafPos[s] <= n) << i << " at " << ot::OppTrafPos[s];
      ASSERT_TRUE(std::isfinite(ot::OppTrafSpeed[s])) << i;
      const auto p = ot::FrOppTraf[s]->GetPosition(frScene.get());
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    }
    for (int k = 0; k <= 6; ++k) {
      const auto v = h.platform().volumes[static_cast<MediaPlayer>(static_cast<int>(MediaPlayer::kSiren0) + k)];
      ASSERT_TRUE(v >= -9640 && v <= 0) << "siren " << k << ": " << v;
    }
  }
  EXPECT_GE(leader(), 3 * static_cast<qv::Long>(std::lround(n))) << "after " << ticks << " ticks";
  // Chased past, turned about and hovering for a player who never comes: states 1 to 4.
  for (int st = 1; st <= 4; ++st) EXPECT_TRUE(states[size_t(st)]) << "the helicopter's state " << st;
  EXPECT_GT(Police.Blocks, 0);
  EXPECT_FALSE(h.platform().Calls("MediaPlay(" + std::to_string(static_cast<int>(MediaPlayer::kSiren0))).empty()) << "a chase";
  EXPECT_TRUE(h.platform().Calls("MsgBox").empty());
  EXPECT_TRUE(h.platform().Calls("ShowMessageBox").empty());
  EXPECT_TRUE(h.platform().Calls("ShowMessage").empty()) << h.platform().Calls("ShowMessage").front();
  EXPECT_FALSE(h.Ended());
  Police = {};
}

TEST(PoliceScene, TheChaseAndTheHelicopterRaceOnTheShortestAndLongestTrack) {
  const auto [shortest, longest] = ShortestAndLongestTrack();
  for (qv::Int power : {qv::Int(0), qv::Int(7)}) {
    PoliceRace(shortest, power);
    PoliceRace(longest, power);
  }
}

// A police car that has got ahead of the player while chasing, on every tick.
void ChasingAhead(int s) {
  ot::OppTrafFlags[size_t(s)].Chasing = -1;
  const float p = static_cast<float>(RaceProgress[0][0] - RaceProgress[1][0]);
  ot::OppTrafPos[size_t(s)] = p + 130;
}

TEST(PoliceScene, BlocksReachingTheLimitEndTheRaceAsDisqualified) {
  qv::test::RaceHarness h({.scene = true});
  Police = {.Active = -1, .Power = 3, .Qta = 0, .TypePolice = 0, .MaxBlocks = 2};
  LastOpp = 3;
  qv::Int typeAtEnd = 0;
  h.seams.ViewMap = [&](qv::Int) { typeAtEnd = TypeEndRace; };
  ASSERT_TRUE(h.Load());
  h.RunTicks(1);  // the start lights
  h.beforeTick = [&](long) { ChasingAhead(3); };
  h.RunTicks(1);
  EXPECT_EQ(Police.Blocks, 1);
  EXPECT_FALSE(h.Ended());
  h.RunTicks(10);
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(typeAtEnd, 2);
  EXPECT_TRUE(h.platform().Calls("ShowMessage").empty());
  Police = {};
}

TEST(PoliceScene, InCameraModeABlockLeavesTheCameraWhereItIs) {
  qv::test::RaceHarness h({.scene = true});
  Police = {.Active = -1, .Power = 3, .Qta = 0, .TypePolice = 1, .MaxBlocks = 99};
  LastOpp = 3;
  CameraMode = -1;
  int checked = 0;
  auto move = h.seams.MoveTraffic;
  h.seams.MoveTraffic = [&, move](qv::Int set) {
    qv::rm::Vec3 before = frCamera->GetPosition(nullptr), dir0, up0, dir1, up1;
    frCamera->GetOrientation(nullptr, &dir0, &up0);
    const auto blocks = Police.Blocks;
    move(set);
    const auto after = frCamera->GetPosition(nullptr);
    frCamera->GetOrientation(nullptr, &dir1, &up1);
    if (Police.Blocks > blocks) {
      ++checked;
      EXPECT_EQ(before.x, after.x);
      EXPECT_EQ(before.y, after.y);
      EXPECT_EQ(before.z, after.z);
      EXPECT_EQ(dir0.x, dir1.x);
      EXPECT_EQ(dir0.z, dir1.z);
    }
  };
  ASSERT_TRUE(h.Load());
  h.RunTicks(1);
  h.beforeTick = [&](long) { ChasingAhead(3); };
  h.RunTicks(3);
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(Police.Blocks, 3);
  EXPECT_FALSE(h.Ended());
  CameraMode = 0;
  Police = {};
}

TEST(PoliceScene, AFailureInTheTrafficSetShowsOneBoxAndTheNextRaceRuns) {
  qv::test::RaceHarness h({.scene = true});
  LastOpp = -1;
  LastTraffic = 12;
  qv::Int typeAtEnd = 0;
  h.seams.ViewMap = [&](qv::Int) { typeAtEnd = TypeEndRace; };
  ASSERT_TRUE(h.Load());
  h.RunTicks(3);
  // A position no whole number can hold: its frame cannot be placed.
  h.beforeTick = [&](long) { ot::OppTrafPos[11] = 1e12f; };
  h.RunTicks(10);
  EXPECT_TRUE(h.Ended());
  const auto boxes = h.platform().Calls("ShowMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("ShowMessageBox(Mortaccitua: 11 - ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find(",ok only)"), std::string::npos) << boxes[0];
  EXPECT_TRUE(h.platform().Calls("ShowMessage(").empty()) << "no second box";
  EXPECT_TRUE(h.platform().Calls("MsgBox").empty());
  EXPECT_EQ(typeAtEnd, 4);
  // The next race of the run starts and races.
  h.beforeTick = {};
  ASSERT_TRUE(h.Load());
  EXPECT_EQ(h.RunTicks(20), 20);
  EXPECT_FALSE(h.Ended());
  EXPECT_EQ(h.platform().Calls("ShowMessageBox").size(), 1u);
}

}  // namespace
