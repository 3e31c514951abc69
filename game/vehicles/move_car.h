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
  // 1 from a start on a grid slot behind the start point and out of its reach, until the
  // vehicle first passes the end of the path: that pass is the start, not a lap.
  Int BehindLine = 0;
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

// Where a vehicle kind's step differs in the pieces both kinds share; the defaults are the car's.
struct StepRules {
  bool Joystick = true;           // the joystick may steer, throttle and shift
  bool CoastClearsPedals = true;  // coasting clears KeyUp and KeyDown
  bool Turbo = true;              // Ctrl is the turbo
  Single HitBox = 7;              // half size of the box around a network racer
  Single Shove = 500;             // what a hit from behind adds to the revs at standstill
  bool CrashSoundInAir = false;   // a hit's crash sound also plays in the air
  void (*Reset)() = nullptr;      // the return to the track when the vehicle leaves it (the car's)
  const char* Name = "car";
};
// The state and the rules the pieces below work on: the car's, unless a Stepping names others
// for its lifetime.
class Stepping {
 public:
  Stepping(DriveState& state, const StepRules& rules);
  ~Stepping();
  Stepping(const Stepping&) = delete;
  Stepping& operator=(const Stepping&) = delete;

 private:
  DriveState* state_;
  const StepRules* rules_;
};
DriveState& Stepped();
const StepRules& SteppedRules();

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

// Pieces of the start and the return that both kinds share, on the stepped state: the start's
// state at grid offsets (no frame posed), and the return to the path point (Roll untouched).
void StartOnGrid(Single x, Single y, Single z);
void ReturnToTrack();

// Shared helpers of the steps, on the stepped state.
void PoseFrame(qv::rm::Frame& f);  // the stored pose of racer 0, up (0, 1, 0)
void TurnLeft();                   // turns the body by Steer (held to MaxSteer), on the ground
void TurnRight();                  // turns the body by |Steer|, on the ground
void WallHit(bool left, bool damage);
// A frequency handed to a buffer only when the sound layer would take it.
void SetFrequency(Int buffer, double hz);
void ZeroMotion();
bool MotionFinite();
bool PoseFinite();
void NoteNonFinite();
// The guard around a step: a motion that is not a number is zeroed before the step; a pose or
// motion that is not one after it puts the vehicle back where the step found it (and false).
using KeptPose = std::array<Single, 6>;
KeptPose BeginGuard();
bool EndGuard(const KeptPose& kept, Single shadowBelow);

// The body's pitch above the horizontal in the game's degrees: the arcsine of the front
// direction's world Y, times 180 / 3.149. Positive nose up.
Single SlopeOf(const qv::rm::Frame& body);

// The frequency a sound buffer is given for `hz` computed in double: rounded half to even, and
// nothing (0) when it is not finite or lies outside 100 .. 100000, which the sound layer would
// ignore.
Long BufferFrequency(double hz);

// The pieces of the step, in its order, on the stepped state and the shared state. Tests run them
// one by one.
namespace Pieces {
void SendState();                    // 1
void FillPilotState();               //   Pilots(0) from the state, without sending it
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
void ClosingPose(Int ExtView);       // 26, made of:
void ReadPoseBack();                 //   the body's pose into PosX(0) .. DirZ(0)
void PoseRacer(Single roll);         //   FrRacer(0) at that pose, turned about Z by roll
void PedalPitch();                   //   pitch under throttle and brake
void Shadow(Single below);           //   the shadow plane at PosY(0) - below, by day without fog
void SmokeAndDust(bool netDustAlways);  // the player's and the network racers' smoke or dust
void SpinWheels();
void FrontPivots();
void SmoothCamera(Single fast, Single slow, Single threshold);  // the outside views' lag
// The joystick's last reading as the step uses it: x and y minus the centre 32, buttons.
struct StickReading {
  Long X = 0, Y = 0, Buttons = 0;
};
inline StickReading Stick;
}  // namespace Pieces

// Values the step found not finite this race (counted; reported once a race).
inline int NonFiniteTicks = 0;

}  // namespace MoveCar
