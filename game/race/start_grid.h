#pragma once
// The start grid: twelve slots of sideways offsets from the start point and a height each.
#include "platform/sys/numeric.h"

namespace modRoutine {

// Fills GridSlot(1) .. GridSlot(12) in slot order: X = -330 + 30 (n - 1), Z = -20 for odd n and
// +20 for even n, then Y = GridHeight(n). Reads TrackPath, so the path is loaded first.
void SetGridPositions();

// The height for slot n (1 .. 12): probing the path points 3, 4, ... below N, then 2, 3, ...,
// CInt(N) probes in all, the first point whose horizontal distance to the slot's (X, Z) taken as
// world coordinates lies strictly between 60 and 160 gives its height + 0.5; none gives 0.
// Throws qv::Error for a slot outside 1 .. 12.
qv::Single GridHeight(qv::Int n);

}  // namespace modRoutine
