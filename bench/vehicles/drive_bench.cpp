// The player's driving step, once a tick, on the longest track of the default game folder: the
// real scene on the null renderer (the picks are the race's own ray casts), the car at the wheel
// of the tests' scripted driver, damage on so that wall hits dent the body, skid marks and smoke
// laid by the step. Each benchmark iteration is one race tick; only the step itself is timed.
// The figures to read: step_median_ms against the race's 31 ms tick (and the 0.3 ms the step may
// take), with the 90th percentile and the worst tick beside it. The second run adds a flank crash
// to every tick's step, the bound on what dents can add.
//
// Two smaller benchmarks time the pieces a crash and a slide add: one crash on a flank (three
// passes over the body's vertices) and one lay of skid marks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/race/track_path.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/skid_marks.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"
#include "support/scripted_driver.h"

namespace {

namespace dv = modDeclareVar;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kGame = QV_GAME_DIR;

// The track with the most path points.
int LongestTrack() {
  qv::test::RaceHarness probe({.scene = true});
  int best = 0;
  double points = 0;
  for (size_t i = 0; i < dv::Races.size(); ++i) {
    modRoutine::LoadTrackPath(static_cast<qv::Int>(i));
    if (dv::TrackPath[0][0] > points) points = dv::TrackPath[0][0], best = static_cast<int>(i);
  }
  return best;
}

// A race on the longest track with the driver at the wheel; the step's time of each tick.
struct Drive {
  // With `crashEveryTick` the step also meets a flank crash at its own speed every tick, as if it
  // scraped a wall all the way round: the most a tick's dents can cost.
  explicit Drive(int race, bool crashEveryTick = false) : harness({.scene = true, .race = race, .laps = 99}) {
    harness.beforeTick = [this](long) { driver.Tick(); };
    harness.seams.MoveMyCar = [this, crashEveryTick](qv::Int ext) {
      const auto t0 = Clock::now();
      MoveCar::MoveMyCar(ext);
      if (crashEveryTick) MoveCar::CrashDamage(2);
      last = std::chrono::duration<double>(Clock::now() - t0).count();
    };
    ok = harness.Load();
    dv::DamageEnd = -1;
    dv::MaxDamage = 2000000000;
  }
  qv::test::RaceHarness harness;
  qv::test::ScriptedDriver driver;
  double last = 0;
  bool ok = false;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_DrivingStep(benchmark::State& state) {
  if (!std::filesystem::exists(kGame / "TrackCount.trk")) {
    state.SkipWithError("no default game folder");
    return;
  }
  const int race = LongestTrack();
  const bool crashes = state.range(0) != 0;
  auto drive = std::make_unique<Drive>(race, crashes);
  if (!drive->ok) {
    state.SkipWithError("the race did not start");
    return;
  }
  const int points = static_cast<int>(dv::TrackPath[0][0]);
  std::vector<double> steps;
  long laid = 0, resets = 0;
  int lastIndex = -1;
  for (auto _ : state) {
    if (drive->harness.Ended()) {
      drive = std::make_unique<Drive>(race, crashes);
      ++resets;
    }
    drive->harness.RunTicks(1);
    state.SetIterationTime(drive->last);
    steps.push_back(drive->last);
    const int index = modRoutine::MarksOf(0).Index;
    if (index != lastIndex) ++laid, lastIndex = index;
  }
  const double median = Percentile(steps, 0.5) * 1e3;
  state.counters["step_median_ms"] = median;
  state.counters["step_p90_ms"] = Percentile(steps, 0.9) * 1e3;
  state.counters["step_max_ms"] = Percentile(steps, 1.0) * 1e3;
  state.counters["share_of_31ms_tick_pct"] = median / 31 * 100;
  state.counters["within_0_3ms"] = median <= 0.3 ? 1 : 0;
  state.counters["track"] = race;
  state.counters["path_points"] = points;
  state.counters["progress_points"] = dv::RaceProgress[0][0];
  state.counters["ticks_laying_marks"] = static_cast<double>(laid);
  state.counters["damage"] = dv::Damage;
  state.counters["races_restarted"] = static_cast<double>(resets);
  dv::DamageEnd = 0;
}

void BM_CrashOnAFlank(benchmark::State& state) {
  Drive drive(0);
  if (!drive.ok) {
    state.SkipWithError("the race did not start");
    return;
  }
  MoveCar::Car.Speed = 150;
  for (auto _ : state) {
    dv::Damage = 0;
    MoveCar::CrashDamage(2);
  }
  state.counters["body_vertices"] = dv::MbRacer[0]->GetVertexCount();
  dv::DamageEnd = 0;
}

void BM_SkidMarkLay(benchmark::State& state) {
  Drive drive(0);
  if (!drive.ok) {
    state.SkipWithError("the race did not start");
    return;
  }
  float x = 0;
  dv::frCamera->SetOrientation(nullptr, 1, 0, 0, 0, 1, 0);
  for (auto _ : state) {
    x += 7;  // two marks a lay
    if (x > 1000) x = 0;
    dv::frCamera->SetPosition(nullptr, x, 0, 0);
    modRoutine::SkidMarks(0, 1);
  }
  dv::DamageEnd = 0;
}

}  // namespace

BENCHMARK(BM_DrivingStep)->ArgName("crash_every_tick")->Arg(0)->Arg(1)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrashOnAFlank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkidMarkLay)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
