/*
 * Turns the facts of a pick into the shared PickEdge, PickDist and PathReach and a yes-or-no
 * answer, leaving height out of both distances.
 */
#include <cmath>
#include <limits>

#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"

namespace modRoutine {

Int PickEdgeOf(const Vector3& from, const Vector3& to) {
  const Single dx = from.X - to.X;
  const Single dz = from.Z - to.Z;
  const double len = std::sqrt(double(dx) * dx + double(dz) * dz);
  // The comparison is negated so that a NaN length also lands here; below the limit, rounding
  // cannot exceed the largest Int.
  if (!(len < std::numeric_limits<Int>::max() + 0.5)) return std::numeric_limits<Int>::max();
  return qv::CInt(len);
}

Int ApplyPick(const std::optional<PickFacts>& nearest, const Vector3& camera, Single limit) {
  using namespace modDeclareVar;
  if (!nearest) {
    // Edge -1 marks the miss, as distance 0 alone would look like a very near hit; PathReach keeps
    // its earlier value.
    PickEdge = -1;
    PickDist = 0;
    return qv::kFalse;
  }
  PickEdge = PickEdgeOf(nearest->EdgeFrom, nearest->EdgeTo);
  PathReach = 200;
  const Single dx = camera.X - nearest->World.X;
  const Single dz = camera.Z - nearest->World.Z;
  const Single d = static_cast<Single>(std::sqrt(double(dx) * dx + double(dz) * dz));
  PickDist = d;
  return qv::TruthInt(d <= limit);
}

}  // namespace modRoutine
