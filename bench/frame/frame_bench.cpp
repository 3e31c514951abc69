// One race frame through the engine, offscreen (SDL's offscreen video driver, Mesa llvmpipe with
// LP_NUM_THREADS=8, swap interval 0): a track of the default game folder, lit and fogged, with
// twenty vehicles on it, the mirror at its largest, and the whole HUD, at 640 x 480 and
// 1024 x 768.
//
// Arguments: width, height, mirror (0 off, 1 the rear mirror), split. With split 0 the frame runs
// as the race runs it and each piece's time is what the race waits for there. With split 1 every
// piece ends with glFinish, so that the renderer's work is charged to the piece that asked for it
// (the sum is then more than a real frame: nothing overlaps).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/directx_init.h"
#include "game/engine/frame_render.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine/surfaces.h"
#include "platform/draw/bmp.h"
#include "platform/draw/display.h"
#include "platform/draw/surface.h"
#include "platform/rm/rm.h"
#include "tests/support/hud_surfaces.h"

namespace {

namespace dv = modDeclareVar;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kGame = QV_GAME_DIR;

// What the race set-up prepares before its first frame, as far as the frame needs it.
int PrepareRace(int w, int h, bool mirror) {
  dv::AppPath = qv::game::AppPathFor(kGame);
  qv::game::LoadTrackList(kGame / "TrackCount.trk");
  dv::CurRace = 0;
  modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
  modGetDrv::D3DDrivers = {};
  modGetDrv::D3DDriverCount = 0;
  modGetDrv::GetDrivers();
  dv::DistView = 3000;
  dv::FarView = 1000;
  dv::QualityMode = 2;
  dv::MirrorMode = mirror ? 1 : 0;
  dv::ShowStrum = {1, 1, 1};
  dv::TypeRace = 1;
  dv::TypeEndRace = -1;
  dv::TimeTrial = {};
  dv::TimeTrial.LeftM = 9;
  dv::TimeTrial.LeftS = 30;
  dv::TimeTrial.ShowCheck = qv::kTrue;
  dv::TimeTrial.NCheck = 4;
  dv::TimeTrial.CurCheck = 1;
  dv::HudSpeed = 123.45f;
  dv::HudRpm = 80;
  dv::HudGear = 3;
  dv::HudClock = 83.4f;
  dv::RacePos[0] = 2;
  dv::LastOpp = 8;
  dv::LapsDone[0] = 1;
  dv::NLap = 3;

  modDirectxInit::InitDirectX(w, h, 16, 0);
  const auto& race = dv::Races[0];
  const std::string folder = dv::AppPath + "Road&Track\\" + race.Folder + "\\";
  dv::frScene->AddLight(dv::dxRM->CreateLightRGB(qv::rm::LightType::Ambient, 0.5f, 0.5f, 0.5f));
  dv::frSun = dv::dxRM->CreateFrame(dv::frScene);
  dv::frSun->AddLight(dv::dxRM->CreateLightRGB(qv::rm::LightType::Directional, 0.8f, 0.8f, 0.8f));
  dv::frSun->SetOrientation(dv::frScene.get(), 0.3f, -1, 0.5f, 0, 1, 0);

  modRoutine::ChDir(folder);
  auto track = modRoutine::LoadMesh(race.MeshFile.empty() ? race.Folder + ".x" : race.MeshFile);
  int triangles = 0;
  auto count = [&](qv::rm::MeshBuilder& m) {
    for (int f = 0; f < m.GetFaceCount(); ++f) triangles += std::max(0, m.GetFace(f).GetVertexCount() - 2);
  };
  count(*track);
  auto trackFrame = dv::dxRM->CreateFrame(dv::frScene);
  trackFrame->AddVisual(track);

  dv::frCamera->SetPosition(dv::frScene.get(), -20, 12, 0);
  dv::frCamera->SetOrientation(dv::frScene.get(), 1, -0.12f, 0, 0, 1, 0);
  dv::dxViewport->SetBack(static_cast<float>(dv::DistView));
  dv::SkyMode = 0;
  modRoutine::SetFog(dv::frScene, {qv::Long(0xFFFFFF), qv::Long(0xF5F5F5), 1, 700, 1, -1});

  // Twenty vehicles with their wheels, ten in front of the camera and ten behind it.
  modRoutine::ChDir(dv::AppPath + "Car\\Car00\\");
  auto body = modRoutine::LoadMesh("Car00.x");
  auto wheelL = modRoutine::LoadMesh("WheelL.x");
  auto wheelR = modRoutine::LoadMesh("WheelR.x");
  for (auto* m : {body.get(), wheelL.get(), wheelR.get()}) m->Scale(30, 30, 30);
  for (int i = 0; i < 20; ++i) {
    auto car = dv::dxRM->CreateFrame(dv::frScene);
    const float ahead = i < 10 ? 60.0f + 45.0f * float(i) : -60.0f - 45.0f * float(i - 10);
    car->SetPosition(dv::frScene.get(), -20 + ahead, 3, (i % 2) ? 6.0f : -6.0f);
    car->SetOrientation(dv::frScene.get(), 1, 0, 0, 0, 1, 0);
    car->AddVisual(body);
    count(*body);
    for (int k = 0; k < 4; ++k) {
      auto wf = dv::dxRM->CreateFrame(car);
      wf->SetPosition(car.get(), (k & 1) ? 40.0f : -40.0f, -5, (k & 2) ? 20.0f : -20.0f);
      wf->AddVisual((k & 2) ? wheelR : wheelL);
      count(*((k & 2) ? wheelR : wheelL));
    }
  }

  qv::test::MakeHudSurfaces(kGame);
  if (mirror) {
    dv::MirrorMode = 1;
    modDirectxInit::ToggleMirror();
  }
  modBackGround::RenderFrame(-1);
  return triangles;
}

void EndRace() {
  modDirectxInit::CloseDirectX();
  modBackGround::picDig = {};
  modRoutine::CurrentDir.clear();
  dv::MirrorMode = 0;
  dv::Races.clear();
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void BM_RaceFrame(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const bool mirror = state.range(2) != 0, split = state.range(3) != 0;
  if (!std::filesystem::exists(kGame / "TrackCount.trk")) {
    state.SkipWithError("no default game folder");
    return;
  }
  if (!qv::draw::Display::Get().Open()) {
    state.SkipWithError(("no display: " + qv::draw::Display::Get().last_error()).c_str());
    return;
  }
  const int triangles = PrepareRace(w, h, mirror);
  auto sync = [split] {
    if (split) glFinish();
  };
  double scene = 0, overlay = 0, flip = 0;
  int64_t frames = 0;
  // The first frames upload the meshes and textures.
  for (int i = 0; i < 3; ++i) {
    modBackGround::RenderFrame(0);
    dv::ddsPrimary->Flip();
  }
  glFinish();
  for (auto _ : state) {
    dv::HudSpeed = 100.0f + float(frames % 50);
    dv::HudClock = 83.4f + 0.03f * float(frames);
    const auto t0 = Clock::now();
    modBackGround::RenderScene();
    sync();
    const auto t1 = Clock::now();
    modBackGround::DrawOverlay();
    sync();
    const auto t2 = Clock::now();
    dv::ddsPrimary->Flip();
    sync();
    const auto t3 = Clock::now();
    scene += Ms(t0, t1);
    overlay += Ms(t1, t2);
    flip += Ms(t2, t3);
    ++frames;
  }
  const double n = double(std::max<int64_t>(frames, 1));
  state.counters["scene_ms"] = scene / n;
  state.counters["overlay_ms"] = overlay / n;
  state.counters["flip_ms"] = flip / n;
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["triangles"] = triangles;
  EndRace();
}

// The mirror pass alone: its camera pose, render, read-back into the mirror surface, and the
// clear of its corner, charged with the renderer's work (glFinish before and after).
void BM_MirrorPass(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!std::filesystem::exists(kGame / "TrackCount.trk")) {
    state.SkipWithError("no default game folder");
    return;
  }
  if (!qv::draw::Display::Get().Open()) {
    state.SkipWithError(("no display: " + qv::draw::Display::Get().last_error()).c_str());
    return;
  }
  PrepareRace(w, h, true);
  for (int i = 0; i < 3; ++i) {
    modBackGround::RenderFrame(0);
    dv::ddsPrimary->Flip();
  }
  // The main view without the mirror, and the whole scene with it: the difference is the pass.
  double with = 0, without = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    glFinish();
    auto t0 = Clock::now();
    dv::MirrorMode = 0;
    modBackGround::RenderScene();
    glFinish();
    auto t1 = Clock::now();
    dv::MirrorMode = 1;
    modBackGround::RenderScene();
    glFinish();
    auto t2 = Clock::now();
    without += Ms(t0, t1);
    with += Ms(t1, t2);
    ++frames;
  }
  const double n = double(std::max<int64_t>(frames, 1));
  state.counters["main_view_ms"] = without / n;
  state.counters["mirror_pass_ms"] = (with - without) / n;
  EndRace();
}

}  // namespace

BENCHMARK(BM_RaceFrame)
    ->ArgNames({"w", "h", "mirror", "split"})
    ->Args({640, 480, 1, 0})
    ->Args({640, 480, 1, 1})
    ->Args({640, 480, 0, 0})
    ->Args({1024, 768, 1, 0})
    ->Args({1024, 768, 1, 1})
    ->Args({1024, 768, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_MirrorPass)->ArgNames({"w", "h"})->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("LP_NUM_THREADS", "8", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  qv::draw::Display::Get().Close();
  return 0;
}
