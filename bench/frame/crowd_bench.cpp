// A crowded race on the longest track of the default game folder: ten opponents and ten traffic
// vehicles with their real bodies, dents and moves, through the race window as the program runs
// it (SDL's offscreen video driver, Mesa llvmpipe with LP_NUM_THREADS=8).
//
// BM_CrowdTickLogic: the tick's logic without the render (the player's driving step with its
// picks, both steps of the computer-driven vehicles and the race books), as the median over ticks
// 1 to 2000 from the start, on the headless renderer. Goal: at most 1 ms.
// BM_CrowdFrame: whole ticks at 1024 x 768 with the mirror over the first 100 ticks after the
// start lights, while the grid is in view. Goal: at least 60 frames a second, aiming at 100.
// BM_PoliceTickLogic and BM_PoliceFrame: the same with three opponents, six police cars and the
// helicopter in the opponent set, the same goals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine_race_platform.h"
#include "game/engine/directx_init.h"
#include "game/engine/mod_get_drv.h"
#include "game/frontend/music.h"
#include "game/race/frm_main.h"
#include "game/race/mesh_resources.h"
#include "game/race/race_books.h"
#include "game/race/track_path.h"
#include "game/seam_builder.h"
#include "game/traffic/opp_traffic.h"
#include "game/vehicles/move_car.h"
#include "platform/draw/display.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"

namespace {

namespace dv = modDeclareVar;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The default game folder, the longest of its tracks, and a crowd on it.
void PrepareCrowd(qv::draw::DirectDraw::Backend backend, int videoMode, int mirror, bool police) {
  dv::AppPath = qv::game::AppPathFor(QV_GAME_DIR);
  dv::VehicleDir[0] = dv::AppPath + "Car\\";
  dv::VehicleDir[1] = dv::AppPath + "Moto\\";
  modRoutine::LoadVehicleSetup();
  qv::game::LoadTrackList(qv::sys::ResolvePath(qv::game::AppFolder(), "TrackCount.trk"));
  modDeclareVar::ExtractRes = -1;
  modDirectxInit::DisplayBackend = backend;
  modGetDrv::D3DDrivers = {};
  modGetDrv::D3DDriverCount = 0;
  modGetDrv::GetDrivers();
  int longest = 0;
  float most = 0;
  for (int r = 0; r <= dv::MaxRace; ++r) {
    modRoutine::LoadTrackPath(static_cast<qv::Int>(r));
    if (dv::TrackPath[0][0] > most) most = dv::TrackPath[0][0], longest = r;
  }
  dv::CurRace = static_cast<qv::Int>(longest);
  dv::NCar = {0, 1, 2, 3, 52, 5, 6, 7, 50, 8};
  for (size_t c = 0; c < 24; ++c) dv::ColorCar[c] = static_cast<qv::Long>(0x102030 * (c + 1));
  dv::VideoMode = static_cast<qv::Int>(videoMode);
  dv::MirrorMode = static_cast<qv::Int>(mirror);
  dv::ShowStrum = {1, 1, 1};
  dv::TypeEndRace = -1;
  dv::TypeRace = 0;
  dv::NLap = 99;
  dv::LastOpp = 9;
  dv::LastTraffic = 19;
  dv::PowerOpp = 6;
  dv::Damage = 0;
  dv::MaxDamage = 1000000;
  dv::Police = {};
  if (police) dv::Police = {.Active = -1, .Power = 5, .Qta = 6, .TypePolice = 2, .MaxBlocks = 9999, .Helicopter = -1};
}

struct Race {
  qv::sys::FakeClock clock{100.0};
  qv::game::SetUpSound sound;
  std::unique_ptr<qv::race::EngineRacePlatform> platform;
  std::unique_ptr<qv::race::frmMain> window;
  Race() {
    qv::sys::SetClock(&clock);
    qv::sys::SetWaitHook([this] { clock.Advance(1.0 / 120.0); });
    sound.PrepareMediaPlayers();
    platform = std::make_unique<qv::race::EngineRacePlatform>(sound);
    window = std::make_unique<qv::race::frmMain>(*platform, qv::seams::BuildRaceSeams(*platform, sound));
    platform->Attach(window.get());
  }
  ~Race() {
    window.reset();
    modDirectxInit::CloseDirectX();
    platform.reset();
    qv::sys::SetWaitHook({});
    qv::sys::SetClock(nullptr);
  }
  void Tick() {
    clock.Advance(window->TimerGame.Interval / 1000.0);
    window->TimerGame_Timer();
  }
};

void TickLogic(benchmark::State& state, bool police) {
  std::vector<double> ticks;
  for (auto _ : state) {
    PrepareCrowd(qv::draw::DirectDraw::Backend::kHeadless, 0, 0, police);
    Race race;
    if (!race.window->Form_Load()) {
      state.SkipWithError("the race set-up failed");
      return;
    }
    race.Tick();  // the start lights
    dv::KeyUp = 1;
    ticks.clear();
    for (int t = 1; t <= 2000; ++t) {
      const auto a = Clock::now();
      MoveCar::MoveMyCar(0);
      modOppTraffic::MoveTraffic(0);
      modOppTraffic::MoveTraffic(1);
      modRoutine::UpdateRace(10);
      ticks.push_back(Ms(a, Clock::now()));
    }
    dv::KeyUp = 0;
    std::sort(ticks.begin(), ticks.end());
    state.SetIterationTime(ticks[ticks.size() / 2] / 1000.0);
  }
  state.counters["median_ms"] = ticks.empty() ? 0 : ticks[ticks.size() / 2];
  state.counters["p95_ms"] = ticks.empty() ? 0 : ticks[ticks.size() * 95 / 100];
}

void Frames(benchmark::State& state, bool police) {
  double fps = 0;
  for (auto _ : state) {
    PrepareCrowd(qv::draw::DirectDraw::Backend::kDisplay, 2, 1, police);
    Race race;
    if (!race.window->Form_Load()) {
      state.SkipWithError("the race set-up failed");
      return;
    }
    race.Tick();  // the start lights
    const auto a = Clock::now();
    for (int t = 1; t <= 100; ++t) race.Tick();
    const double ms = Ms(a, Clock::now());
    fps = 100 / (ms / 1000.0);
    state.SetIterationTime(ms / 100 / 1000.0);
  }
  state.counters["fps"] = fps;
}

void BM_CrowdTickLogic(benchmark::State& state) { TickLogic(state, false); }
void BM_CrowdFrame(benchmark::State& state) { Frames(state, false); }
void BM_PoliceTickLogic(benchmark::State& state) { TickLogic(state, true); }
void BM_PoliceFrame(benchmark::State& state) { Frames(state, true); }

}  // namespace

BENCHMARK(BM_CrowdTickLogic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CrowdFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PoliceTickLogic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PoliceFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("LP_NUM_THREADS", "8", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("ALSOFT_DRIVERS", "null", 0);
  qv::snd::AudioDevice::UseSilent();
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  qv::draw::Display::Get().Close();
  return 0;
}
