#pragma once
// The probes of the driving step: a pick of the main viewport at one pixel, answering whether
// the nearest surface there lies within a horizontal distance of the camera.
#include <cstdint>
#include <optional>

#include "game/data/records.h"

namespace modRoutine {

using qv::Int;
using qv::Long;
using qv::Single;
using qv::game::Vector3;

// The nearest hit of a pick, in the terms the probe's results are made of.
struct PickFacts {
  Vector3 EdgeFrom;  // the hit face's second vertex, in the mesh's own coordinates
  Vector3 EdgeTo;    // its third vertex
  Vector3 World;     // the hit point in world coordinates
};

// Picks dxViewport at pixel (x, y) and sets PickDist, PickEdge and, on a hit, PathReach.
// True (-1) when the hit lies within limit horizontally (exactly at the limit counts), else 0.
// The fourth argument is not read.
Int PickWithin(Long x, Long y, Single limit, Int probe);

// The application data that marks a frame as a vehicle's (a racer's or a computer-driven
// vehicle's): its body and everything carried below it.
inline constexpr uint32_t kVehicleFrame = 1;
// PickWithin for the ground probes: a vehicle is not ground, so the pick looks through every
// frame marked kVehicleFrame to the nearest surface behind it.
Int PickGroundWithin(Long x, Long y, Single limit, Int probe);

// The rules of PickWithin over a pick's nearest hit (none for a miss) and the camera's position.
Int ApplyPick(const std::optional<PickFacts>& nearest, const Vector3& camera, Single limit);
// The horizontal length of an edge rounded half to even; an edge too long for an Int (or not a
// number) gives the largest Int, so the probe never fails on a degenerate mesh.
Int PickEdgeOf(const Vector3& from, const Vector3& to);

}  // namespace modRoutine
