/*
 * Turns names in the game's spelling into real paths, loads meshes through them, and sets up fog
 * and lights. CurrentDir is shared state: it decides where bare names are looked up, so it has to
 * be set before a load and stays in force until changed.
 */
#include "game/engine/mesh_helpers.h"

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/rm/rm.h"
#include "platform/sys/paths.h"

namespace modRoutine {

using namespace modDeclareVar;

namespace {

qv::rm::RM& Rm() {
  if (!dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  return *dxRM;
}

// The light is placed and turned through the frame that holds it, so the frame is what callers
// get.
std::shared_ptr<qv::rm::Frame> LightFrame(const std::shared_ptr<qv::rm::Frame>& parent,
                                          const std::shared_ptr<qv::rm::Light>& light) {
  if (!parent) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  auto f = Rm().CreateFrame(parent);
  f->AddLight(light);
  return f;
}

}  // namespace

void ChDir(const std::string& folder) { CurrentDir = folder; }

// A name under AppPath loses that prefix and is resolved in the game's folder. Another name is
// resolved in CurrentDir, which goes through this function itself; the test against name ends that
// recursion when CurrentDir is not under AppPath. With CurrentDir "Car\x\", "a.x" leads to
// Car\x\a.x in the game's folder.
std::filesystem::path GamePath(const std::string& name) {
  const std::string& app = AppPath;
  if (!app.empty() && name.compare(0, app.size(), app) == 0)
    return qv::sys::ResolvePath(qv::game::AppFolder(), std::string_view(name).substr(app.size()));
  if (!CurrentDir.empty() && CurrentDir != name) return qv::sys::ResolvePath(GamePath(CurrentDir), name);
  return qv::sys::ResolvePath(qv::game::AppFolder(), name);
}

std::shared_ptr<qv::rm::MeshBuilder> LoadMesh(const std::string& file) {
  // The folder is passed on its own as well, because the mesh's textures are looked up there.
  const std::filesystem::path folder = CurrentDir.empty() ? qv::game::AppFolder() : GamePath(CurrentDir);
  auto mesh = Rm().LoadMesh(qv::sys::ResolvePath(folder, file), folder);
  mesh->SetPerspective(true);
  mesh->Optimize();
  return mesh;
}

void SetFog(const std::shared_ptr<qv::rm::Frame>& frame, const FogSet& fog) {
  if (!frame) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  // The race builds its greys with the GDI colour function, whose top byte is 0: the colour is
  // meant opaque.
  const uint32_t opaque = 0xFF000000u;
  frame->SetSceneFogMode(qv::rm::FogMode::Linear);
  // Setting the top byte makes a grey of 0x00808080 into 0xFF808080.
  frame->SetSceneBackground(static_cast<uint32_t>(fog.BackColor) | opaque);
  frame->SetSceneFogColor(static_cast<uint32_t>(fog.FogColor) | opaque);
  frame->SetSceneFogParams(fog.FogStart, fog.FogEnd, fog.FogDensity);
  frame->SetSceneFogEnable(fog.FogEnable != 0);
}

std::shared_ptr<qv::rm::Frame> MakeDirectionalLight(Single p1, Single p2, Single p3) {
  // Red, then the third argument as green and the second as blue, as the race has always had it.
  return LightFrame(frScene, Rm().CreateLightRGB(qv::rm::LightType::Directional, p1, p3, p2));
}

std::shared_ptr<qv::rm::Frame> MakePointLight(const PointLightSet& l) {
  auto light = Rm().CreateLightRGB(qv::rm::LightType::Point, l.Red, l.Green, l.Blue);
  light->SetLinearAttenuation(l.Attenuation);
  return LightFrame(frScene, light);
}

std::shared_ptr<qv::rm::Frame> MakeParallelPointLight(const PointLightSet& l) {
  auto light = Rm().CreateLightRGB(qv::rm::LightType::ParallelPoint, l.Red, l.Green, l.Blue);
  light->SetLinearAttenuation(l.Attenuation);
  return LightFrame(frScene, light);
}

// Unlike the other lights, this one hangs on the camera's frame and so moves and turns with the
// view. The constant attenuation is fixed at 0.01 and the quadratic at 0, which leaves the
// fall-off with distance to the linear term, up to the range.
std::shared_ptr<qv::rm::Frame> MakeSpotLight(const SpotLightSet& l) {
  auto light = Rm().CreateLightRGB(qv::rm::LightType::Spot, l.Red, l.Green, l.Blue);
  light->SetPenumbra(l.Penumbra);
  light->SetUmbra(l.Umbra);
  light->SetLinearAttenuation(l.Attenuation);
  light->SetConstantAttenuation(0.01f);
  light->SetQuadraticAttenuation(0);
  light->SetRange(l.Range);
  return LightFrame(frCamera, light);
}

}  // namespace modRoutine
