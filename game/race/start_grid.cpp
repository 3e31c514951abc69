/*
 * Sets each slot's X and Z before asking GridHeight for its Y, because GridHeight reads them back
 * from GridSlot when it searches the loaded path for a point at a fitting distance.
 */
#include "game/race/start_grid.h"

#include <cmath>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/race/track_path.h"

namespace modRoutine {

void SetGridPositions() {
  using namespace modDeclareVar;
  for (qv::Int n = 1; n <= 12; ++n) {
    GridSlot[n].X = static_cast<qv::Single>(-330 + 30 * (n - 1));
    GridSlot[n].Z = n % 2 == 1 ? -20.0f : 20.0f;
    GridSlot[n].Y = GridHeight(n);
  }
}

qv::Single GridHeight(qv::Int n) {
  using namespace modDeclareVar;
  if (n < 1 || n > 12) throw qv::Error(qv::kErrSubscript, "Subscript out of range: grid slot " + std::to_string(n));
  const qv::Single pathN = TrackPath[0][0];
  const int count = qv::game::RoadPointCount(pathN);
  const qv::game::Vector3& slot = GridSlot[n];
  int i = 2;
  for (int probe = 0; probe < count; ++probe) {
    ++i;
    // The index returns to 2 before it can reach N: with N = 5 the five probes visit 3, 4, 2, 3
    // and 4.
    if (static_cast<qv::Single>(i) >= pathN || i > kTrackPathPoints) i = 2;
    const double dx = TrackPath[0][i] - slot.X;
    const double dz = TrackPath[2][i] - slot.Z;
    const double d = std::sqrt(dx * dx + dz * dz);
    if (d > 60 && d < 160) return TrackPath[1][i] + 0.5f;
  }
  return 0;
}

}  // namespace modRoutine
