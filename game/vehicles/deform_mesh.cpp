/*
 * Dents a mesh by pulling the vertices of one zone towards that zone's target point. For each
 * vertex in the zone, DeformMesh has BuildDeformPath lay out small steps to the target, moves the
 * vertex to the step chosen by strength and chance, and adds to the shared Damage total.
 */
#include "game/vehicles/deform_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "game/data/mod_declare_var.h"
#include "platform/rm/scene.h"
#include "platform/sys/random.h"

namespace modDX6Windowed {

namespace {
constexpr Vector3 kTargets[kDeformZones] = {{-6, 0, -15}, {6, 0, -15}, {0, -2, -14}, {0, -2, -14}, {-6, 0, -5}, {6, 0, -5}};
}  // namespace

// The bounds are strict, so a vertex at x = 0 belongs to no zone.
bool InDentZone(Int zone, Single x, Single z) {
  switch (zone) {
    case 0: return z < -21 && x < 0;
    case 1: return z < -21 && x > 0;
    case 2: return x < 0 && -25 < z && z < 3;
    case 3: return x > 0 && -25 < z && z < 3;
    case 4: return x < 0 && z > -3;
    case 5: return x > 0 && z > -3;
    default: return false;
  }
}

Vector3 DentTarget(Int zone) { return (zone >= 0 && zone < kDeformZones) ? kTargets[zone] : Vector3{}; }

void BuildDeformPath(Single x, Single y, Single z, Single tx, Single ty, Single tz, DeformPath& path) {
  const Single dx = tx - x, dy = ty - y, dz = tz - z;
  const Single l = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A start on its target has no direction: its one stored point is the start itself.
  const bool moves = l > 0 && std::isfinite(l);
  const Vector3 step = moves ? Vector3{dx / l / 20, dy / l / 20, dz / l / 20} : Vector3{};
  const Single limit = moves ? l * 20 : 0;
  Vector3 at{x, y, z};
  int k = 1;
  // Steps are 1/20 long but total grows by 2, so the path ends about halfway: a distance of 10
  // stores 101 points, the last some 5 units along. Index 400 is the highest written.
  for (Single total = 0; total <= limit; total += 2) {
    at.X += step.X;
    at.Y += step.Y;
    at.Z += step.Z;
    path[static_cast<size_t>(k)] = at;
    ++k;
    if (k > 400) break;
  }
  // Slot 0 carries the highest step to use, one below the last stored; it is 0 for a start on its
  // target.
  path[0].X = static_cast<Single>(k - 2);
}

void DeformMesh(qv::rm::MeshBuilder& mesh, Int zone, Int strength, bool noDamage) {
  const Int points = noDamage ? Int{0} : strength;
  DeformPath path{};
  int64_t added = 0;
  const int n = mesh.GetVertexCount();
  for (int i = 0; i < n; ++i) {
    // Drawn before the zone test, so each vertex uses one random number whatever the zone.
    const float r = qv::sys::Rnd();
    int c = std::min<int>(strength + static_cast<int>(std::floor(r * 4.0f)), kMaxDentSteps);
    const qv::rm::Vec3 v = mesh.GetVertex(i);
    if (!InDentZone(zone, v.x, v.z)) continue;
    const Vector3 t = DentTarget(zone);
    BuildDeformPath(v.x, v.y, v.z, t.X, t.Y, t.Z, path);
    c = std::min(c, static_cast<int>(path[0].X));
    if (c > 0) {
      const Vector3& p = path[static_cast<size_t>(c)];
      mesh.SetVertex(i, p.X, p.Y, p.Z);
    }
    // Counts for each vertex in the zone, even one that did not move.
    added += points;
  }
  // Damage only grows within a race; it stops at the largest Long rather than wrapping.
  const int64_t total = static_cast<int64_t>(modDeclareVar::Damage) + added;
  modDeclareVar::Damage = static_cast<qv::Long>(std::clamp<int64_t>(total, std::numeric_limits<qv::Long>::min(),
                                                                   std::numeric_limits<qv::Long>::max()));
}

}  // namespace modDX6Windowed
