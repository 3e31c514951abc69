#pragma once
// The player's car: its driving state, the driving step run once a tick, the start on the grid
// and the return to the track.
//
// During the step frCamera is the car's body frame: the step poses it from the stored pose of
// racer 0, moves, turns and probes it, and reads the result back into PosX(0) .. DirZ(0) and
// onto FrRacer(0). Every piece below sees the turns and moves of the pieces before it.
#include <array>

#include "platform/sys/numeric.h"

namespace qv::rm {
class Frame;
}

namespace MoveCar {

using qv::Int;
using qv::Long;
using qv::Single;

// One vehicle kind's driving state; it lives from race to race, and what a start does not set
// keeps its last value.
struct DriveState {
  Single Rpm = 0;
  Single RpmRatio = 0;
  Single Speed = 0;
  Single Step = 0;
  Int Gear = 1;
  std::array<Single, 8> Ratio{};
  Single UpShiftRpm = 0;
  Single DownShiftRpm = 0;
  Int ShiftUpLatch = 0;
  Int ShiftDownLatch = 0;
  Single GripSpeed = 0;
  Single Steer = 0;
  Single SlideL = 0;
  Single SlideR = 0;
  Single Roll = 0;
  Int InAir = 0;
  Int GroundAhead = 0;
  Int HitDist = 0;
  Int PathIndex = 3;
  Int LastPathIndex = 3;
  Int PathCheckIndex = 3;
  std::array<Single, 5> ProbeLane{-12, -3, 0, 3, 12};
  Int ProbeRow = 0;
  Int GroundReach = 30;
  Int WallReach = 24;
  Int WallRise = 50;
  Int RollDrop = 46;
  Single WheelSteer = 0;
  Single CamDirX = 0, CamDirY = 0, CamDirZ = 1;
  Single Slope = 0;
};

// The car's set.
inline DriveState Car;

// The driving step of the car (ExtView 1 for the outside views 2 to 7, 0 for views 0 and 1).
void MoveMyCar(const Int& ExtView);

// The start: the grid slots, the player's slot and vehicle, then the network racers beside it.
void PlaceRacersOnGrid();
// The car's start at grid offsets: x and z from path point 3, y absolute.
void InitMyCar(Single x, Single y, Single z);
// Puts the car back on the path at PathIndex (moved past the network racers' points), stopped.
void ResetCarOnTrack();
// The return to the track for callers outside the step: the motorbike's for a vehicle above 49,
// else the car's.
void ResetPlayerOnTrack();

// The player's grid slot of the last start: 12 off line, NumPilot on line.
inline Int GridSlotOfPlayer = 12;

// The body's pitch above the horizontal in the game's degrees: the arcsine of the front
// direction's world Y, times 180 / 3.149. Positive nose up.
Single SlopeOf(const qv::rm::Frame& body);

// The frequency a sound buffer is given for `hz` computed in double: rounded half to even, and
// nothing (0) when it is not finite or lies outside 100 .. 100000, which the sound layer would
// ignore.
Long BufferFrequency(double hz);

// The pieces of the step, in its order, on Car and the shared state. Tests run them one by one.
namespace Pieces {
void SendState();                    // 1
void PoseBody(Int ExtView);          // 2, 3
void CheckPoint();                   // 4
void FollowPath();                   // 5
bool WrongWayEnd();                  // 6: true ends the step
void WrongWayFlag();                 // 7
void LapCrossing();                  // 8
void OffTrack();                     // 10
void OffRoadGrip();                  // 11
void SlideStart();                   // 12
void SlideMotion();                  // 13
void Steering();                     // 14 (reads the joystick in joystick mode)
void EnginePitch();                  // 15
void Pedals();                       // 16
void DriveTrain();                   // 17: fall, or handbrake, gearbox, turbo, speed, wheelspin
void Gearbox();                      //     the gearbox alone
void Turbo();                        //     the turbo alone
void SpeedFromRevs();                //     RpmRatio, Speed and wheelspin
void Hud();                          // 18
void MoveForward();                  // 19
void PlaceBackground();              // 20
void EngineLoad();                   // 21
void GroundProbes();                 // 22
void WallProbes();                   // 23
void Bounce();                       //     a nose-first wall hit
void Standstill();                   // 24
void ClosingPose(Int ExtView);       // 26
// The joystick's last reading as the step uses it: x and y minus the centre 32, buttons.
struct StickReading {
  Long X = 0, Y = 0, Buttons = 0;
};
inline StickReading Stick;
}  // namespace Pieces

// Values the step found not finite this race (counted; reported once a race).
inline int NonFiniteTicks = 0;

}  // namespace MoveCar
