/*
 * Keeps the running account of a race in RaceBooks and the game's shared race arrays. UpdateRace
 * is the way in: a call with -1 fixes the lap count and clears the books, and must come before the
 * first step of a race. Each later call advances the clock, watches the player's lap base for a
 * change, and then either ranks the racers and refreshes the overlay or, with the laps done, goes
 * to Finish. Exceptions thrown on the way are turned into a report there.
 */
#include "game/race/race_books.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <stdexcept>

#include "game/data/mod_declare_var.h"
#include "game/data/split_time.h"

namespace modRoutine {

namespace {

using qv::Int;
using qv::Long;
using qv::Single;

constexpr int kRacers = 10;  // ranked: the player and racers 1 .. 9

// Rounds toward minus infinity where plain C++ division drops the fraction: -1 / 1000 gives -1,
// not 0. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Half the rate is added before dividing, so the result is the nearest microsecond: one step at
// rate 32 gives 31250. With the rate still 0 after a reset only the base counts.
int64_t ClockMicros() {
  const RaceBookVars& v = RaceBooks;
  if (v.TickRate <= 0) return v.ClockBaseMicros;
  return v.ClockBaseMicros + (v.ClockTicks * 1000000 + v.TickRate / 2) / v.TickRate;
}

void AdvanceClock(Int n) {
  RaceBookVars& v = RaceBooks;
  if (n == 0) throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  if (n < 0) throw qv::Error(qv::kErrInvalidCall, "Invalid procedure call or argument");
  if (v.TickRate != n) {
    // The base has to be taken before the rate is overwritten, because ClockMicros still needs the
    // old one. Ten steps at rate 10 followed by rate 20 leave a base of 1000000 and start the
    // count again at 0.
    v.ClockBaseMicros = ClockMicros();
    v.ClockTicks = 0;
    v.TickRate = n;
  }
  ++v.ClockTicks;
  v.RaceClock = static_cast<Single>(static_cast<double>(ClockMicros()) / 1e6);
}

void Reset() {
  using namespace modDeclareVar;
  RaceBookVars& v = RaceBooks;
  for (int r = 0; r <= NetSlots; ++r) {
    LapsDone.at(static_cast<size_t>(r)) = 0;
    v.PrevLapBase.at(static_cast<size_t>(r)) = 0;
    for (auto& lap : v.LapClockMs) lap.at(static_cast<size_t>(r)) = 0;
  }
  v.ClockTicks = 0;
  v.TickRate = 0;
  v.ClockBaseMicros = 0;
  v.RaceClock = 0;
  v.LapLock = 0;
}

// Counts a lap of the player unless the last one is counted already; true when counted.
bool CountLap() {
  using namespace modDeclareVar;
  RaceBookVars& v = RaceBooks;
  if (LapsDone[0] > v.RaceLaps) return false;
  ++LapsDone[0];
  v.LapClockMs.at(static_cast<size_t>(LapsDone[0]))[0] = RaceClockMillis();
  return true;
}

// Step comes here before it ranks, so HudDistance and RacePos are those of the step before.
Int Finish() {
  using namespace modDeclareVar;
  RaceBookVars& v = RaceBooks;
  if (WrongWay == 1) {
    KeyEsc = 1;
    return 2;
  }
  if (HudDistance < 1000) {
    KeyEsc = 1;
    return -1;
  }
  const int64_t micros = ClockMicros();
  if (micros == 0) throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  // Kilometres over hours: 5000 m in 100 s gives 180.
  AvgSpeed[0] = static_cast<Single>((HudDistance / 1000.0) / (static_cast<double>(micros) / 1e6 / 3600.0));
  for (int i = 0; i < kRacers; ++i) {
    qv::game::RaceResult& res = RaceResults[static_cast<size_t>(i)];
    res.NLap = v.RaceLaps;
    int64_t sum = 0;
    for (int j = 1; j <= v.RaceLaps; ++j) {
      // Row 0 holds the zeros of the reset, so lap 1 is its own clock value; clocks of 61200 and
      // 121500 ms give laps of 61200 and 60300.
      int64_t t = v.LapClockMs[static_cast<size_t>(j)][static_cast<size_t>(i)] -
                  v.LapClockMs[static_cast<size_t>(j - 1)][static_cast<size_t>(i)];
      res.Laps[static_cast<size_t>(j)] = SplitMilliseconds(t);
      sum += t;
    }
    res.Total = SplitMilliseconds(sum);
  }
  RaceResults[0].TopSpeed = TopSpeed[0];
  RaceResults[0].AvgSpeed = AvgSpeed[0];
  RaceResults[0].Position = RacePos[0];
  RaceResults[0].Distance = HudDistance;
  KeyEsc = 1;
  return 1;
}

void Rank() {
  using namespace modDeclareVar;
  RaceBookVars& v = RaceBooks;
  Long best = 0;
  int bestRacer = 0;
  v.RankTaken.fill(0);
  v.RankOrder.fill(0);
  for (int k = 0; k < kRacers; ++k) {
    for (int r = 0; r < kRacers; ++r) {
      // The strict comparison gives equal distances to the lower racer number.
      if (v.RankTaken[static_cast<size_t>(r)] == 0 && RaceProgress[0][static_cast<size_t>(r)] > best) {
        best = RaceProgress[0][static_cast<size_t>(r)];
        bestRacer = r;
      }
    }
    // The best racer carries over: once no racer with a distance above 0 is left, the
    // remaining ranks repeat the last one placed.
    v.RankTaken[static_cast<size_t>(bestRacer)] = 1;
    v.RankOrder[static_cast<size_t>(k)] = static_cast<Int>(bestRacer);
    best = 0;
  }
  for (int k = 0; k < kRacers; ++k) {
    if (v.RankOrder[static_cast<size_t>(k)] == 0) {
      RacePos[0] = static_cast<Int>(k + 1);
      break;
    }
  }
}

Int Step(Int n) {
  using namespace modDeclareVar;
  RaceBookVars& v = RaceBooks;
  AdvanceClock(n);

  if (RaceProgress[1][0] != v.PrevLapBase[0]) {
    // Writing the old base back undoes the change, so it is not seen again once the lock ends.
    if (v.LapLock > 0) RaceProgress[1][0] = v.PrevLapBase[0];
    if (CurRace >= 10 && v.LapLock == 0) {
      // On these tracks the lap base changes on every step near the end of the path, so a
      // counted lap locks counting for the next 98 steps.
      if (CountLap()) v.LapLock = 1;
    }
    if (CurRace <= 9) CountLap();
  }
  if (v.LapLock > 0) {
    // The counting step itself already moves the lock from 1 to 2, which leaves 98 further steps
    // until it reaches 100 and opens.
    ++v.LapLock;
    if (v.LapLock >= 100) v.LapLock = 0;
  }
  v.PrevLapBase[0] = RaceProgress[1][0];
  if (LapsDone[0] >= v.RaceLaps) return Finish();

  Rank();
  HudDistance = RaceProgress[0][0];
  HudClock = v.RaceClock;
  return -1;
}

void Report(const std::string& description, int number) {
  RaceBookVars& v = RaceBooks;
  if (v.ErrorReported) return;
  v.ErrorReported = true;
  std::string text = description + " - error n. " + std::to_string(number);
  if (RaceErrorReport)
    RaceErrorReport(text);
  else
    std::cerr << text << '\n';
}

}  // namespace

Int UpdateRace(Int op) {
  try {
    if (op == -1) {
      RaceBooks.ErrorReported = false;
      RaceBooks.RaceLaps = std::clamp<Int>(modDeclareVar::NLap, 1, 11);
      Reset();
      return -1;
    }
    return Step(op);
  } catch (const qv::Error& e) {
    Report(e.what(), e.number());
  } catch (const std::out_of_range&) {
    // This handler must stand before the one for std::exception, its base class, which would
    // otherwise take the error and lose its number.
    Report("Subscript out of range", qv::kErrSubscript);
  } catch (const std::bad_alloc&) {
    Report("Out of memory", qv::kErrOutOfMemory);
  } catch (const std::exception& e) {
    Report(e.what(), qv::kErrInvalidCall);
  }
  return -1;
}

int64_t RaceClockMillis() {
  int64_t micros = ClockMicros();
  // Adding 500 rounds to the nearest millisecond: 62500 microseconds become 63.
  return FloorDiv(micros + 500, 1000);
}

}  // namespace modRoutine
