#pragma once
// The computer-driven vehicles: one table of 20 slots held as parallel arrays. Set 0 is slots 0
// to LastOpp (opponents, then police cars, the helicopter last), set 1 slots 10 to LastTraffic
// (traffic). Each set is started, built and moved on its own.
//
// A set-0 slot i is racer entry i + 1 + NetSlots of the race-wide arrays (RaceProgress, PosX ..
// PosZ), so that on line the network racers keep entries 1 to NetSlots; a slot whose entry
// would lie beyond 10 has none, and moves, shows and crashes all the same.
#include <array>
#include <memory>
#include <string>

#include "platform/sys/numeric.h"

namespace qv::rm {
class Frame;
class MeshBuilder;
}  // namespace qv::rm

namespace modOppTraffic {

using qv::Int;
using qv::Long;
using qv::Single;
using FramePtr = std::shared_ptr<qv::rm::Frame>;
using MeshPtr = std::shared_ptr<qv::rm::MeshBuilder>;

constexpr int kSlots = 20;
constexpr Int kFirstTraffic = 10;

// A slot's role; truth values True -1, False 0.
struct OppTrafFlag {
  Int IsPolice = 0;
  Int Chasing = 0;
  Int IsCopter = 0;
};

// The helicopter's and the police's private record.
struct OppTrafVarsSet {
  Single CopterAngle = 0;
  Int CopterState = 0;
  Int CopterCount = 0;
  Long CopterLapSeen = 0;
  Long TrafficLapSeen = 0;
};

// The slot table. A frame or mesh that is empty was never built (or its build failed).
inline std::array<FramePtr, kSlots> FrOppTraf;
inline std::array<MeshPtr, kSlots> MbOppTraf;
inline std::array<Single, kSlots> OppTrafPos{};
inline std::array<Single, kSlots> OppTrafSpeed{};
inline std::array<Single, kSlots> OppTrafAccel{};
inline std::array<Single, kSlots> OppTrafMax{};
inline std::array<Single, kSlots> OppTrafLane{};
inline std::array<Int, kSlots> OppTrafLock{};
inline std::array<Long, kSlots> OppTrafFrontHits{};
inline std::array<Long, kSlots> OppTrafRearHits{};
inline std::array<Long, kSlots> OppTrafBack{};
inline std::array<OppTrafFlag, kSlots> OppTrafFlags{};
inline Single SirenFactor = 0;
inline OppTrafVarsSet OppTrafVars{};

// The traffic's speed gained per tick on a straight (half of it lost in a bend).
constexpr Single kTrafficAccel = 0.02f;

// Race start of each set: roles, start positions, lanes, powers. Both seed the generator first.
void InitOpponents();
void InitTraffic();
// Builds every slot of set 0 or 1: frames, bodies, marker, wheels, paint, riders, start places.
// Reports its own failures (one critical box) and returns; the set then moves unseen.
void MakeCar(Int set);
void MakeCopter(Int slot);
// A part mesh (wheel) of the slot's vehicle folder, scaled by 30 and merged at (x, y, z).
void AddMeshPart(Int slot, Single x, Single y, Single z, const std::string& file);
// A part mesh in a new child frame of the slot's frame at (x, y, z).
void AddFramePart(Int slot, Single x, Single y, Single z, FramePtr& frame, const std::string& file);
void MakeOppRiders(Int set);
// One tick of set 0 (0) or set 1 (any other value). A failure is reported as
// "Mortaccitua: <slot> - <description>" after the display is given back, and then thrown as
// qv::race::ReportedFailure.
void MoveTraffic(Int set);
// Bounces, sounds and dents slot `slot` when it has run into the player; `pos` is the player's
// path point or another slot's position.
void CheckCrash(Int slot, Single pos);
// The helicopter's step; -1 resets its state and the lap bases the police have seen.
void MoveCopter(Int slot);

// The racer entry of a set-0 slot, or -1 when it has none.
Int RacerEntry(Int slot);
// The frame of the set-0 slot on racer entry e, empty when there is none.
FramePtr RacerFrame(Int e);

}  // namespace modOppTraffic
