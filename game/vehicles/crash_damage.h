#pragma once
// What a crash costs the player's vehicle: dents in its body, damage points and engine power.
#include "game/vehicles/move_car.h"

namespace MoveCar {

// The driving state whose Speed a crash of the player's vehicle reads when the vehicle is a
// motorbike; its step names its own state here. Without one a motorbike crashes at speed 0.
inline const DriveState* MotoCrashState = nullptr;

// The dent strength of a crash on side 0 .. 3 at `speed`: |Int(speed / 30)| for the rear sides
// 0 and 1, |Int(speed / 50)| for the flanks 2 and 3, at most 400; 0 for anything else.
Int CrashStrength(Int side, Single speed);

}  // namespace MoveCar
