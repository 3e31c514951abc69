/*
 * Picks through one viewport pixel and hands the nearest fitting mesh hit to ApplyPick, which sets
 * the shared results. PickWithin and PickGroundWithin both run Probe and differ only in whether
 * hits on vehicles are passed over.
 */
#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"
#include "platform/rm/rm.h"

namespace modRoutine {

using namespace modDeclareVar;

namespace {

bool OnVehicle(const qv::rm::PickHit& hit) {
  // One marked frame among those of the hit is enough, so a wheel without a mark of its own counts
  // through its racer's frame.
  for (const auto& f : hit.frames)
    if (f && f->GetAppData() == kVehicleFrame) return true;
  return false;
}

Int Probe(Long x, Long y, Single limit, bool throughVehicles) {
  // Once the race's objects are gone nothing can be hit.
  if (!dxViewport || !frCamera || !frScene) return ApplyPick(std::nullopt, {}, limit);
  const auto hits = dxViewport->Pick(x, y);
  // The nearest mesh under the pixel; anything else (a shadow) is looked through.
  for (const auto& hit : hits) {
    auto mesh = std::dynamic_pointer_cast<qv::rm::MeshBuilder>(hit.visual);
    if (!mesh) continue;
    if (throughVehicles && OnVehicle(hit)) continue;
    qv::rm::Face face = mesh->GetFace(hit.face);
    qv::rm::Vec3 a{}, b{};
    face.GetVertex(1, &a);
    face.GetVertex(2, &b);
    // Screen position and depth are turned back into a world point, so that it can be measured
    // against the camera's scene position below.
    const qv::rm::Vec3 w = dxViewport->InverseTransform({hit.sx, hit.sy, hit.depth, 1});
    const qv::rm::Vec3 cam = frCamera->GetPosition(frScene.get());
    // The first hit that passes the tests decides, which relies on the pick listing hits nearest
    // first.
    return ApplyPick(PickFacts{{a.x, a.y, a.z}, {b.x, b.y, b.z}, {w.x, w.y, w.z}}, {cam.x, cam.y, cam.z}, limit);
  }
  return ApplyPick(std::nullopt, {}, limit);
}

}  // namespace

Int PickWithin(Long x, Long y, Single limit, Int) { return Probe(x, y, limit, false); }

Int PickGroundWithin(Long x, Long y, Single limit, Int) { return Probe(x, y, limit, true); }

}  // namespace modRoutine
