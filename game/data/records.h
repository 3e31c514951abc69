#pragma once
// The game's shared records. Those with a file or wire form keep exactly the member order and
// types of that form; the readers and writers beside them do the (packed) byte layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/numeric.h"

namespace qv::game {

using qv::Int;
using qv::Long;
using qv::Single;

struct Vector3 {
  Single X = 0, Y = 0, Z = 0;
};

struct Rect {
  Long Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Police options and this race's block count; stored as seven Int in the settings file.
struct PoliceSet {
  Int Active = 0;
  Int Power = 0;
  Int Qta = 0;
  Int TypePolice = 0;
  Int Blocks = 0;
  Int MaxBlocks = 3;
  Int Helicopter = 0;
};

struct LapTime {
  Int H = 0;
  Single M = 0;
  Single S = 0;
  Single Ms = 0;
};

struct RaceResult {
  Int NLap = 0;
  std::array<LapTime, 101> Laps{};
  LapTime Total{};
  Single TopSpeed = 0;
  Single AvgSpeed = 0;
  Int Position = 0;
  Long Distance = 0;
};

// One trackside camera of the spectator view, in the game's memory order; the camera file stores
// the fields in another order (game/race/camera_file.h).
struct TrackCamera {
  Int PathPoint = 0;
  Single OffX = 0, OffY = 0, OffZ = 0;
  Int CamCount = 0;
  Single AngleA = 0, AngleB = 0;
  Long CamType = 0;
  Int SwitchDist = 0;
  bool operator==(const TrackCamera&) const = default;
};

struct CheckPoint {
  Int Pos = 0;
  Single Bonus = 0;
};

struct TimeTrialSet {
  Int BaseH = 0;
  Single BaseM = 0;
  Single BaseS = 50;
  Int LeftH = 0;
  Single LeftM = 0;
  Single LeftS = 50;
  Int ShowCheck = 0;
  Int TimedOut = 0;
  Int NCheck = 0;
  Int CurCheck = 0;
  std::array<CheckPoint, 41> Checks{};
};

// The player's grip members at race start, restored when the vehicle is back on the road.
struct GripValues {
  Single SlideMax = 0;
  Int SlideMinStep = 0;
  Single GripLimit = 0;
  Single SlideDecay = 0;
  Single Brake = 0;
};

// One racer's live state. Its first 162 bytes, exactly as they lie here, are the payload of the
// network vehicle-state message, so the layout is pinned by the static_asserts below.
struct PilotState {
  Int KeyLeft = 0;
  Int KeyRight = 0;
  Int KeyUp = 0;
  Int KeyDown = 0;
  Int KeyA = 0;
  Int KeyZ = 0;
  Int KeyCtrl = 0;
  Int KeySpace = 0;
  uint8_t Reserved16[4] = {};
  Single Step = 0;
  Single Speed = 0;
  Single RpmRatio = 0;
  uint8_t Reserved32[4] = {};
  Single Steer = 0;
  Single SlideL = 0;
  Single SlideR = 0;
  Single Roll = 0;
  Single Rpm = 0;
  uint8_t Reserved56[40] = {};
  Single GripSpeed = 0;
  Single PosX = 0;
  Single PosY = 0;
  Single PosZ = 0;
  Single DirX = 0;
  Single DirY = 0;
  Single DirZ = 0;
  Int Vehicle = 0;
  uint8_t Padding126[2] = {};
  Long Covered = 0;
  Long LapBase = 0;
  Int Gear = 0;
  Int InAir = 0;
  uint8_t Reserved140[4] = {};
  Single Wheelie = 0;
  Int KneeOut = 0;
  Int FeetOut = 0;
  Int LegCount = 0;
  Int LegCountL = 0;
  Int LegCountR = 0;
  Int LegStateL = 0;
  Int LegStateR = 0;
  uint8_t Padding162[2] = {};
};

constexpr size_t kPilotStateWireBytes = 162;
static_assert(sizeof(PilotState) == 164);
static_assert(offsetof(PilotState, Step) == 20);
static_assert(offsetof(PilotState, GripSpeed) == 96);
static_assert(offsetof(PilotState, Vehicle) == 124);
static_assert(offsetof(PilotState, Covered) == 128);
static_assert(offsetof(PilotState, Wheelie) == 144);
static_assert(offsetof(PilotState, LegStateR) == 160);

}  // namespace qv::game
