#pragma once
// The vehicle effects the driving step calls: brake lights, skid marks, smoke, crash damage and
// the collisions with network racers.
#include "platform/sys/numeric.h"

namespace modRoutine {

// State 2 lights racer `racer`'s brake lights (&HFFFF0000), state 3 puts them out (&HFF800000);
// other states do nothing. The faces are the racer's kind-0 light faces of the race window.
// `night` is not read.
void SetBrakeLights(qv::Int state, qv::Int racer, qv::Int night = 0);
// Skid marks of a racer: op 0 make, 1 lay, 2 break, 3 park.
void SkidMarks(qv::Int racer, qv::Int op);
// Smoke (asphalt) or dust (earth) of a racer, its puffs facing the heading of racer `viewer`:
// op 0 make, 1 emit, 2 fade.
void Smoke(qv::Int viewer, qv::Int racer, qv::Int op);

}  // namespace modRoutine

namespace MoveCar {
// Dents the player's body on side 0 .. 3 when damage is on.
void CrashDamage(qv::Int side);
// The collision probes of the player's vehicle against the network racers: HitDist, slides, revs.
void CollideWithNetRacers();
}  // namespace MoveCar
