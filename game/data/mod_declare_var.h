#pragma once
// The game's shared state: module-level variables and fixed arrays that every window and module
// reads and writes directly. Arrays keep their bounds for the whole run; "erase" sets every
// element back to zero, empty text or no object.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/data/records.h"
#include "game/data/track_list.h"
#include "game/data/vehicle_setup.h"

// The platform objects the race holds; each layer defines its own.
namespace qv::rm {
class RM;
class Device;
class Viewport;
class Frame;
class MeshBuilder;
class Shadow;
}  // namespace qv::rm
namespace qv::draw {
class DirectDraw;
class Surface;
}  // namespace qv::draw
namespace qv::snd {
class DirectSound;
class SoundBuffer;
class Listener;
class Sound3DBuffer;
}  // namespace qv::snd

namespace modDeclareVar {

using namespace qv::game;
using qv::Int;
using qv::Long;
using qv::Single;
template <typename T>
using Ref = std::shared_ptr<T>;
using FramePtr = Ref<qv::rm::Frame>;

// Paths and data tables.
inline std::string AppPath;                       // the game folder, with a trailing "\"
inline std::array<std::string, 3> VehicleDir;    // (0) "Car\", (1) "Moto\" under AppPath; (2) never set
inline Int ExtractRes = 0;
inline std::array<VehicleRec, 101> Vehicles{};   // 0..49 cars, 50..99 motorbikes, 100 never filled
inline std::array<Int, 9> SetUpCarExtra{};
inline Int MaxCar = 0;
inline Int MaxMoto = 0;
inline Int MaxRace = 0;
inline std::vector<RaceTrack> Races;             // 0..MaxRace

// Race options.
inline Int CurRace = 0;
inline Int NLap = 1;
inline Int NLapCircuit = 1;
inline Int RoadEarth = 0;
inline Int NightRace = 0;
inline Int DayTime = 1;
inline Int FogOn = 0;
inline Int FogDepth = 1;
inline Int SkyMode = 2;
inline Int VideoMode = 2;
inline Int UseVideoMem = -1;
inline Int MirrorMode = 0;
inline Int QualityMode = 0;
inline Int DetailMode = 2;
inline Int DistView = 3000;
inline Int FarView = 300;
inline Int Shades = 256;
inline Int CullingOn = 0;
inline std::array<Int, 2> GearType{};
inline Int KeyJoy = 0;
inline std::array<Int, 11> ShowStrum{};
inline Int MusicOn = -1;
inline Int Sound3DOn = -1;
inline Int OnlyMusic = 0;
inline Int TypeRace = 0;
inline Int LastOpp = 3;
inline Int LastTraffic = 9;
inline Int PowerOpp = 3;
inline PoliceSet Police{};
inline Long MaxDamage = 1;
inline Int DamageEnd = 0;
inline Int RaceOption = 0;
inline Int CameraMode = 0;
inline Int SpareSetting = 2;

// Player, money and vehicles of the racers.
inline std::array<Int, 10> NCar{};
inline std::array<Long, 50> ColorCar{};
inline Single Money = 1000;
inline Long Damage = 0;
inline TimeTrialSet TimeTrial{};

// Online.
inline Int OnLine = 0;
inline Int NetSlots = 0;
inline Int FirstNetRacer = 1;
inline std::string NickName;
inline Int NumPilot = 0;
inline std::string WebBase;
inline std::array<PilotState, 12> Pilots{};
// NetRacerHeard(k), k 1 to 11: racer k's pilot has sent a state this race (the race set-up clears it).
inline std::array<bool, 12> NetRacerHeard{};
// The race-server client is active (a valid "cn=" and "ac=on" received, not closed since): only
// then does a race get network racers.
inline bool NetClientActive = false;
// NetRacerPilotNo(k), k 1 and 2: the pilot number whose states network racer k replays, fixed at
// race set-up (game/data/net_racers.h).
inline std::array<Int, 3> NetRacerPilotNo{0, 1, 2};

// Racer arrays: racer 0 is the player's vehicle, racers 1 to NetSlots the network racers.
inline std::array<FramePtr, 11> FrRacer;
inline std::array<Ref<qv::rm::MeshBuilder>, 10> MbRacer;
inline std::array<Ref<qv::rm::Shadow>, 11> ShRacer;
inline std::array<std::array<FramePtr, 10>, 3> FrWheel;  // FrWheel[w][r]: 0 front-left, 1 front-right, 2 rear
inline std::array<std::array<FramePtr, 10>, 2> FrSteer;
inline std::array<std::array<FramePtr, 10>, 4> FrLeg;
inline std::array<Single, 11> PosX{}, PosY{}, PosZ{};
inline std::array<Single, 11> DirX{}, DirY{}, DirZ{};
inline std::array<Single, 10> RacerSpeed{};
inline std::array<Int, 10> FxState{};
inline std::array<Int, 4> RacePos{};
inline std::array<Int, 10> LapsDone{};
inline std::array<Single, 10> TopSpeed{};
inline std::array<Single, 10> AvgSpeed{};
inline std::array<std::array<Long, 11>, 2> RaceProgress{};  // RaceProgress[0][r] covered, [1][r] lap base
inline std::array<Vector3, 13> GridSlot{};                   // 1..12
constexpr int kTrackPathPoints = 30000;
// TrackPath[c][i]: seven values per point (X, Y, Z, direction X, Y, Z, unused); [0][0] the count.
inline std::array<std::array<Single, kTrackPathPoints + 1>, 7> TrackPath{};
inline std::array<RaceResult, 10> RaceResults{};

// Race state.
inline Int TypeEndRace = -1;
inline Int EndRaceFlag = 0;
inline Int WrongWay = 0;
inline Int ShowFines = 0;
inline Int OffRoadDist = 0;
inline GripValues SavedGrip{};
inline std::array<std::array<Int, 11>, 3> VideoModes{};
inline Long ScreenW = 0;
inline Long ScreenH = 0;
inline Rect ScreenRect{};
inline Single SteerCos = 0;
inline Single SteerSin = 0;
inline Single PickDist = 0;
inline Int PickEdge = 0;
inline Int PathReach = 200;
inline Long PathGap = 0;
inline Single HudSpeed = 0;
inline Single HudRpm = 0;
inline Int HudGear = 0;
inline Single HudClock = 0;
inline Long HudDistance = 0;

// Key flags: 1 while the key is held.
inline Int KeyLeft = 0, KeyRight = 0, KeyUp = 0, KeyDown = 0;
inline Int KeyA = 0, KeyZ = 0, KeySpace = 0, KeyCtrl = 0;
inline Int KeyF1 = 0, KeyPgUp = 0, KeyPgDn = 0, KeyF2 = 0, KeyF3 = 0, KeyF12 = 0;
inline Int KeyP = 0, KeyEsc = 0;
inline Int KeyE = 0, KeyD = 0, KeyS = 0, KeyF = 0;

// Race objects, created by the race set-up and the graphics engine.
inline Ref<qv::draw::DirectDraw> ddRace;
inline Ref<qv::draw::Surface> ddsPrimary, ddsBack, ddsMirror, ddsStrum, ddsMap;
inline Ref<qv::rm::RM> dxRM;
inline Ref<qv::rm::Device> dxDevice;
inline Ref<qv::rm::Viewport> dxViewport, dxMirrorView;
inline FramePtr frScene, frCamera, frRearCamera, frSun, frBackGround, frSky, frRotorMain, frRotorTail;
inline Ref<qv::snd::DirectSound> dsSound;
inline std::array<Ref<qv::snd::SoundBuffer>, 68> dsBuffer;
inline std::array<Ref<qv::snd::Listener>, 68> dsListener;
inline std::array<Ref<qv::snd::Sound3DBuffer>, 68> ds3DBuffer;

// Clears the shared state of the race that has just been torn down. Keeps KeyF12 and KeyP,
// RaceResults (the records window still needs them), MbRacer and PathReach.
void ResetAll();

}  // namespace modDeclareVar
