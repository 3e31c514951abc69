#pragma once
// What the driving step and the start ask of the online parts of the game, and the race
// platform through which vehicle code reaches the media players and the current race window.
// Each hook does nothing until the part that owns it fills it.
#include <functional>

#include "platform/sys/numeric.h"

namespace qv::race {
class RacePlatform;
}

namespace qv::vehicles {

using qv::Int;
using qv::Single;

struct NetHooks {
  // Sends Pilots(0) to the race server when the connection is up.
  std::function<void()> SendInfo;
  // Starts network racer i at grid offsets (x and z from path point 3, y absolute).
  std::function<void(Int i, Single x, Single y, Single z)> InitOppCar;
  std::function<void(Int i, Single x, Single y, Single z)> InitOppMoto;
};
inline NetHooks Hooks;

// The race platform of the run; the seam builder gives it before the first race.
void UseRacePlatform(race::RacePlatform* platform);
// Throws qv::Error when none was given.
race::RacePlatform& Platform();

}  // namespace qv::vehicles

namespace Connect {
void SendInfo();
}
namespace MoveOppCar {
void InitOppCar(qv::Int i, qv::Single x, qv::Single y, qv::Single z);
}
namespace MoveOppMoto {
void InitOppMoto(qv::Int i, qv::Single x, qv::Single y, qv::Single z);
}
