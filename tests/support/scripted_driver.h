#pragma once
// A closed-loop driver for the player's car, for tests and the test build of the program. Each
// tick it looks at the car's pose, speed and steering and at the track path, and sets only the
// key flags: it steers toward a point ahead on the path, brakes before bends, pulls away in the
// manual box's first gear and then leaves the gears to the automatic box, and presses F1 when
// the car is stuck. It never writes the pose, the driving state, the path indexes or
// the race's progress. On a motorbike it rides by its own rules (RideTick).
#include "platform/sys/numeric.h"

namespace qv::test {

class ScriptedDriver {
 public:
  // Call once a tick, before the driving step.
  void Tick();
  // Forgets the last race: the next Tick starts from the grid.
  void Reset() { near_ = -1, lastHeading_ = -1000, lastNear_ = -1, stuckTicks_ = progress_ = 0; }

  // The speed the driver aims at on straights.
  float cruise = 120;
  // The share of the tyres' grip limit the driver plans a bend's turn a tick with.
  float turnShare = 0.6f;
  // The same on a motorbike, whose tyres hold less of a bend at its higher speeds.
  float rideShare = 0.4f;

 private:
  int near_ = -1;  // the path point the driver thinks the car is at
  double lastHeading_ = -1000;
  // The path points passed in the current stretch of ticks, to tell a stuck car.
  int lastNear_ = -1, stuckTicks_ = 0, progress_ = 0;
  void FindNear();
  void RideTick();  // the motorbike's rider
};

}  // namespace qv::test
