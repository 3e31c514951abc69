#pragma once
// Crash dents of a vehicle's body mesh, shared by the player's vehicle and the computer-driven
// vehicles: the vertices of one zone are pulled part of the way toward a fixed point of that
// zone, in steps of 1/20 of a unit.
#include <array>

#include "game/data/records.h"
#include "platform/sys/numeric.h"

namespace qv::rm {
class MeshBuilder;
}

namespace modDX6Windowed {

using qv::Int;
using qv::Single;
using qv::game::Vector3;

// Element 0's X holds the count of usable steps; elements 1 to 400 the points.
using DeformPath = std::array<Vector3, 401>;
constexpr Int kDeformZones = 6;
constexpr Int kMaxDentSteps = 400;

// Fills `path` with the points of 1/20-unit steps from (x, y, z) toward (tx, ty, tz): one point
// per two steps' worth of the distance, plus one, at most 400. The last stored point is never
// used, so a dent moves a vertex at most about half way. A start on its target has no usable step.
void BuildDeformPath(Single x, Single y, Single z, Single tx, Single ty, Single tz, DeformPath& path);

// Whether a vertex at (x, z) of the body mesh (nose toward +z, +x to the right) lies in dent zone
// 0 to 5 (rear corners, flanks, front corners), and that zone's target point.
bool InDentZone(Int zone, Single x, Single z);
Vector3 DentTarget(Int zone);

// Dents `zone` of `mesh`: one random draw per vertex of the mesh, in the zone or not; each vertex
// of the zone moves strength + Int(Rnd x 4) steps (at most 400, at most its path) toward the
// target. Each vertex of the zone adds `strength` to Damage unless `noDamage` is set.
void DeformMesh(qv::rm::MeshBuilder& mesh, Int zone, Int strength, bool noDamage);

}  // namespace modDX6Windowed
