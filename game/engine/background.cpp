/*
 * Builds the scenery mesh by mesh: a Fill function sets the builder's lists, BuildMesh makes a
 * mesh of them, and the quality and texture follow. The lists are filled anew for each mesh, so a
 * fill has to be followed by its BuildMesh before the next fill. Band and ground end as one mesh
 * for the caller, while the sky hangs on its own frame.
 */
#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/background.h"
#include "game/engine/mesh_helpers.h"
#include "platform/rm/rm.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"

namespace modBackGround {

using namespace modDeclareVar;
using qv::rm::MeshBuilder;

namespace {

std::array<std::shared_ptr<qv::rm::Frame>, 6> Points;

void Finish(MeshBuilder& m) {
  m.SetQuality(qv::rm::kRenderGouraud);
  m.SetPerspective(true);
  m.Optimize();
}

void PutCorners(MeshBuilder& mesh, int face, const modRoutVert::FaceTexCoords& corners,
                const std::shared_ptr<qv::rm::Texture>& texture) {
  qv::rm::Face f = mesh.GetFace(face);
  for (const auto& c : corners.Corners) f.SetTextureCoordinates(c.FaceVertexNo, c.U, c.V);
  f.SetTexture(texture);
}

}  // namespace

std::shared_ptr<MeshBuilder> BuildBackground(Int R, Single F) {
  if (!dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  const std::string folder =
      qv::sys::JoinWinPath(AppPath + "Road&Track\\", Races.at(static_cast<size_t>(CurRace)).Folder);
  auto texture = [&](const char* name) { return qv::sys::JoinWinPath(folder, name); };

  // The band has 18 angles with a lower and an upper vertex each, which gives the 36 asked for
  // below.
  FillHorizonBand(R, F);
  auto band = modRoutVert::BuildMesh(36);
  Finish(*band);
  modRoutVert::WrapTexture(band, texture("Orizzont.bmp"));

  FillGround(R);
  auto ground = modRoutVert::BuildMesh(4);
  Finish(*ground);
  PutCorners(*ground, 0, GroundCorners(), dxRM->LoadTexture(modRoutine::GamePath(texture("Earth.bmp"))));
  // The ground gets its own texture before the merge, while it is still a mesh whose face 0 is the
  // square.
  band->AddMeshBuilder(*ground);
  band->Enable(qv::rm::kEnableRender);

  // With another SkyMode, frSky is left as it was.
  if (SkyMode == 2) {
    if (!frBackGround) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: frBackGround");
    frSky = dxRM->CreateFrame(frBackGround);
    FillSky(R, F);
    auto sky = modRoutVert::BuildMesh(16);
    Finish(*sky);
    auto skyTexture = dxRM->LoadTexture(modRoutine::GamePath(texture("Sky.bmp")));
    // One loaded texture serves all nine faces; only the corner order differs from face to face.
    for (int i = 0; i < 9; ++i) PutCorners(*sky, i, SkyCorners(i), skyTexture);
    sky->Enable(qv::rm::kEnableRender);
    frSky->AddVisual(sky);
  }
  return band;
}

void CreatePoints() {
  if (!dxRM || !frScene) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  auto mesh = dxRM->LoadMesh(modRoutine::GamePath(AppPath + "punto.x"), qv::game::AppFolder());
  mesh->SetPerspective(true);
  mesh->Optimize();
  mesh->Scale(30, 30, 30);
  mesh->Enable(qv::rm::kEnableRender);
  for (auto& p : Points) {
    const float r = static_cast<float>(qv::sys::Rnd());
    const float g = static_cast<float>(qv::sys::Rnd());
    const float b = static_cast<float>(qv::sys::Rnd());
    mesh->SetColorRGB(r, g, b);
    p = dxRM->CreateFrame(frScene);
    p->AddVisual(mesh);
    p->SetPosition(frScene.get(), 0, 2, 0);
  }
}

}  // namespace modBackGround
