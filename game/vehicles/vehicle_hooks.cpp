/*
 * Keeps the one race platform pointer shared by vehicle code and forwards three calls to the
 * functions stored in Hooks. UseRacePlatform has to run before Platform, which throws while the
 * pointer is null.
 */
#include "game/vehicles/vehicle_hooks.h"

#include "platform/sys/error.h"

namespace qv::vehicles {

namespace {
race::RacePlatform* gPlatform = nullptr;
}

void UseRacePlatform(race::RacePlatform* platform) { gPlatform = platform; }

race::RacePlatform& Platform() {
  if (!gPlatform) throw qv::Error(qv::kErrInvalidCall, "The vehicles have no race platform");
  return *gPlatform;
}

}  // namespace qv::vehicles

namespace Connect {
void SendInfo() {
  // Calling an empty std::function throws std::bad_function_call, so each forwarder tests its hook
  // first.
  if (qv::vehicles::Hooks.SendInfo) qv::vehicles::Hooks.SendInfo();
}
}  // namespace Connect
namespace MoveOppCar {
void InitOppCar(qv::Int i, qv::Single x, qv::Single y, qv::Single z) {
  if (qv::vehicles::Hooks.InitOppCar) qv::vehicles::Hooks.InitOppCar(i, x, y, z);
}
}  // namespace MoveOppCar
namespace MoveOppMoto {
void InitOppMoto(qv::Int i, qv::Single x, qv::Single y, qv::Single z) {
  if (qv::vehicles::Hooks.InitOppMoto) qv::vehicles::Hooks.InitOppMoto(i, x, y, z);
}
}  // namespace MoveOppMoto
