#include "game/vehicles/move_moto.h"

#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/race/race_platform.h"
#include "game/vehicles/vehicle_hooks.h"

namespace MoveMoto {

using namespace modDeclareVar;

namespace {
qv::race::Pose StoredPose() {
  qv::race::Pose p;
  p.Pos = {PosX[0], PosY[0], PosZ[0]};
  p.Front = {DirX[0], DirY[0], DirZ[0]};
  return p;
}
}  // namespace

void InitMyMoto(qv::Single x, qv::Single y, qv::Single z) {
  PathIndex = 3;
  WrongWay = 0;
  DirX[0] = TrackPath[3][3];
  DirY[0] = TrackPath[4][3];
  DirZ[0] = TrackPath[5][3];
  PosX[0] = TrackPath[0][3] + x;
  PosY[0] = y;
  PosZ[0] = TrackPath[2][3] + z;
  auto& p = qv::vehicles::Platform();
  p.SetCameraPose(StoredPose());
  p.SetRacerPose(0, StoredPose());
}

void MoveMyMoto(const qv::Int& /*ExtView*/) {
  auto& p = qv::vehicles::Platform();
  p.SetCameraPose(StoredPose());
  p.SetRacerPose(0, StoredPose());
  p.PlaceBackground(600.0f - static_cast<qv::Single>(FarView) / 2.0f);
  if (NightRace == 0 && FogOn == 0) p.SetShadowPlane(PosY[0] - 5.2f);
}

void ResetMotoOnTrack() {
  const int n = static_cast<int>(std::clamp<double>(std::nearbyint(TrackPath[0][0]), 0, kTrackPathPoints));
  if (n < 3) return;
  PathIndex = static_cast<qv::Int>(std::clamp<int>(PathIndex, 2, n));
  int moved = 0;
  for (qv::Int i = 1; i <= NetSlots && i < static_cast<qv::Int>(NetRacerHeard.size()); ++i) {
    const size_t r = static_cast<size_t>(i);
    if (!NetRacerHeard[r]) continue;
    for (;;) {
      const size_t k = static_cast<size_t>(PathIndex);
      const float dx = PosX[r] - TrackPath[0][k], dz = PosZ[r] - TrackPath[2][k];
      if (moved >= n || !(std::sqrt(dx * dx + dz * dz) < 40)) break;
      PathIndex = static_cast<qv::Int>(PathIndex + 1 > n ? 2 : PathIndex + 1);
      ++moved;
    }
  }
  const size_t k = static_cast<size_t>(PathIndex);
  DirX[0] = TrackPath[3][k];
  DirY[0] = TrackPath[4][k];
  DirZ[0] = TrackPath[5][k];
  PosX[0] = TrackPath[0][k];
  PosY[0] = TrackPath[1][k] + 0.5f;
  PosZ[0] = TrackPath[2][k];
  KeyLeft = KeyRight = KeyUp = KeyDown = KeySpace = KeyCtrl = 0;
}

}  // namespace MoveMoto
