#pragma once
// The network racers' replay: every tick each network racer is posed, sounded and animated from
// the last state its pilot sent (NetRacerState), the car replay for cars and the motorbike replay
// for motorbikes. Nothing is simulated here.
//
// A racer whose pilot has sent nothing this race (NetRacerHeard) stays out of the scene (its
// frame, wheels, rider and shadow), its engine is silent and it is not replayed; it appears with
// its pilot's first state. A racer whose pilot is heard no more (every close of the connection
// forgets who was heard) leaves the scene the same way until its pilot's next state. The vehicle
// fixed at race set-up (NCar) gives the meshes and the constants for the whole race: a received
// Vehicle is never taken here.
#include "platform/sys/numeric.h"

namespace qv::race {
class RacePlatform;
}

namespace qv::online {

using qv::Int;
using qv::Single;

// What the replay asks of the vehicle effects (the player's vehicles own them); the seam builder
// fills it. An empty member does nothing.
struct ReplayEffects {
  void (*SetBrakeLights)(Int state, Int racer, Int night) = nullptr;  // 2 lit, 3 unlit
  void (*SkidMarks)(Int racer, Int op) = nullptr;                     // 1 lay, 2 break
  void (*Smoke)(Int heading, Int racer, Int op) = nullptr;            // 1 emit, 2 fade
  void (*AnimateLeg)(Int racer, Int count, Int phase) = nullptr;
};

// The race platform of the run (its message box and the display it gives back on a failure) and
// the effects; the seam builder gives them before the first race.
void UseReplay(race::RacePlatform* platform, const ReplayEffects& effects);

// What one racer's replay keeps from tick to tick, for the tests to look at.
struct ReplayState {
  Single W = 0;         // the front wheels' accumulated turn, radians, positive to the right
  bool Shown = false;   // the racer is in the scene: its pilot has been heard this race
  bool Logged = false;  // a state that could not be replayed has been reported this race
};
const ReplayState& CarReplay(Int n);
const ReplayState& MotoReplay(Int n);

}  // namespace qv::online

// The start operations (reached through the vehicles' MoveOppCar::InitOppCar and
// MoveOppMoto::InitOppMoto hooks) and the ticks, for network racer n (1 to NetSlots). A start
// puts the racer at path point 2 plus (x, y, z), writes that pose into its pilot's element of
// Pilots, takes the racer out of the scene until its pilot is heard and resets its replay.
// The view argument of a tick has no effect.
namespace MoveOppCar {
void StartOppCar(qv::Int n, qv::Single x, qv::Single y, qv::Single z);
void MoveOppCar(qv::Int n, qv::Int view);
}  // namespace MoveOppCar
namespace MoveOppMoto {
void StartOppMoto(qv::Int n, qv::Single x, qv::Single y, qv::Single z);
void MoveOppMoto(qv::Int n, qv::Int view);
}  // namespace MoveOppMoto
