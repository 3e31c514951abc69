#pragma once
// The spectator camera: a television director over the racers. Each tick of a camera-mode race
// the camera step stands at one of the track's cameras (CamTable), turns to the followed racer
// or looks its fixed way, names camera, distance and racer on the race window's panel, and
// hands over to the next camera once the racer is farther than the camera's switch distance.
//
// The racers followed are the network racers 1 .. NetSlots; with none, the computer-driven
// racers 1 .. min(LastOpp + 1, 10), whose frames come from the race's racer lookup. With no
// racer at all the cameras take turns, 160 ticks each. A track without cameras is watched from
// behind the followed racer.
//
// The camera keeps its own pose from one step to the next: whatever else moves the camera frame
// between two steps (the player's reset after a police block) does not carry into the view.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/race/race_platform.h"
#include "platform/sys/numeric.h"

namespace qv::draw {
class Canvas;
}
namespace qv::rm {
class Frame;
}

namespace MoveCamera {

using qv::Int;
using qv::Long;
using qv::Single;
using FramePtr = std::shared_ptr<qv::rm::Frame>;

// Ticks each camera is shown for while there is no racer to follow (5 s at 32 ticks a second).
constexpr Long kCycleTicks = 160;

// The camera step's own state. Nothing resets it between races: the followed racer, the camera
// and the height carry from one camera-mode race to the next of the same run.
struct TvCameraState {
  bool Initialised = false;
  Int Current = 1;    // camera index into CamTable, 1 .. CamCount
  Int Followed = 1;   // racer index
  Single Height = 0;  // added to every camera's height (Page Up / Page Down)
  Single Distance = 0;
  qv::game::Vector3 Position{};  // the chosen camera's place of the last step
  std::array<Single, 5> DemoPos{};  // demo path positions of racers 1 .. 4
  Long Shown = 0;  // ticks on the current camera with no racer to follow
};
const TvCameraState& State();
// The state as the program starts with it.
void ForgetTvCamera();

// The race platform the camera is placed through and the frames of the computer-driven racers
// (racer r, 1 .. 10; empty when it has none). The seam builder gives both before each race.
void UseRace(qv::race::RacePlatform* platform, std::function<FramePtr(Int racer)> racerFrame);

// One camera step, in the place of the player's driving step.
void MoveTvCamera();
// Camera type 0: stands at (x, y, z) and turns level toward racer r.
void AimCameraAtPilot(Int r, Single x, Single y, Single z);
// Camera type 1: looks along the angles (A alone: a level direction; A and B: a raised one; A
// zero: the direction stays) from (x, y, z).
void PlaceFixedCamera(Single x, Single y, Single z, Single A, Single B);
// Stands at racer r's place moved by (dx, dy, dz) in the camera's own axes, looking the racer's
// way (ahead) or back at it.
void ChaseCamera(Int r, Single dx, Single dy, Single dz, bool ahead);
// Moves demo racer n (1 .. 4) two points on along the path into Pilots(n), wrapping at the ends.
void AdvanceDemoVehicle(Int n);
// Plots every fourth path point from point 2 in light grey at the path's x and z shifted by the
// race's HudLeft and HudTop.
void DrawTrackMap(qv::draw::Canvas& dc);

// The panel's four texts for a camera, a distance (grouped, with the locale's separators) and a
// racer.
std::vector<qv::race::PanelText> CameraPanelTexts(Int camera, Single distance, Int racer);

// The racers the camera may follow in this race: NetSlots, or min(LastOpp + 1, 10) off line.
Int FollowableRacers();

}  // namespace MoveCamera
