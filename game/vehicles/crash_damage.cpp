/*
 * Turns a crash of the player's vehicle into dents, damage points and lost engine power.
 * CrashDamage picks the speed by vehicle kind, grades it with CrashStrength and dents the body
 * through DeformMesh, which raises Damage before the power is cut by it.
 */
#include "game/vehicles/crash_damage.h"

#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/deform_mesh.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/scene.h"

namespace MoveCar {

using namespace modDeclareVar;

// The floor comes before the absolute value, so on side 0 a speed of 29 gives 0 but -1 gives 1.
Int CrashStrength(Int side, Single speed) {
  if (side < 0 || side > 3 || !std::isfinite(speed)) return 0;
  const Single per = side < 2 ? 30.0f : 50.0f;
  // In a wide type, so that no speed overflows before the cap.
  const double s = std::fabs(std::floor(static_cast<double>(speed / per)));
  return static_cast<Int>(std::min(s, static_cast<double>(modDX6Windowed::kMaxDentSteps)));
}

void CrashDamage(Int side) {
  if (!DamageEnd) return;
  const bool moto = Vehicles.at(static_cast<size_t>(NCar[0])).Kind != 0;
  const Single speed = moto ? (MotoCrashState ? MotoCrashState->Speed : 0.0f) : Car.Speed;
  const Int strength = CrashStrength(side, speed);
  if (strength == 0) return;
  if (const auto& body = MbRacer[0]) {
    modDX6Windowed::DeformMesh(*body, side, strength, false);
    if (strength > 1 && (side == 2 || side == 3)) {
      const Int front = side == 2 ? 4 : 5;
      modDX6Windowed::DeformMesh(*body, front, 1, false);
      modDX6Windowed::DeformMesh(*body, front, qv::CInt(static_cast<double>(strength) / 2), false);
    }
  }
  // The engine loses power with the damage; it never turns into a reverse drive.
  auto& v = Vehicles.at(static_cast<size_t>(NCar[0]));
  if (MaxDamage != 0) {
    const double cil = static_cast<double>(v.Cilinder);
    // Cilinder is already reduced by earlier crashes and Damage is the running total, so losses
    // compound: MaxDamage 100 and Damage 600 take a tenth.
    const double after = cil - cil / MaxDamage * Damage / 60;
    v.Cilinder = static_cast<Single>(std::max(after, 0.0));
  }
}

}  // namespace MoveCar
