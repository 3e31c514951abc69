#pragma once
// The books of a race: the race clock, the player's laps, the ranking by distance covered, the
// overlay's clock and distance, and the result records at the finish.
//
// The clock counts whole steps and derives the seconds from them, and lap times are kept and
// split in whole milliseconds: a sum of 0.1 s steps in single precision drifts (625 steps would
// make 62.4996 s) and would post wrong times.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "game/data/records.h"
#include "game/data/split_time.h"

namespace modRoutine {

struct RaceBookVars {
  qv::Single RaceClock = 0;    // seconds, derived from the steps below
  int64_t ClockTicks = 0;      // steps counted at TickRate since the rate was last set
  qv::Int TickRate = 0;        // steps per second of the steps counted in ClockTicks
  int64_t ClockBaseMicros = 0;  // time counted at an earlier rate
  std::array<std::array<int64_t, 11>, 101> LapClockMs{};  // [k][r]: race time of lap k of racer r
  std::array<qv::Long, 11> PrevLapBase{};
  qv::Int LapLock = 0;  // 0 free; 1 .. 99 while a just-counted lap locks the next changes
  std::array<qv::Int, 10> RankTaken{};
  std::array<qv::Int, 10> RankOrder{};
  qv::Int RaceLaps = 1;        // NLap as the race counts it: bounded to 1 .. 11 at the reset
  bool ErrorReported = false;  // this race has shown its error already
};
inline RaceBookVars RaceBooks;

// Shows the text of an error of the race books: "<description> - error n. <number>". The race
// window sets it to its critical message box; until then the text goes to standard error.
inline std::function<void(const std::string&)> RaceErrorReport;

// op -1: resets the books for racers 0 .. NetSlots, the clock and the lap lock; returns -1.
// op n > 0: one race step of 1/n second; returns -1 while the race goes on (also for a finish
// with less than 1000 m covered, with KeyEsc set), 1 when it finished and the results are
// written, 2 when it finished while driving the wrong way (no results).
// Errors are handled here: the first of a race is reported through RaceErrorReport, and the
// step returns -1.
qv::Int UpdateRace(qv::Int op);

// The race clock in whole milliseconds.
int64_t RaceClockMillis();

}  // namespace modRoutine
