#pragma once
// The police of the opponent set: the cars' chase with its sirens and blocks, and the
// helicopter's flight (MoveCopter, declared with the slot table). A police slot s plays its siren
// or rotor sound on the start window's siren player s - 3.
#include "platform/sys/numeric.h"

namespace modOppTraffic {

// The police car's part of the path-following step for slot i with the player's point p: the
// lap reset, the block, the chase start and the siren's volume.
void MovePolice(qv::Int i, qv::Single p);
// The siren of a police car on model m (24 or 25), loaded silent and stopped.
void LoadSiren(qv::Int slot, qv::Int m);
// The helicopter's rotor sound, playing silent from the build on.
void StartRotorSound(qv::Int slot);
// The volume of a siren or rotor at path position pos with the player at point p: 0 when it is
// 40 points ahead of him, falling to -9640 at 2000 points or more from there.
qv::Long SirenVolume(qv::Single p, qv::Single pos);
// The player's return to the track after a catch; in camera mode there is no vehicle to return.
void ResetCaughtPlayer();

}  // namespace modOppTraffic
