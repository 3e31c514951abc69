/*
 * Hangs the wheels on the racers' frames and renders the scene twice ahead of play. MakeWheels
 * needs the FrRacer frames to exist: steering frames hang from the racer, steered wheels from the
 * steering frames, and the last wheel from the racer itself. WarmUpRender moves the camera and the
 * far clip and leaves the camera in its second position.
 */
#include "game/engine/wheels.h"

#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "platform/rm/rm.h"
#include "platform/sys/events.h"
#include "platform/sys/paths.h"

namespace modRoutine {

using namespace modDeclareVar;
using qv::rm::Combine;

namespace {

// Makes colour 0 see-through in the texture of the first face only; a mesh without faces or
// texture is left as it is.
void Decal(const std::shared_ptr<qv::rm::MeshBuilder>& mesh) {
  if (mesh->GetFaceCount() == 0) return;
  auto texture = mesh->GetFace(0).GetTexture();
  if (!texture) return;
  texture->SetDecalTransparency(true);
  texture->SetDecalTransparentColor(0);
}

std::shared_ptr<qv::rm::Frame> Wheel(const std::shared_ptr<qv::rm::Frame>& parent,
                                     const std::shared_ptr<qv::rm::MeshBuilder>& mesh) {
  auto f = dxRM->CreateFrame(parent);
  f->AddVisual(mesh);
  Decal(mesh);
  return f;
}

}  // namespace

void MakeWheels() {
  if (!dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  for (int r = 0; r <= NetSlots; ++r) {
    const auto& V = Vehicles.at(static_cast<size_t>(NCar.at(static_cast<size_t>(r))));
    const auto& racer = FrRacer.at(static_cast<size_t>(r));
    if (!racer) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: FrRacer");
    const bool car = V.Kind == 0;
    // Set before the loads, so that the wheel file names can be relative to the vehicle's own
    // folder.
    ChDir(qv::sys::JoinWinPath(VehicleDir.at(static_cast<size_t>(V.Kind)), V.Files.Dir));
    auto w1 = LoadMesh(V.Files.Wheel1File);
    std::shared_ptr<qv::rm::MeshBuilder> w2;
    // Without a second file w2 stays empty, and the scaling loop and the frames below skip it.
    if (car) w2 = LoadMesh(V.Files.Wheel2File);
    auto w3 = LoadMesh(V.Files.Wheel3File);
    const float s = car ? 30.0f : 35.0f;
    for (auto* m : {&w1, &w2, &w3})
      if (*m) (*m)->Scale(s, s, s);

    const size_t i = static_cast<size_t>(r);
    FrSteer[0][i] = dxRM->CreateFrame(racer);
    if (car) FrSteer[1][i] = dxRM->CreateFrame(racer);
    // The wheel gets no position of its own: it sits at the steering frame's origin, so turning
    // that frame turns the wheel on the spot.
    FrWheel[0][i] = Wheel(FrSteer[0][i], w1);
    if (car) FrWheel[1][i] = Wheel(FrSteer[1][i], w2);
    FrWheel[2][i] = Wheel(racer, w3);
    // Three x, y, z triples: 0 to 2 and 3 to 5 for the steering frames, 6 to 8 for the last wheel.
    const auto& p = V.WheelPos;
    FrSteer[0][i]->SetPosition(racer.get(), p[0], p[1], p[2]);
    if (car) FrSteer[1][i]->SetPosition(racer.get(), p[3], p[4], p[5]);
    FrWheel[2][i]->SetPosition(racer.get(), p[6], p[7], p[8]);
  }
}

void WarmUpRender() {
  if (!dxViewport || !dxDevice || !frCamera || !frScene) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  // The camera goes up to 9900, so the far clip must reach beyond that for the ground to be drawn.
  dxViewport->SetBack(20000);
  frCamera->SetPosition(frScene.get(), 0, 9900, 0);
  // 1.57 radians is about a quarter turn around X, which tips the camera from level to vertical.
  frCamera->AddRotation(Combine::Before, 1, 0, 0, 1.57f);
  dxDevice->Update();
  dxViewport->Render(frScene);
  qv::sys::PumpEvents();
  dxViewport->SetBack(DistView);
  // The opposite turn levels the camera again before it is lowered and turned a quarter around Y.
  frCamera->AddRotation(Combine::Before, 1, 0, 0, -1.57f);
  frCamera->SetPosition(frScene.get(), 0, 4, 0);
  frCamera->AddRotation(Combine::Before, 0, 1, 0, -1.57f);
  dxDevice->Update();
  dxViewport->Render(frScene);
  qv::sys::PumpEvents();
}

}  // namespace modRoutine
