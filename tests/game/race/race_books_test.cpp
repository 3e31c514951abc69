/*
 * Drives UpdateRace, the step-by-step race bookkeeping, through the shared game globals and checks
 * its clock, laps, ranking and finish. A call with -1 resets the race; a positive argument is the
 * number of steps a second, and the call runs one step. The tests stand in for the running game by
 * writing distances to row 0 of RaceProgress and lap bases to row 1, then read LapsDone, RacePos,
 * RaceResults and KeyEsc. An ordinary step also returns -1, while a finish that writes results
 * returns 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/race/race_books.h"

namespace {

namespace dv = modDeclareVar;
using modRoutine::RaceBooks;
using modRoutine::UpdateRace;
using qv::Single;

class RaceBooksTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so laps, positions or results left by one would leak into the next
  // without this clearing, which comes before the reset.
  void SetUp() override {
    dv::CurRace = 0;
    dv::NLap = 3;
    dv::NetSlots = 0;
    dv::WrongWay = 0;
    dv::KeyEsc = 0;
    dv::HudDistance = 0;
    dv::HudClock = 0;
    for (auto& row : dv::RaceProgress) row.fill(0);
    dv::RacePos.fill(0);
    dv::LapsDone.fill(0);
    dv::TopSpeed.fill(0);
    dv::AvgSpeed.fill(0);
    dv::RaceResults.fill(qv::game::RaceResult{});
    // The lambda holds a pointer to this fixture, so TearDown must drop it before the fixture is
    // destroyed.
    modRoutine::RaceErrorReport = [this](const std::string& text) { reports_.push_back(text); };
    ASSERT_EQ(UpdateRace(-1), -1);
  }
  void TearDown() override { modRoutine::RaceErrorReport = nullptr; }

  // Runs `n` steps at `rate` steps a second; returns the last result.
  qv::Int Steps(int n, qv::Int rate = 10) {
    qv::Int r = -1;
    for (int i = 0; i < n; ++i) r = UpdateRace(rate);
    return r;
  }
  // A changed base is what signals a lap to the next step; the tests use +1000, -1000 and +5.
  void ChangeLapBase(qv::Long by) { dv::RaceProgress[1][0] += by; }

  std::vector<std::string> reports_;
};

TEST_F(RaceBooksTest, ClockCountsWholeSteps) {
  // 625 steps at 10 a second make 62.5 s. The comparisons are exact, so a clock that summed a
  // rounded 0.1 would fail by the time it reaches 3600 s.
  Steps(625);
  EXPECT_EQ(RaceBooks.RaceClock, 62.5f);
  EXPECT_EQ(dv::HudClock, 62.5f);
  EXPECT_EQ(modRoutine::RaceClockMillis(), 62500);
  Steps(36000 - 625);
  EXPECT_EQ(RaceBooks.RaceClock, 3600.0f);
  EXPECT_EQ(modRoutine::RaceClockMillis(), 3600000);

  UpdateRace(-1);
  EXPECT_EQ(RaceBooks.RaceClock, 0.0f);
  // Three steps at 4 a second: 3 / 4 s = 750 ms.
  Steps(3, 4);
  EXPECT_EQ(modRoutine::RaceClockMillis(), 750);
}

TEST_F(RaceBooksTest, EveryLapBaseChangeCountsOnShortRaces) {
  dv::NLap = 11;
  UpdateRace(-1);
  Steps(5);
  ChangeLapBase(1000);
  Steps(1);
  EXPECT_EQ(dv::LapsDone[0], 1);
  // The change falls in the sixth step, 6 x 100 ms. LapClockMs is indexed by lap, then racer, and
  // holds the race clock at the end of the lap: lap 2 below gives 700, not 100.
  EXPECT_EQ(RaceBooks.LapClockMs[1][0], 600);
  ChangeLapBase(-1000);  // a lower base counts too
  Steps(1);
  EXPECT_EQ(dv::LapsDone[0], 2);
  EXPECT_EQ(RaceBooks.LapClockMs[2][0], 700);
  ChangeLapBase(5);
  Steps(1);
  EXPECT_EQ(dv::LapsDone[0], 3);
  Steps(10);  // no change, no lap
  EXPECT_EQ(dv::LapsDone[0], 3);
  EXPECT_EQ(dv::RaceProgress[1][0], 5);
}

TEST_F(RaceBooksTest, LongRacesLockCountingFor98StepsAfterALap) {
  // The race index brings in the lock: the short-race test above also has 11 laps, but runs with
  // index 0.
  dv::CurRace = 10;
  dv::NLap = 11;
  UpdateRace(-1);
  ChangeLapBase(1000);
  Steps(1);
  ASSERT_EQ(dv::LapsDone[0], 1);
  for (int k = 1; k <= 98; ++k) {
    ChangeLapBase(1000);
    Steps(1);
    ASSERT_EQ(dv::RaceProgress[1][0], 1000) << "step " << k << " after the lap is undone";
    ASSERT_EQ(dv::LapsDone[0], 1) << k;
  }
  // The 99th step after the lap is the first whose change is kept, so the base goes from 1000 to
  // 2000.
  ChangeLapBase(1000);
  Steps(1);
  EXPECT_EQ(dv::RaceProgress[1][0], 2000);
  EXPECT_EQ(dv::LapsDone[0], 2);
  EXPECT_EQ(RaceBooks.LapLock, 2);
}

TEST_F(RaceBooksTest, LapCountIsBoundedToOneToEleven) {
  struct Case {
    qv::Int nlap;
    int lapsToFinish;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {11, 11}, {12, 11}, {500, 11}};
  for (const Case& c : cases) {
    dv::NLap = c.nlap;
    dv::RaceProgress[1][0] = 0;
    UpdateRace(-1);
    dv::KeyEsc = 0;
    dv::LapsDone[0] = 0;
    // 5000 is above the 1000 m a finish needs for results. Distance alone must not end the race,
    // which the three steps without a lap check.
    dv::RaceProgress[0][0] = 5000;
    EXPECT_EQ(Steps(3), -1) << "no lap, no finish with NLap " << c.nlap;
    EXPECT_EQ(dv::KeyEsc, 0);
    qv::Int r = -1;
    // The result is checked before each further lap, so a finish that comes too early fails: with
    // NLap 12 it must come at lap 11, not at lap 10.
    for (int lap = 1; lap <= c.lapsToFinish; ++lap) {
      EXPECT_EQ(r, -1) << c.nlap;
      ChangeLapBase(1000);
      r = Steps(1);
    }
    EXPECT_EQ(r, 1) << c.nlap;
    EXPECT_EQ(dv::RaceResults[0].NLap, c.lapsToFinish) << c.nlap;
  }
}

TEST_F(RaceBooksTest, LapsDoneStopsOneAboveTheLapCount) {
  dv::NLap = 1;
  UpdateRace(-1);
  for (int i = 0; i < 5; ++i) {
    ChangeLapBase(1000);
    EXPECT_EQ(Steps(1), -1);  // under 1000 m: the race ends without results
    EXPECT_EQ(dv::KeyEsc, 1);
  }
  // Five base changes against a lap count of 1 leave 1 + 1 = 2.
  EXPECT_EQ(dv::LapsDone[0], 2);
  EXPECT_EQ(dv::RaceResults[0].NLap, 0);
}

TEST_F(RaceBooksTest, RankingByDistance) {
  struct Case {
    const char* what;
    std::vector<qv::Long> distances;  // racers 0, 1, 2, ...
    qv::Int posBefore, posAfter;
  } cases[] = {
      {"a tie goes to the lower index", {500, 500, 700}, 9, 2},
      {"leading", {800, 500, 700}, 9, 1},
      {"player at 0 keeps the old position", {0, 0, 0, 100}, 7, 7},
      {"player below 0 keeps the old position", {-50, 30}, 4, 4},
      {"everyone at 0: rank 0 is the player's", {0, 0, 0}, 9, 1},
      {"racer 10 is never ranked", {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900}, 9, 1},
      {"last of ten", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 1, 10},
  };
  for (const Case& c : cases) {
    dv::RaceProgress[0].fill(0);
    for (size_t r = 0; r < c.distances.size(); ++r) dv::RaceProgress[0][r] = c.distances[r];
    // The old position is seeded to show whether the step wrote a new one: 7 stays 7 for a player
    // at 0 while another racer has 100, but 9 becomes 1 when all stand at 0.
    dv::RacePos[0] = c.posBefore;
    Steps(1);
    EXPECT_EQ(dv::RacePos[0], c.posAfter) << c.what;
  }
  dv::RaceProgress[0].fill(0);
  dv::RaceProgress[0][0] = 500;
  dv::RaceProgress[0][1] = 500;
  dv::RaceProgress[0][2] = 700;
  Steps(1);
  EXPECT_EQ(RaceBooks.RankOrder[0], 2);
  EXPECT_EQ(RaceBooks.RankOrder[1], 0);
  EXPECT_EQ(RaceBooks.RankOrder[2], 1);
  EXPECT_EQ(RaceBooks.RankOrder[9], 1);  // the ranks past the placed ones repeat the last
  EXPECT_EQ(dv::HudDistance, 500);
}

TEST_F(RaceBooksTest, FinishWritesLapSplitsAndTheRecord) {
  dv::TopSpeed[0] = 212.5f;
  dv::RaceProgress[0][0] = 1500;
  dv::RaceProgress[0][1] = 2000;  // the player runs second
  // Four steps a second: laps end at 62.5, 122 and 183.75 seconds.
  for (int endStep : {250, 488, 735}) {
    // The clock divided by 250 ms gives the steps already run, so this stops one step short of the
    // target. For 488 it runs 488 - 1 - 250 = 237 steps, and the single step below ends the lap at
    // 122 s.
    Steps(endStep - 1 - static_cast<int>(modRoutine::RaceClockMillis() / 250), 4);
    ChangeLapBase(1000);
    if (endStep == 735) dv::RaceProgress[0][0] = 9999;  // not seen by the finishing step
    EXPECT_EQ(Steps(1, 4), endStep == 735 ? 1 : -1);
  }
  EXPECT_EQ(dv::KeyEsc, 1);
  const qv::game::RaceResult& r = dv::RaceResults[0];
  auto same = [](const qv::game::LapTime& t, qv::Int h, Single m, Single s, Single ms) {
    return t.H == h && t.M == m && t.S == s && t.Ms == ms;
  };
  EXPECT_EQ(r.NLap, 3);
  // Splits are differences between lap clocks: 62.5 s, then 122 - 62.5 = 59.5 s, then 183.75 - 122
  // = 61.75 s, stored as 1 min, 1 s and 750 ms.
  EXPECT_TRUE(same(r.Laps[1], 0, 1, 2, 500));
  EXPECT_TRUE(same(r.Laps[2], 0, 0, 59, 500));
  EXPECT_TRUE(same(r.Laps[3], 0, 1, 1, 750));
  EXPECT_TRUE(same(r.Total, 0, 3, 3, 750));
  EXPECT_EQ(r.TopSpeed, 212.5f);
  // 1.5 km in 183.75 s, about 29.39 km/h.
  EXPECT_FLOAT_EQ(r.AvgSpeed, static_cast<Single>(1.5 / (183.75 / 3600)));
  EXPECT_EQ(r.Position, 2);
  EXPECT_EQ(r.Distance, 1500);
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(dv::RaceResults[i].NLap, 3) << i;
    EXPECT_TRUE(same(dv::RaceResults[i].Total, 0, 0, 0, 0)) << i;
  }

  // The next step meets the finish again and rewrites the records a step later.
  EXPECT_EQ(Steps(1, 4), 1);
  // The average now takes the clock at 184 s, while the total still ends at the last lap's clock
  // and stays 3:03.750.
  EXPECT_FLOAT_EQ(dv::RaceResults[0].AvgSpeed, static_cast<Single>(1.5 / (184.0 / 3600)));
  EXPECT_TRUE(same(dv::RaceResults[0].Total, 0, 3, 3, 750));
}

TEST_F(RaceBooksTest, FinishesThatWriteNoRecord) {
  dv::NLap = 1;
  // A wrong-way finish returns 2 even with 5000 m covered; one at 999 m, a metre too short,
  // returns -1. Both still set KeyEsc.
  for (auto [wrongWay, distance, expect] : {std::tuple{1, 5000, 2}, {0, 999, -1}}) {
    dv::RaceProgress[1][0] = 0;
    UpdateRace(-1);
    dv::KeyEsc = 0;
    dv::WrongWay = wrongWay;
    dv::RaceProgress[0][0] = distance;
    Steps(2);
    ChangeLapBase(1000);
    EXPECT_EQ(Steps(1), expect);
    EXPECT_EQ(dv::KeyEsc, 1);
    EXPECT_EQ(dv::RaceResults[0].NLap, 0);
    EXPECT_EQ(dv::AvgSpeed[0], 0.0f);
  }
}

TEST_F(RaceBooksTest, AnErrorIsReportedOncePerRace) {
  dv::NLap = 1;
  UpdateRace(-1);
  // 40000 hours exceed 32767, the largest Int. The product is 1.44e14 microseconds, so the first
  // operand has to be 64 bits wide.
  RaceBooks.ClockBaseMicros = int64_t{40000} * 3600 * 1000000;  // hours beyond an Int
  dv::RaceProgress[0][0] = 5000;
  Steps(1);
  ChangeLapBase(1000);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(UpdateRace(10), -1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "Overflow - error n. 6");
  EXPECT_EQ(dv::KeyEsc, 0);  // the race goes on

  // The reset allows a new report; the two calls at rate 0 then add only one.
  UpdateRace(-1);
  EXPECT_EQ(UpdateRace(0), -1);
  EXPECT_EQ(UpdateRace(0), -1);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], "Division by zero - error n. 11");
}

TEST_F(RaceBooksTest, ResetClearsTheRacersOfTheRace) {
  // With two net slots the reset covers racers 0 to 2, so racer 3 keeps its 4.
  dv::NetSlots = 2;
  dv::LapsDone = {4, 4, 4, 4};
  RaceBooks.LapClockMs[3][2] = 777;
  RaceBooks.LapLock = 40;
  UpdateRace(-1);
  EXPECT_EQ(dv::LapsDone[0], 0);
  EXPECT_EQ(dv::LapsDone[2], 0);
  EXPECT_EQ(dv::LapsDone[3], 4);
  EXPECT_EQ(RaceBooks.LapClockMs[3][2], 0);
  EXPECT_EQ(RaceBooks.LapLock, 0);
}

}  // namespace
