/*
 * Maps brake state 2 to the lit colour and 3 to the unlit one, then passes it with the racer
 * number to the race platform's ChangeColFace.
 */
#include "game/vehicles/vehicle_effects.h"

#include <cstdint>

#include "game/race/race_platform.h"
#include "game/vehicles/vehicle_hooks.h"

namespace modRoutine {

constexpr uint32_t kBrakeLit = 0xFFFF0000u;
constexpr uint32_t kBrakeUnlit = 0xFF800000u;

void SetBrakeLights(qv::Int state, qv::Int racer, qv::Int /*night*/) {
  if (state != 2 && state != 3) return;
  const uint32_t colour = state == 2 ? kBrakeLit : kBrakeUnlit;
  qv::vehicles::Platform().ChangeColFace(static_cast<qv::Long>(colour), racer, 0);
}

}  // namespace modRoutine
