#pragma once
// The player's motorbike: its driving state, its driving step, its start on the grid and its
// return to the track; and the riders of every motorbike racer with their leg animation.
//
// The step is the car's step run on the motorbike's own state (MoveCar::Stepping), with the
// motorbike's rules where the two differ: the rider's lean in place of the body roll, the
// wheelie on Ctrl in place of the turbo, the keyboard alone, two inner wall probes that do no
// damage, and the rider's legs.
#include "game/vehicles/move_car.h"

namespace MoveMoto {

using qv::Int;
using qv::Single;

struct MotoState : MoveCar::DriveState {
  Single Lean = 0;     // rider and bike lean in radians, positive to the left; sent as the roll
  Single Wheelie = 0;  // the front's lift in radians, 0 to 0.35
  Int HitBox = 1;      // half size of the collision box around a network racer
  Int KneeOut = 0;     // -8 to 8: knee-out steps on asphalt, negative for the left knee
  Int FeetOut = 0;     // 0 to 5: feet-out steps on asphalt while braking
  Int LegCount = 0;    // 0 to 24: the left leg's frame on asphalt
  Int LegCountL = 0;   // 0 to 24: the legs' frames on dirt
  Int LegCountR = 0;
  Int LegStateL = 0;   // 0 at rest, 1 lifting (frames 1 to 12), 2 held at 12, 3 putting down (13 to 24)
  Int LegStateR = 0;
};

// The motorbike's set, apart from the car's.
inline MotoState Moto;

// The driving step of the motorbike (ExtView 1 for the outside views 2 to 7, 0 for views 0 and 1).
void MoveMyMoto(const Int& ExtView);
// The motorbike's start at grid offsets: x and z from path point 3, y absolute. It poses no frame;
// the first step poses the camera and FrRacer(0) from the grid pose.
void InitMyMoto(Single x, Single y, Single z);
// Puts the motorbike back on the path at PathIndex (moved past the network racers' points),
// stopped and upright; its wheelie and the rider's legs stay as they were.
void ResetMotoOnTrack();

// Four legs and a torso under the frame of every racer 0 to NetSlots that rides a motorbike.
void MakeRiders();
// One frame of a leg movement of racer r: phase 0 lifts the left foot onto the peg (counts 1 to
// 12), 1 puts it down (13 to 24), 2 and 3 the same for the right foot; other phases do nothing.
void AnimateLeg(Int racer, Int count, Int phase);

// The rules of the shared pieces that are the motorbike's.
const MoveCar::StepRules& Rules();

// The motorbike's own pieces of the step, in its order. Tests run them one by one.
namespace Pieces {
void SendState();                 // 1: also the wheelie and the rider's pose; the roll is the lean
void PoseBody();                  // 2: the body frame from the last pose
void OffRoadGrip();               // 11: fixed factors, on asphalt only
void Steering(Int ExtView);       // 14: keys only, the lean
void EnginePitch();               // 15
void WallProbes();                // 23: two inner probes, no damage
void ClosingPose(Int ExtView);    // 26, with:
void Legs();                      //   the rider's legs
void BodyLeanAndWheelie();        //   FrRacer(0) lifted about a point 15 behind, leaned about 5 below
void LeanView(Int ExtView);       //   the cockpit camera leans about a point 3 below
void WheelieKey(Int ExtView);     //   Ctrl, and the cockpit camera's lift
}  // namespace Pieces

}  // namespace MoveMoto
