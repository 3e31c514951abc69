#pragma once
// The wheels of the player's vehicle and of the network racers, and the two unseen renders that
// warm the scene up before the racers are placed on the grid.
namespace modRoutine {

// For racers 0 to NetSlots: steering pivots and wheel frames under FrRacer(r) at the vehicle's
// WheelPos, showing the vehicle's wheel meshes (scaled 30 for a car, 35 for a motorbike).
void MakeWheels();
// Renders the scene from high above, then from the start, without clearing or flipping.
void WarmUpRender();

}  // namespace modRoutine
