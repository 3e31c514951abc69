/*
 * Moves the player's car by one tick and places it on the track or grid. The steps act on one
 * DriveState and one StepRules, chosen by the Stepping object in scope, so another vehicle can run
 * them under its own rules. Between ticks the pose lives in PosX[0] to DirZ[0]; a tick copies it
 * into the camera frame, turns and shifts that frame, then reads it back. Path following and lap
 * counting come first, then slide, steering and engine, then the forward move and the probes for
 * ground and walls. The order matters, since many steps read what an earlier one left behind. A
 * guard around the tick restores the starting pose if a number stops being finite.
 */
#include "game/vehicles/move_car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/engine/picks.h"
#include "game/race/joystick.h"
#include "game/race/race_platform.h"
#include "game/race/start_grid.h"
#include "game/sound/mod_sound3d.h"
#include "game/vehicles/move_moto.h"
#include "game/vehicles/vehicle_effects.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/scene.h"

namespace MoveCar {

using namespace modDeclareVar;
using qv::rm::Combine;
using qv::race::MediaPlayer;

namespace {

const StepRules kCarRules{};
// Both pointers start on the car, so a call made with no Stepping in scope still has a state and
// rules to work on.
DriveState* gState = &Car;
const StepRules* gRules = &kCarRules;

DriveState& S() { return *gState; }
qv::game::VehicleRec& V() { return Vehicles.at(static_cast<size_t>(NCar[0])); }

// The gear index the table is read at: a record's NGear above 7 counts as 7.
Int TopGear() { return std::min<Int>(V().NGear, 7); }
// Gear 0 runs backward, 1 has no drive and 2 upward go forward. The clamp keeps the index inside
// the eight entries of the table.
Single Ratio(Int gear) { return S().Ratio[static_cast<size_t>(std::clamp<Int>(gear, 0, 7))]; }
Single GearRatio() { return Ratio(S().Gear); }

// The camera frame doubles as the car's body during a tick, so turning or moving it steers the
// vehicle itself and also shifts what the screen probes see.
qv::rm::Frame& Body() {
  if (!frCamera) throw qv::Error(qv::kErrInvalidCall, "The race has no camera frame");
  return *frCamera;
}
// Combine::Before applies the turn ahead of the frame's existing transform, so these three rotate
// about the body's own axes and not the world's. Angles are in radians.
void TurnX(Single a) { Body().AddRotation(Combine::Before, 1, 0, 0, a); }
void TurnY(Single a) { Body().AddRotation(Combine::Before, 0, 1, 0, a); }
void TurnZ(Single a) { Body().AddRotation(Combine::Before, 0, 0, 1, a); }

Long ScreenRight() { return ScreenRect.Right; }
Long ScreenBottom() { return ScreenRect.Bottom; }
bool Pick(Long x, Long y, Single limit, Int probe) { return modRoutine::PickWithin(x, y, limit, probe) != 0; }
bool PickGround(Long x, Long y, Single limit, Int probe) { return modRoutine::PickGroundWithin(x, y, limit, probe) != 0; }

// Column 0 of the table is no point: its first row holds the number of points. The clamp keeps a
// bad count from sending later loops past the table.
Int PathCount() { return qv::CInt(std::clamp<double>(TrackPath[0][0], 0, modDeclareVar::kTrackPathPoints)); }
size_t At(Int k) { return static_cast<size_t>(std::clamp<int>(k, 0, modDeclareVar::kTrackPathPoints)); }
// Height is left out, so a car on a bridge or in a jump still matches the path point above or
// below it.
Single HorizontalTo(Single x, Single z, Int k) {
  const Single dx = x - TrackPath[0][At(k)];
  const Single dz = z - TrackPath[2][At(k)];
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// A frequency handed to a buffer only when the sound layer would take it.
void SetFrequency(Int buffer, double hz) {
  // A result of 0 means the value is not usable, and the buffer then keeps the frequency it had.
  if (const Long f = BufferFrequency(hz)) modSound3D::SetBufferFreq(buffer, f);
}

namespace {
// Steering, the handbrake and wheelspin hold a slide to SlideMax + 1.
void HoldSlide(Single& slide) { slide = std::min(slide, V().SlideMax + 1); }
}  // namespace

// Gear, roll, wheel angle, slope and camera direction are left alone; callers that need those
// cleared do it themselves.
void ZeroMotion() {
  auto& s = S();
  s.Rpm = s.RpmRatio = s.Speed = s.Step = 0;
  s.SlideR = s.SlideL = s.Steer = s.GripSpeed = 0;
}

// Each of these values feeds the next tick, so a single NaN or infinity would spread through the
// whole state. The camera direction counts too, because SmoothCamera builds an orientation from
// it.
bool MotionFinite() {
  const auto& s = S();
  for (Single v : {s.Rpm, s.RpmRatio, s.Speed, s.Step, s.GripSpeed, s.Steer, s.SlideL, s.SlideR, s.Roll, s.WheelSteer,
                   s.CamDirX, s.CamDirY, s.CamDirZ, s.Slope})
    if (!std::isfinite(v)) return false;
  return true;
}
bool PoseFinite() {
  for (Single v : {PosX[0], PosY[0], PosZ[0], DirX[0], DirY[0], DirZ[0]})
    if (!std::isfinite(v)) return false;
  return true;
}

// The counter goes up at every call but only the first one prints, so a lasting fault does not
// flood stderr. StartOnGrid sets it back to 0 for the next race.
void NoteNonFinite() {
  if (NonFiniteTicks++ == 0)
    std::fprintf(stderr, "quarvex: the %s's motion was not a number; it stops where it stood and the race goes on\n",
                 gRules->Name);
}

// The fixed up vector (0, 1, 0) wipes any roll from the frame, which is why callers that want the
// lean add it afterwards.
void PoseFrame(qv::rm::Frame& f) {
  f.SetOrientation(nullptr, DirX[0], DirY[0], DirZ[0], 0, 1, 0);
  f.SetPosition(nullptr, PosX[0], PosY[0], PosZ[0]);
}

// Steer is in degrees, positive to the left. The new heading is given relative to the body itself:
// Steer 10 yields about (-0.17, 0, 0.98), a nose swung 10 degrees left. In the air the sine and
// cosine are still updated but the body keeps its heading.
void TurnLeft() {
  auto& s = S();
  if (s.Steer > V().MaxSteer) s.Steer = V().MaxSteer;
  const double a = static_cast<double>(s.Steer) * 3.14159265358 / 180;
  SteerCos = static_cast<Single>(std::cos(a));
  SteerSin = static_cast<Single>(std::sin(a));
  if (s.InAir == 0) Body().SetOrientation(&Body(), -SteerSin, 0, SteerCos, 0, 1, 0);
}

// Works on the size of Steer and applies no limit of its own; Steering holds it to -MaxSteer
// before calling.
void TurnRight() {
  auto& s = S();
  const double a = std::fabs(static_cast<double>(s.Steer)) * 3.14159265358 / 180;
  SteerCos = static_cast<Single>(std::cos(a));
  SteerSin = static_cast<Single>(std::sin(a));
  if (s.InAir == 0) Body().SetOrientation(&Body(), SteerSin, 0, SteerCos, 0, 1, 0);
}

namespace {
// The lean may grow only while it is short of Step / 500, so it depends on speed: at Step 50 it
// stops near 0.1 radian. At full lock it stops growing.
void RollLeft() {
  auto& s = S();
  if (s.Steer != V().MaxSteer && s.Roll > -(s.Step / 500)) s.Roll -= V().RollRate / 10;
}
void RollRight() {
  auto& s = S();
  if (s.Steer != -V().MaxSteer && s.Step / 500 > s.Roll) s.Roll += V().RollRate / 10;
}

// Steering that would cross the centre is set to exactly 0, so the wheel does not swing from side
// to side: Steer 0.5 with SteerBack 2 becomes 0, not -1.5.
void Centre() {
  auto& s = S();
  const auto& v = V();
  if (s.Steer <= 0) {
    s.Steer += v.SteerBack;
    if (s.Steer > 0) s.Steer = 0;
  } else {
    s.Steer -= v.SteerBack;
    if (s.Steer < 0) s.Steer = 0;
  }
  if (s.Roll > 0) s.Roll -= v.RollStep * 5;
  if (s.Roll < 0) s.Roll += v.RollStep * 5;
}

// Runs when neither pedal is in use. With no drive in gear 1 the revs fall four times as fast as
// in a forward gear, and the last line makes sure none leave here below 0.
void EngineBraking() {
  auto& s = S();
  const auto& v = V();
  if (s.Gear == 1) {
    if (s.Rpm > 0)
      s.Rpm -= v.EngineBrake * 4;
    else
      s.Rpm = 0;
  } else if ((s.Gear < 1 && s.Rpm < 0) || (s.Gear > 1 && s.Rpm > 0)) {
    s.Rpm -= v.EngineBrake;
  } else {
    s.Rpm = 0;
  }
  if (s.Rpm < 0) s.Rpm = 0;
}

// Braking may stop the car but not push it the other way: in gear 3, Rpm 2 less a Brake of 5 gives
// -3, which becomes 0. In gear 0, where revs run negative, the limit works from the other side.
void BrakeClamp() {
  auto& s = S();
  if ((s.Gear > 0 && s.Rpm < 0) || (s.Gear == 0 && s.Rpm > 0)) s.Rpm = 0;
}

// HitDist below 1 counts as a full impact, and MoveMyCar resets it to 0 each tick. Forward revs
// above 50 then turn into a rebound of half their size, so 80 becomes -40, and lower ones become
// -20. A car in gear 0 is stopped and put in gear 2 instead.
void BounceOffWall() {
  auto& s = S();
  if (s.HitDist < 1) {
    if (s.Gear < 1) {
      s.Rpm = s.RpmRatio = s.Speed = s.Step = s.GripSpeed = 0;
      s.Gear = 2;
    } else if (s.Rpm > 50) {
      s.Rpm = -(std::fabs(s.Rpm) / 2);
      s.RpmRatio = -10;
    } else {
      s.Rpm = -20;
    }
  } else if (s.Gear < 1) {
    s.Rpm = 10;
    s.RpmRatio = s.Speed = s.Step = s.GripSpeed = 0;
    s.Gear = 2;
  } else {
    // HitDist is at least 1 here, so the division is defined and a larger value costs less: Rpm 90
    // at HitDist 3 drops to 60, while HitDist 1 takes all of it.
    s.Rpm -= s.Rpm / s.HitDist;
    if (s.Rpm <= 0) s.Rpm = 0;
  }
}

}  // namespace

// Turns the nose away from the wall and starts a slide in the same direction, then takes 5 revs.
// GroundAhead must already be set for this tick, as it decides whether the hit is also a frontal
// one that goes through BounceOffWall.
void WallHit(bool left, bool damage) {
  auto& s = S();
  TurnY(left ? 0.1f : -0.1f);
  if (left) {
    // The push grows with both steering and speed: Steer 10 at Step 19 adds 1 x 20 = 20. The
    // opposite slide is cleared so that only one side pulls at a time.
    s.SlideL += std::fabs(s.Steer / 10) * (s.Step + 1);
    s.SlideR = 0;
  } else {
    s.SlideR += std::fabs(s.Steer / 10) * (s.Step + 1);
    s.SlideL = 0;
  }
  s.Rpm -= 5;
  if (s.Rpm < 0) s.Rpm = 0;
  modSound3D::PlayBuffer(2, 0);
  if (damage) CrashDamage(left ? 2 : 3);
  if (s.InAir == 0) {
    modSound3D::SetBufferFreq(1, 11025);
    modSound3D::PlayBuffer(1, modSound3D::DSBPLAY_LOOPING);
  }
  if (s.GroundAhead == 1) {
    BounceOffWall();
    modSound3D::PlayBuffer(3, 0);
    if (damage) CrashDamage(left ? 0 : 1);
  }
}

namespace {
void Pivots(Single s) {
  for (int w = 0; w < 2; ++w)
    if (const auto& f = FrSteer[static_cast<size_t>(w)][0]) f->AddRotation(Combine::Before, 0, 1, 0, s);
}
}  // namespace

// Remembers the state and rules that were active and puts its own in place; the destructor brings
// the old ones back. Scopes may therefore nest, as when OffTrack resets the car in the middle of a
// tick, but they must end in reverse order.
Stepping::Stepping(DriveState& state, const StepRules& rules) : state_(gState), rules_(gRules) {
  gState = &state;
  gRules = &rules;
}
Stepping::~Stepping() {
  gState = state_;
  gRules = rules_;
}
DriveState& Stepped() { return S(); }
const StepRules& SteppedRules() { return *gRules; }

Long BufferFrequency(double hz) { return modSound3D::BufferFrequency(hz); }

// Gives the pitch in degrees, positive with the nose up; a direction with y 0.5 comes out near 30.
// The clamp keeps a y rounded just past 1 from making asin return NaN.
Single SlopeOf(const qv::rm::Frame& body) {
  qv::rm::Vec3 dir{}, up{};
  body.GetOrientation(nullptr, &dir, &up);
  const double y = std::clamp<double>(dir.y, -1, 1);
  return static_cast<Single>(std::asin(y) * 180 / 3.149);
}

namespace Pieces {

// Runs before the car is moved, so the pose and progress sent are those the previous tick ended
// with.
void SendState() {
  if (!OnLine) return;
  FillPilotState();
  Connect::SendInfo();
}

void FillPilotState() {
  auto& p = Pilots[0];
  const auto& s = S();
  p.KeyLeft = KeyLeft;
  p.KeyRight = KeyRight;
  p.KeyUp = KeyUp;
  p.KeyDown = KeyDown;
  p.KeyA = KeyA;
  p.KeyZ = KeyZ;
  p.KeyCtrl = KeyCtrl;
  p.KeySpace = KeySpace;
  p.Step = s.Step;
  p.Speed = s.Speed;
  p.RpmRatio = s.RpmRatio;
  p.Steer = s.Steer;
  p.SlideL = s.SlideL;
  p.SlideR = s.SlideR;
  p.Roll = s.Roll;
  p.Rpm = s.Rpm;
  p.GripSpeed = s.GripSpeed;
  p.Gear = s.Gear;
  p.InAir = s.InAir;
  p.PosX = PosX[0];
  p.PosY = PosY[0];
  p.PosZ = PosZ[0];
  p.DirX = DirX[0];
  p.DirY = DirY[0];
  p.DirZ = DirZ[0];
  p.Vehicle = NCar[0];
  p.Covered = RaceProgress[0][0];
  p.LapBase = RaceProgress[1][0];
}

// Roll goes on the body only when ExtView is 0, so in the other view the horizon stays level and
// the lean shows on the racer's model alone.
void PoseBody(Int ExtView) {
  PoseFrame(Body());
  if (ExtView == 0) TurnZ(S().Roll);
}

// Grants the time bonus of the next checkpoint in a timed race. It reads PathIndex before
// FollowPath updates it, so it works with the position of the tick before.
void CheckPoint() {
  if (TypeRace <= 0) return;
  auto& t = TimeTrial;
  const Int c = t.CurCheck;
  if (c < 0 || c >= static_cast<Int>(t.Checks.size())) {
    t.CurCheck = 0;
    return;
  }
  // The entry after the last checkpoint reads as position 0, whatever an earlier layout left there.
  const Int p = c > t.NCheck - 1 ? 0 : t.Checks[static_cast<size_t>(c)].Pos;
  const Int k = S().PathIndex;
  // A checkpoint counts within 14 path points on either side: one at 200 is reached from 186 to
  // 214. After the last one the position is 0, so the list starts over once the car is back among
  // the first points of the path.
  if (!(p - 15 < k && k < p + 15)) return;
  if (c > t.NCheck - 1) {
    t.CurCheck = 0;
    return;
  }
  // Seconds past 60 carry one minute: 45 left plus a bonus of 30 makes 75, stored as one more
  // minute and 15 seconds. The sum is rounded to whole seconds.
  const Int sum = qv::CInt(static_cast<double>(t.LeftS + t.Checks[static_cast<size_t>(c)].Bonus));
  if (sum < 60) {
    t.LeftS = sum;
  } else {
    t.LeftM += 1;
    t.LeftS = static_cast<Single>(sum - 60);
  }
  t.ShowCheck = -1;
  t.CurCheck = static_cast<Int>(c + 1);
}

// Finds the path point the car is near, trying the cheapest guesses first: the current point, the
// next one, the one before. Only if all three are out of reach does it scan the path.
void FollowPath() {
  auto& s = S();
  const Int n = PathCount();
  const Single x = PosX[0], z = PosZ[0];
  auto reached = [&](Int k) { return HorizontalTo(x, z, k) <= PathReach; };
  // Index 2 is the lowest used for following the path, so an index left from a longer or shorter
  // track is pulled into range before it is read.
  s.PathIndex = std::clamp<Int>(s.PathIndex, 2, std::max<Int>(n, 2));
  if (reached(s.PathIndex)) return;
  s.PathIndex += 1;
  if (s.PathIndex >= n) {
    // A point-to-point track never wraps; its index stays within the table.
    if (s.PathIndex > n) s.PathIndex = n;
    return;
  }
  if (reached(s.PathIndex)) return;
  s.PathIndex -= 2;
  if (s.PathIndex < 2) s.PathIndex = n;
  if (reached(s.PathIndex)) return;
  int w = 0;
  // Scans forward and wraps to the start once. Reaching the end a second time means no point was
  // near, so the last known index is kept and the loop is sure to finish.
  for (;;) {
    s.PathIndex += 1;
    if (s.PathIndex > n) s.PathIndex = 2;
    if (reached(s.PathIndex)) return;
    if (s.PathIndex >= n) {
      s.PathIndex = 2;
      if (w == 1) {
        s.PathIndex = s.LastPathIndex;
        return;
      }
      ++w;
    }
  }
}

// A jump of more than half the path while driving backward means the start line was crossed the
// wrong way: with 400 points, going from 3 to 398. This presses Escape for the player and makes
// MoveMyCar leave the tick early. It must run before LapCrossing overwrites LastPathIndex.
bool WrongWayEnd() {
  const auto& s = S();
  const Single half = static_cast<Single>(PathCount()) / 2;
  if (std::abs(s.PathIndex - s.LastPathIndex) > half && WrongWay == 1) {
    KeyEsc = 1;
    return true;
  }
  return false;
}

// Only index changes under 50 set or clear the flag, so the wrap from the last point to the first
// is not taken for driving backward. An unchanged index leaves the flag as it was.
void WrongWayFlag() {
  const auto& s = S();
  const int diff = std::abs(s.PathIndex - s.LastPathIndex);
  if (s.PathIndex < s.LastPathIndex && diff < 50) WrongWay = 1;
  if (s.LastPathIndex < s.PathIndex && diff < 50) WrongWay = 0;
  if (WrongWay != 0) {
    auto& p = qv::vehicles::Platform();
    p.SetWindowFontSize(20);
    p.PrintOnWindow(210, 100, "WRONG WAY");
    p.SetWindowFontSize(8);
  }
}

// A crossing is seen either by the index reaching the end or by a jump of more than half the path,
// such as 398 to 3. With TypeTrack 1 the end comes 100 points early, so 500 points finish at 400.
void LapCrossing() {
  auto& s = S();
  const Int n = PathCount();
  const Int typeTrack = Races.at(static_cast<size_t>(CurRace)).TypeTrack;
  bool passed = false;
  if (s.PathIndex >= n - typeTrack * 100) {
    if (typeTrack == 0) s.PathIndex = 2;
    passed = true;
  } else if (std::abs(s.PathIndex - s.LastPathIndex) > static_cast<Single>(n) / 2) {
    passed = true;
  }
  // A car that started behind the line uses up its first crossing by clearing BehindLine. Later
  // crossings add the length of the path, so progress is that base plus the index: 800 + 25 = 825.
  if (passed && s.BehindLine == 1)
    s.BehindLine = 0;
  else if (passed)
    RaceProgress[1][0] = qv::CLng(static_cast<double>(RaceProgress[1][0]) + n);
  RaceProgress[0][0] = RaceProgress[1][0] + s.PathIndex;
  s.LastPathIndex = s.PathIndex;
}

// Keeps its own index, apart from the lap index, and returns at once while the car is near that
// point. Otherwise it walks the path for one pass at most, and a car with no point in reach is
// damaged and put back on the track.
void OffTrack() {
  auto& s = S();
  const Int n = PathCount();
  const qv::rm::Vec3 c = Body().GetPosition(nullptr);
  {
    const size_t k = At(s.PathCheckIndex);
    const Single dx = c.x - TrackPath[0][k], dy = c.y - TrackPath[1][k], dz = c.z - TrackPath[2][k];
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= PathReach) return;
  }
  bool found = false;
  for (Int i = 0; i < n; ++i) {
    s.PathCheckIndex += 1;
    if (s.PathCheckIndex >= n) s.PathCheckIndex = 2;
    const Single h = HorizontalTo(c.x, c.z, s.PathCheckIndex);
    if (h < PathReach) found = true;
    // PathGap is left at the distance to the last point looked at, which OffRoadGrip reads next. A
    // distance that is not finite or too large becomes the biggest 32-bit value, because
    // converting it directly would be undefined.
    PathGap = std::isfinite(h) ? static_cast<Long>(std::min<double>(std::nearbyint(h), 2147483647.0)) : 2147483647;
    if (h < OffRoadDist) break;
  }
  if (!found) {
    modSound3D::PlayBuffer(3, 0);
    CrashDamage(0);
    CrashDamage(1);
    if (gRules->Reset)
      gRules->Reset();
    else
      ResetCarOnTrack();
  }
}

// Writes to the vehicle's own record, and the scaling starts from what the tick before left there,
// so it builds up while the car stays off the road. SavedGrip must hold the normal values
// beforehand, or there is nothing right to restore.
void OffRoadGrip() {
  auto& s = S();
  auto& v = V();
  const bool off = PathGap > OffRoadDist;
  if (off && s.Step > 10) {
    // Step is above 10, so a exceeds 3 and the divisions do reduce the values. At Step 30, a is
    // 10: Brake drops to a tenth and SlideMax grows twentyfold, up to 160.
    const Single a = s.Step / 3;
    v.SlideMax = std::min(v.SlideMax * (2 * a), 160.0f);
    v.SlideMinStep = qv::CInt(static_cast<double>(v.SlideMinStep / a));
    v.GripLimit = v.GripLimit / (2 * a);
    v.SlideDecay = v.SlideDecay / a;
    v.Brake = v.Brake / a;
    s.Rpm -= GearRatio() / 2;
    if (s.Rpm < 0) s.Rpm = 0;
  } else if (off || v.Brake != SavedGrip.Brake) {
    // A Brake that differs from the saved one marks the record as altered, so this puts all five
    // values back on return to the road, and also when the car slows down off it.
    v.Brake = SavedGrip.Brake;
    v.SlideMax = SavedGrip.SlideMax;
    v.SlideDecay = SavedGrip.SlideDecay;
    v.GripLimit = SavedGrip.GripLimit;
    v.SlideMinStep = SavedGrip.SlideMinStep;
  }
}

// Below SlideMinStep the tyres hold whatever the steering. Above it, steering past GripLimit adds
// a tenth of itself per tick: Steer 12 adds 1.2, and turning one way cancels the slide of the
// other.
void SlideStart() {
  auto& s = S();
  const auto& v = V();
  if (!(s.Step >= v.SlideMinStep)) return;
  if ((s.Steer > v.GripLimit || s.Steer < -v.GripLimit) && s.InAir == 0) {
    modSound3D::PlayBuffer(1, modSound3D::DSBPLAY_LOOPING);
    FxState[0] = 1;
    modRoutine::SkidMarks(0, 1);
  }
  if (s.Steer > v.GripLimit) {
    s.SlideL += s.Steer / 10;
    s.SlideR = 0;
    HoldSlide(s.SlideL);
  }
  if (s.Steer < -v.GripLimit) {
    s.SlideR += std::fabs(s.Steer / 10);
    s.SlideL = 0;
    HoldSlide(s.SlideR);
  }
}

void SlideMotion() {
  auto& s = S();
  const auto& v = V();
  // Both slides are kept from going below 0, so a sum of 0 means there is none. With the handbrake
  // on, the skid marks are left running for DriveTrain to handle.
  if (s.SlideL + s.SlideR == 0) {
    modSound3D::StopBuffer(1);
    FxState[0] = 2;
    if (KeySpace == 0) modRoutine::SkidMarks(0, 2);
    return;
  }
  if (s.InAir == 0) {
    FxState[0] = 1;
    modRoutine::SkidMarks(0, 1);
  }
  // HoldSlide allows up to SlideMax + 1, so a slide can pass SlideMax, and only then does the car
  // spin as well as drift. The drift itself is Step / 10 times the slide: Step 50 with a slide of
  // 2 moves it 10 units sideways.
  if (s.SlideL > v.SlideMax) TurnY(-(s.Step / 500) * s.SlideL);
  Body().AddTranslation(Combine::Before, (s.Step / 10) * s.SlideL, 0, 0);
  s.SlideL -= v.SlideDecay;
  if (s.SlideL < 0) s.SlideL = 0;
  if (s.SlideR > v.SlideMax) TurnY((s.Step / 500) * s.SlideR);
  Body().AddTranslation(Combine::Before, -(s.Step / 10) * s.SlideR, 0, 0);
  s.SlideR -= v.SlideDecay;
  if (s.SlideR < 0) s.SlideR = 0;
  SetFrequency(1, std::min(11025.0, (static_cast<double>(s.SlideL) + s.SlideR) * 10000));
  s.Rpm -= 1;
}

// Sets the steering angle and turns the body. A standing car does not turn, left wins when both
// keys are held, and pressing the opposite key drops the old angle to 0 first. It must run before
// Pedals and Gearbox, which use the stick reading stored here.
void Steering() {
  auto& s = S();
  const auto& v = V();
  if (KeyJoy != 1) {
    if (KeyLeft == 1 && s.Step != 0) {
      RollLeft();
      if (s.Steer < 0) s.Steer = 0;
      s.Steer += v.SteerRate;
      TurnLeft();
    } else if (s.Step == 0 || KeyRight != 1) {
      Centre();
    } else {
      RollRight();
      if (s.Steer > 0) s.Steer = 0;
      s.Steer -= v.SteerRate;
      if (s.Steer < -v.MaxSteer) s.Steer = -v.MaxSteer;
      TurnRight();
    }
    return;
  }
  Long x = 0, y = 0, spare = 0, b = 0;
  if (modRoutine::ReadJoystick(0, x, y, spare, b) != 0) {
    // A stick that cannot be read is a centred stick with no buttons.
    x = y = 32;
    b = 0;
  }
  x -= 32;
  y -= 32;
  Stick = {x, y, b};
  qv::vehicles::Platform().PrintOnWindow(10, 200, std::to_string(x) + " - " + std::to_string(y) + " - " + qv::Str(s.Steer));
  if (x < 0 && s.Step != 0) {
    // The stick also sets the arrow keys, so that the front wheels and the state sent to other
    // players follow it just as they follow the keyboard.
    KeyLeft = 1;
    KeyRight = 0;
    RollLeft();
    s.Steer = static_cast<Single>(std::labs(x)) * v.SteerRate;
    TurnLeft();
  } else if (x < 1 || s.Step == 0) {
    KeyLeft = 0;
    KeyRight = 0;
    Centre();
    // The car cannot turn at Step 0, but a stick moved more than 2 from the centre still sets a
    // key, so the front wheels move while it stands.
    if (x < -2) KeyLeft = 1;
    else if (x > 2) KeyRight = 1;
  } else {
    KeyLeft = 0;
    KeyRight = 1;
    RollRight();
    s.Steer = -(static_cast<Single>(x) * v.SteerRate);
    if (s.Steer < -v.MaxSteer) s.Steer = -v.MaxSteer;
    TurnRight();
  }
}

// At rest this gives 20 x 400 = 8000 Hz and at Rpm 80 it gives 40000 Hz. The absolute value makes
// gear 0 sound like the others.
void EnginePitch() { SetFrequency(0, (std::fabs(static_cast<double>(S().Rpm)) + 20) * 400); }

// Turns pedal input into revs. The handbrake overrides both pedals, so the car then coasts. Revs
// may pass Giri by one gear ratio before the next tick with the throttle held sets them back to
// it.
void Pedals() {
  auto& s = S();
  const auto& v = V();
  if (KeyJoy != 1 || !gRules->Joystick) {
    if (KeyUp == 1 && KeySpace == 0) {
      if (v.Giri > s.Rpm)
        s.Rpm += GearRatio();
      else
        s.Rpm = v.Giri;
    } else if (KeyDown == 1 && KeySpace == 0) {
      modRoutine::SetBrakeLights(2, 0, NightRace);
      if (s.Gear != 0)
        s.Rpm -= v.Brake;
      else
        s.Rpm -= Ratio(0) * 2;
      BrakeClamp();
    } else {
      if (gRules->CoastClearsPedals) {
        KeyUp = 0;
        KeyDown = 0;
      }
      modRoutine::SetBrakeLights(3, 0, NightRace);
      EngineBraking();
    }
    return;
  }
  const Long y = Stick.Y;
  KeySpace = y >= 32 ? 1 : 0;
  if (y < 0 && KeySpace == 0) {
    KeyUp = 1;
    KeyDown = 0;
    if (v.Giri >= s.Rpm) {
      // The stick sets a target: with Giri 100, y at -10 aims for 10 x 5 = 50 revs. Below the
      // target the revs climb by the full ratio, and the extra term adds 1 only from 30 on, as the
      // division is in whole numbers.
      if (s.Rpm < static_cast<Single>(std::labs(y)) * (v.Giri / 20)) {
        s.Rpm += GearRatio() + static_cast<Single>(std::labs(y / 30));
      } else {
        // Past the target, this adds the same share that EngineLoad takes off later in the tick,
        // so on level ground the revs hold steady if the gear stays the same. PitchDown 0.01 would
        // make the divisor 0, hence the test.
        const Single d = 10 - v.PitchDown * 1000;
        if (d != 0) s.Rpm += GearRatio() / d;
      }
    } else {
      s.Rpm = v.Giri;
    }
  } else if (y >= 1 && KeySpace == 0) {
    KeyUp = 0;
    KeyDown = 1;
    modRoutine::SetBrakeLights(2, 0, NightRace);
    if (s.Gear != 0)
      s.Rpm -= (v.Brake / static_cast<Single>(std::labs(y))) * static_cast<Single>(std::labs(y));
    else
      s.Rpm -= Ratio(0) * 2;
    BrakeClamp();
  } else {
    KeyUp = 0;
    KeyDown = 0;
    modRoutine::SetBrakeLights(3, 0, NightRace);
    EngineBraking();
  }
}

// GearType 1 shifts by hand, other values shift by revs. The latches allow one shift per press,
// since a held key would otherwise run through the gears tick by tick.
void Gearbox() {
  auto& s = S();
  const auto& v = V();
  const bool joy = KeyJoy == 1 && gRules->Joystick;
  if (GearType[0] == 1) {
    const Long b = joy ? Stick.Buttons : 0;
    const bool up = joy ? b == 1 : KeyA == 1;
    const bool down = joy ? b == 2 : KeyZ == 1;
    if (up && s.ShiftUpLatch == 0) {
      if (s.Gear < TopGear()) s.Gear += 1;
      // An upshift from gear 0 while the revs are still negative falls back to 0, so the car must
      // stop going backward first. The downshift has the mirror rule for positive revs.
      if (s.Gear == 1 && s.Rpm < 0) s.Gear -= 1;
      // RpmRatio stands for road speed, so multiplying by the new ratio keeps the speed through
      // the shift: 80 revs at ratio 2 is 40, and at ratio 1.5 that makes 60 revs.
      s.Rpm = s.RpmRatio * GearRatio();
      s.ShiftUpLatch = 1;
    } else if (joy ? b == 0 : KeyA == 0) {
      s.ShiftUpLatch = 0;
    }
    if (down && s.ShiftDownLatch == 0 && v.Giri + 5 > s.Rpm) {
      if (s.Gear > 0) s.Gear -= 1;
      if (s.Gear == 1 && s.Rpm > 0) s.Gear += 1;
      s.Rpm = s.RpmRatio * GearRatio();
      s.ShiftDownLatch = 1;
    } else if (joy ? b == 0 : KeyZ == 0) {
      s.ShiftDownLatch = 0;
    }
    return;
  }
  // With automatic shifting the keys only swap between gears 0 and 2, and only when the revs do
  // not run against the new direction. The downshift below stops at gear 2.
  if (KeyA == 1 && s.Gear == 0 && s.Rpm >= 0) s.Gear = 2;
  if (KeyZ == 1 && s.Gear == 2 && s.Rpm <= 0) s.Gear = 0;
  if (s.Rpm >= s.UpShiftRpm) {
    if (s.Gear < TopGear()) s.Gear += 1;
    if (s.Gear == 1 && s.Rpm < 0) s.Gear -= 1;
    s.Rpm = s.RpmRatio * GearRatio();
  } else if (s.Rpm <= s.DownShiftRpm && s.Gear > 2) {
    s.Gear -= 1;
    if (s.Gear == 1 && s.Rpm > 0) s.Gear += 1;
    s.Rpm = s.RpmRatio * GearRatio();
  }
}

void Turbo() {
  auto& s = S();
  auto& p = qv::vehicles::Platform();
  // While the key is held, jumping from 2.3 back to 2.2 seconds repeats the tail of the sound.
  // Release rewinds and stops it, ready to start from the beginning.
  if (KeyCtrl == 1 && s.Step > 0) {
    if (p.MediaPlayState(MediaPlayer::kTurbo) != 2)
      p.MediaPlay(MediaPlayer::kTurbo);
    else if (p.MediaPosition(MediaPlayer::kTurbo) >= 2.3)
      p.SetMediaPosition(MediaPlayer::kTurbo, 2.2);
    s.Rpm += 2;
  } else if (p.MediaPlayState(MediaPlayer::kTurbo) == 2) {
    p.SetMediaPosition(MediaPlayer::kTurbo, 0);
    p.MediaStop(MediaPlayer::kTurbo);
  }
}

void SpeedFromRevs() {
  auto& s = S();
  const auto& v = V();
  const Single r = std::fabs(GearRatio());
  // A gear with no ratio keeps the last revs ratio and speed.
  if (r != 0) {
    s.RpmRatio = s.Rpm / r;
    // With Rpm 60, ratio 2 and Cilinder 20, RpmRatio is 30 and Speed 60. Gear 1 skips this, so the
    // car rolls on at its last speed.
    if (s.Gear != 1) s.Speed = s.RpmRatio * (v.Cilinder / 10);
  }
  // Wheelspin: when the engine outruns the grip by more than 6 under throttle, Speed is held to
  // GripSpeed, which climbs by half a ratio per tick. GripSpeed 20, Speed 30 and ratio 4 leave
  // both at 22.
  if (s.Speed > s.GripSpeed + 6 && KeyUp == 1) {
    s.GripSpeed += GearRatio() / 2;
    s.Speed = s.GripSpeed;
    modSound3D::PlayBuffer(4, modSound3D::DSBPLAY_LOOPING);
    FxState[0] = 1;
    modRoutine::SkidMarks(0, 1);
    if (s.Steer > 0) {
      s.SlideL += s.Steer;
      s.SlideR = 0;
      HoldSlide(s.SlideL);
    }
    if (s.Steer < 0) {
      s.SlideR += std::fabs(s.Steer);
      s.SlideL = 0;
      HoldSlide(s.SlideR);
    }
  } else if (KeySpace == 0 && s.SlideL + s.SlideR == 0) {
    // GripSpeed catches up with Speed only when there is no slide and no handbrake, so wheelspin
    // during a slide is not forgiven at once.
    s.GripSpeed = s.Speed;
    modSound3D::StopBuffer(4);
    FxState[0] = 2;
    modRoutine::SkidMarks(0, 2);
  }
}

void DriveTrain() {
  auto& s = S();
  // InAir comes from the ground probes of the tick before. A falling car drops a fixed amount per
  // tick and skips gears and engine, so Speed stays as it was and carries it forward.
  if (s.InAir == 1) {
    const qv::rm::Vec3 c = Body().GetPosition(nullptr);
    PosX[0] = c.x;
    PosY[0] = c.y - V().PitchDown * 100;
    PosZ[0] = c.z;
    Body().SetPosition(nullptr, PosX[0], PosY[0], PosZ[0]);
    return;
  }
  // Handbrake.
  if (KeySpace == 1 && s.Step > 0) {
    modRoutine::SetBrakeLights(2, 0, NightRace);
    if (s.Steer > 0) {
      // At Steer 16 and Step 39 this adds 0.2 x 40 = 8 before the cap, far more than steering
      // alone does in SlideStart.
      s.SlideL += (s.Steer / 80) * (s.Step + 1);
      s.SlideR = 0;
      HoldSlide(s.SlideL);
    }
    if (s.Steer < 0) {
      s.SlideR += std::fabs(s.Steer / 80) * (s.Step + 1);
      s.SlideL = 0;
      HoldSlide(s.SlideR);
    }
    modSound3D::SetBufferFreq(1, 11025);
    modSound3D::PlayBuffer(1, modSound3D::DSBPLAY_LOOPING);
    FxState[0] = 1;
    modRoutine::SkidMarks(0, 1);
    s.Rpm -= 0.1f;
    if (s.Rpm < 0) s.Rpm = 0;
  } else if (KeyDown == 0) {
    modRoutine::SetBrakeLights(3, 0, NightRace);
  }
  // The order counts: a shift changes the ratio and the turbo adds revs, and both must be in place
  // before the speed is worked out for this tick.
  Gearbox();
  if (gRules->Turbo) Turbo();
  SpeedFromRevs();
}

void Hud() {
  const auto& s = S();
  HudGear = s.Gear;
  HudSpeed = s.Speed;
  HudRpm = s.Rpm;
  if (s.Speed > TopSpeed[0]) TopSpeed[0] = s.Speed;
}

// Speed 100 gives a Step of 20 units along the body's own nose. Steps that ran earlier in the
// tick, such as SlideStart, saw the Step of the tick before.
void MoveForward() {
  auto& s = S();
  s.Step = s.Speed / 5;
  Body().AddTranslation(Combine::Before, 0, 0, s.Step);
}

void PlaceBackground() { qv::vehicles::Platform().PlaceBackground(600.0f - static_cast<Single>(FarView) / 2.0f); }

// Takes off running losses, then adjusts for hills: climbing by more than 1 degree costs a quarter
// of the ratio, descending by more than 1 gives back a third. The slope is read after the forward
// move.
void EngineLoad() {
  auto& s = S();
  const Single d = 10 - V().PitchDown * 1000;
  if (d != 0) s.Rpm -= GearRatio() / d;
  s.Slope = SlopeOf(Body());
  if (s.Slope > 1)
    s.Rpm -= GearRatio() / 4;
  else if (s.Slope < -1)
    s.Rpm += GearRatio() / 3;
}

// Looks for ground through a point in the middle of the screen and pitches the body to follow it.
// It also sets GroundAhead and InAir, so it must run before WallProbes and before the next
// DriveTrain.
void GroundProbes() {
  auto& s = S();
  const auto& v = V();
  const Long x = ScreenRight() / 2;
  const Long y = ScreenBottom() - s.ProbeRow - 2;
  const bool back = s.Step < 0;
  // Driving backward, the body is turned about half a circle so the probes look where the car is
  // going. The same angle is taken off at the end, so no return may be added in between.
  if (back) TurnY(3.2f);
  s.GroundAhead = 0;
  if (PickGround(x, y, s.GroundReach, 0)) {
    s.GroundAhead = 1;
    if (PickDist < 14) TurnX(-0.1f);
    // Lifts the nose in at most five small steps and stops once the ground is out of reach, so a
    // steep rise is taken over several ticks.
    if (PickEdge > 1) {
      for (int i = 0; i < 5; ++i) {
        TurnX(-v.PitchUp);
        if (!PickGround(x, y, s.GroundReach, -1)) break;
      }
    }
  }
  s.InAir = 0;
  // This probe reaches 4 units further, so small bumps do not count as a jump. With a reach of 30,
  // only a distance above 35, or 0, puts the car in the air; in both cases the nose dips to look
  // for ground.
  if (!PickGround(x, y, static_cast<Single>(s.GroundReach + 4), 1)) {
    if (PickDist > s.GroundReach + 5 || PickDist == 0) s.InAir = 1;
    for (int i = 0; i < 5; ++i) {
      TurnX(v.PitchDown);
      if (PickGround(x, y, static_cast<Single>(s.GroundReach + 4), -1)) break;
    }
  }
  if (back) TurnY(-3.2f);
}

// Probes two heights at each edge of the screen. On a 480-line screen ProbeRow is 126, so the
// upper row is 304 and the lower 400; a hit above is a wall, a hit below only tilts the car away
// from the edge.
void WallProbes() {
  auto& s = S();
  const auto& v = V();
  const Long right = ScreenRight(), bottom = ScreenBottom();
  const Long wallY = bottom - s.ProbeRow - s.WallRise;
  const Long rollY = bottom + s.RollDrop - s.ProbeRow;
  if (Pick(2, wallY, s.WallReach, 2)) WallHit(true, true);
  if (Pick(2, rollY, s.WallReach, 3) && s.Steer != v.MaxSteer) {
    for (int i = 0; i < 5; ++i) {
      TurnZ(-v.RollStep);
      // The tilt is also kept in Roll, because the next tick rebuilds the frame without lean and
      // adds it again from there.
      s.Roll -= v.RollStep;
      if (!Pick(2, rollY, s.WallReach, -1)) break;
    }
  }
  if (Pick(right - 2, wallY, s.WallReach, 4)) WallHit(false, true);
  if (Pick(right - 2, rollY, s.WallReach, 5) && s.Steer != -v.MaxSteer) {
    for (int i = 0; i < 5; ++i) {
      TurnZ(v.RollStep);
      s.Roll += v.RollStep;
      if (!Pick(right - 2, rollY, s.WallReach, -1)) break;
    }
  }
}

void Bounce() { BounceOffWall(); }

// Runs after the probes, since a wall hit can change the revs. It clears leftover steering and
// slide once the engine gives no drive.
void Standstill() {
  if (S().Step <= 0 && S().Rpm == 0) ZeroMotion();
}

// From here on the globals hold the new pose. The up vector is dropped because lean is carried in
// Roll, so changes made to the frame after this call do not last into the next tick.
void ReadPoseBack() {
  qv::rm::Vec3 dir{}, up{};
  Body().GetOrientation(nullptr, &dir, &up);
  const qv::rm::Vec3 pos = Body().GetPosition(nullptr);
  DirX[0] = dir.x;
  DirY[0] = dir.y;
  DirZ[0] = dir.z;
  PosX[0] = pos.x;
  PosY[0] = pos.y;
  PosZ[0] = pos.z;
}

void PoseRacer(Single roll) {
  if (const auto& racer = FrRacer[0]) {
    PoseFrame(*racer);
    if (roll != 0) racer->AddRotation(Combine::Before, 0, 0, 1, roll);
  }
}

// Lifts the nose under throttle and dips it under braking. It must follow ReadPoseBack, or the
// tilt would enter the stored direction and add up tick after tick.
void PedalPitch() {
  const auto& s = S();
  const auto& v = V();
  if (!(s.Rpm > 0 && s.Gear > 1)) return;
  Single pitch = 0;
  if (KeyUp == 1)
    pitch = -(v.PitchUp * 2);
  else if (KeyDown == 1)
    pitch = v.PitchUp * 2;
  if (pitch == 0) return;
  TurnX(pitch);
  if (const auto& racer = FrRacer[0]) racer->AddRotation(Combine::Before, 1, 0, 0, pitch);
}

void Shadow(Single below) {
  if (!NightRace && !FogOn) qv::vehicles::Platform().SetShadowPlane(PosY[0] - below);
}

// On an earth road dust depends on speed; elsewhere the effect state set by slides and wheelspin
// decides. With netDustAlways, network racers raise dust even when standing, and their effect
// state is left alone.
void SmokeAndDust(bool netDustAlways) {
  const auto& s = S();
  if (RoadEarth != 0) {
    const Int op = s.Step > 1 ? 1 : 2;
    modRoutine::Smoke(0, 0, op);
    FxState[0] = op;
  } else {
    modRoutine::Smoke(0, 0, FxState[0]);
  }
  for (Int i = FirstNetRacer; i <= NetSlots; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (k >= RacerSpeed.size()) break;
    // A racer whose pilot has sent nothing this race is not on the track to raise dust.
    if (k < NetRacerHeard.size() && !NetRacerHeard[k]) continue;
    if (RoadEarth != 0 && netDustAlways) {
      modRoutine::Smoke(0, i, 1);
    } else if (RoadEarth != 0) {
      const Int op = RacerSpeed[k] > 1 ? 1 : 2;
      modRoutine::Smoke(0, i, op);
      FxState[k] = op;
    } else {
      modRoutine::Smoke(0, i, FxState[k]);
    }
  }
}

void SpinWheels() {
  // A motorbike has no front-right wheel or pivot: what is not there does not turn.
  for (int w = 0; w < 3; ++w)
    if (const auto& f = FrWheel[static_cast<size_t>(w)][0]) f->AddRotation(Combine::Before, 1, 0, 0, S().Step / 5);
}

// Swings the front wheels up to a tenth of MaxSteer, with left negative here, opposite to Steer.
// The pivots turn by the same amount as WheelSteer, so the two must change together or the wheels
// would end up crooked.
void FrontPivots() {
  auto& s = S();
  const auto& v = V();
  const Single m = static_cast<Single>(v.MaxSteer) / 10;
  if (KeyLeft == 1) {
    if (s.WheelSteer > -m) {
      // Near the limit the step is half the gap left, so it closes in without passing it: at -2
      // with a limit of 3 and a rate of 2, it moves 0.5 to -2.5. The return to the centre works
      // the same way.
      const Single t = s.WheelSteer - v.SteerRate < -m ? (m - std::fabs(s.WheelSteer)) / 2 : v.SteerRate / 2;
      s.WheelSteer -= t;
      Pivots(-t);
    }
  } else if (KeyRight == 1) {
    if (s.WheelSteer < m) {
      const Single t = s.WheelSteer + v.SteerRate > m ? (m - std::fabs(s.WheelSteer)) / 2 : v.SteerRate / 2;
      s.WheelSteer += t;
      Pivots(t);
    }
  } else {
    if (s.WheelSteer > 0) {
      const Single t = s.WheelSteer - v.SteerBack < 0 ? std::fabs(s.WheelSteer) / 2 : v.SteerBack / 2;
      s.WheelSteer -= t;
      Pivots(-t);
    }
    if (s.WheelSteer < 0) {
      const Single t = s.WheelSteer + v.SteerBack > 0 ? std::fabs(s.WheelSteer) / 2 : v.SteerBack / 2;
      s.WheelSteer += t;
      Pivots(t);
    }
  }
}

// The camera direction chases the heading by fixed steps, faster when it lags by more than the
// threshold. It overwrites the body's orientation, which is harmless to the steering only because
// the heading was read back before.
void SmoothCamera(Single fast, Single slow, Single threshold) {
  auto& s = S();
  const Single r = (std::fabs(s.CamDirX - DirX[0]) > threshold || std::fabs(s.CamDirZ - DirZ[0]) > threshold) ? fast : slow;
  auto follow = [](Single& c, Single target, Single rate) {
    if (c > target) c -= rate;
    if (c < target) c += rate;
  };
  follow(s.CamDirX, DirX[0], r);
  follow(s.CamDirZ, DirZ[0], r);
  follow(s.CamDirY, DirY[0], r / 2);
  Body().SetOrientation(nullptr, s.CamDirX, s.CamDirY, s.CamDirZ, 0, 1, 0);
}

// ReadPoseBack has to come first, since the model, the shadow and the camera all take their pose
// from the globals it fills.
void ClosingPose(Int ExtView) {
  ReadPoseBack();
  PoseRacer(S().Roll);
  PedalPitch();
  Shadow(5.2f);
  SmokeAndDust(false);
  SpinWheels();
  FrontPivots();
  if (ExtView == 1) SmoothCamera(0.08f, 0.02f, 0.3f);
}

}  // namespace Pieces

// Saves the pose before anything moves, so that EndGuard has something to return to. Motion
// already broken by an earlier tick is cleared here, with the camera restarting from the heading.
KeptPose BeginGuard() {
  const KeptPose kept{PosX[0], PosY[0], PosZ[0], DirX[0], DirY[0], DirZ[0]};
  if (!MotionFinite()) {
    NoteNonFinite();
    ZeroMotion();
    auto& s = S();
    for (Single* v : {&s.Roll, &s.WheelSteer, &s.Slope}) *v = 0;
    s.CamDirX = DirX[0], s.CamDirY = DirY[0], s.CamDirZ = DirZ[0];
  }
  return kept;
}

// Returns false if it had to undo the tick. The kept values are read in the order BeginGuard
// stored them, and both frames are posed again because they may still hold the broken numbers.
bool EndGuard(const KeptPose& kept, Single shadowBelow) {
  if (PoseFinite() && MotionFinite()) return true;
  NoteNonFinite();
  PosX[0] = kept[0], PosY[0] = kept[1], PosZ[0] = kept[2];
  DirX[0] = kept[3], DirY[0] = kept[4], DirZ[0] = kept[5];
  ZeroMotion();
  auto& s = S();
  s.Roll = s.WheelSteer = s.Slope = 0;
  s.CamDirX = DirX[0], s.CamDirY = DirY[0], s.CamDirZ = DirZ[0];
  PoseFrame(Body());
  if (FrRacer[0]) PoseFrame(*FrRacer[0]);
  Pieces::Shadow(shadowBelow);
  return false;
}

void MoveMyCar(const Int& ExtView) {
  using namespace Pieces;
  Stepping car(Car, kCarRules);
  const Int ext = ExtView;
  const KeptPose kept = BeginGuard();
  SendState();
  PoseBody(ext);
  CheckPoint();
  FollowPath();
  // Leaving here skips the move, the closing pose and the end guard; Escape is already set, so the
  // race is on its way out.
  if (WrongWayEnd()) return;
  WrongWayFlag();
  LapCrossing();
  // Cleared before the check against network racers, so that a distance from an earlier tick
  // cannot soften a wall hit in this one.
  S().HitDist = 0;
  CollideWithNetRacers();
  OffTrack();
  OffRoadGrip();
  SlideStart();
  SlideMotion();
  Steering();
  EnginePitch();
  Pedals();
  DriveTrain();
  Hud();
  MoveForward();
  PlaceBackground();
  EngineLoad();
  GroundProbes();
  WallProbes();
  Standstill();
  // The reset moves only the frame, so it must stay ahead of ClosingPose, which copies the new
  // place into the pose globals.
  if (KeyF1 == 1) ResetCarOnTrack();
  ClosingPose(ext);
  EndGuard(kept, 5.2f);
}

// Prepares the state for a new race. x and z are offsets from path point 3 while y is the height
// itself, so the track, the race and the vehicle number must be set beforehand.
void StartOnGrid(Single x, Single y, Single z) {
  auto& s = S();
  const auto& v = V();
  s.Gear = 1;
  s.Rpm = 0;
  s.GripSpeed = 0;
  s.ShiftUpLatch = s.ShiftDownLatch = 0;
  s.Speed = 0;
  s.Step = 0;
  // A gear change in the first tick would use the last race's ratio; a stale gap starts the
  // race off the road; a stale steer, slide or fall would carry into the first tick.
  s.RpmRatio = 0;
  s.Steer = s.SlideL = s.SlideR = 0;
  s.InAir = 0;
  PathGap = 0;
  // The ratios are copied into the drive state, so the gearbox works from this copy and a later
  // change to the record has no effect until the next start.
  for (size_t g = 0; g < 8; ++g) s.Ratio[g] = v.GearRatio[g];
  s.UpShiftRpm = v.UpShift;
  s.DownShiftRpm = v.DownShift;
  s.ProbeRow = qv::CInt(static_cast<double>(ScreenRect.Bottom) / 3.8);
  s.RollDrop = 46;
  s.WallRise = 50;
  s.GroundReach = 30;
  s.WallReach = 24;
  s.GroundAhead = 0;
  modSound3D::PlayBuffer(0, modSound3D::DSBPLAY_LOOPING);
  s.PathIndex = 3;
  s.LastPathIndex = 3;
  WrongWay = 0;
  DirX[0] = TrackPath[3][3];
  DirY[0] = TrackPath[4][3];
  DirZ[0] = TrackPath[5][3];
  PosX[0] = TrackPath[0][3] + x;
  PosY[0] = y;
  PosZ[0] = TrackPath[2][3] + z;
  s.CamDirX = DirX[0];
  s.CamDirY = DirY[0];
  s.CamDirZ = DirZ[0];
  // A slot out of reach of the start point on a circuit (the front slots of a network race)
  // follows the path from the point nearest it, behind the start line, so that neither the first
  // step's search nor the first pass of the line counts as a lap.
  s.BehindLine = 0;
  const Int n = PathCount();
  if (n >= 3 && Races.at(static_cast<size_t>(CurRace)).TypeTrack == 0 && HorizontalTo(PosX[0], PosZ[0], 3) > PathReach) {
    Int nearest = 3;
    for (Int k = 2; k <= n; ++k)
      if (HorizontalTo(PosX[0], PosZ[0], k) < HorizontalTo(PosX[0], PosZ[0], nearest)) nearest = k;
    // Only a nearest point in the second half of the path lies behind the line: with 400 points,
    // slot 390 starts at index 390 with BehindLine set, and its first crossing adds no lap.
    if (nearest > n / 2 && HorizontalTo(PosX[0], PosZ[0], nearest) <= PathReach) {
      s.PathIndex = s.LastPathIndex = nearest;
      s.BehindLine = 1;
    }
  }
  s.HitDist = 0;
  s.ProbeLane = {-12, -3, 0, 3, 12};
  s.PathCheckIndex = s.PathIndex;
  s.Roll = 0;
  s.WheelSteer = 0;
  NonFiniteTicks = 0;
}

void InitMyCar(Single x, Single y, Single z) {
  Stepping car(Car, kCarRules);
  StartOnGrid(x, y, z);
  PoseFrame(Body());
  if (FrRacer[0]) PoseFrame(*FrRacer[0]);
}

// Puts the vehicle on its current path point, half a unit above it and facing along the track, or
// further on if a network racer is within 40 units. A path of fewer than 3 points leaves it where
// it is.
void ReturnToTrack() {
  auto& s = S();
  const Int n = PathCount();
  if (n < 3) return;
  s.PathIndex = std::clamp<Int>(s.PathIndex, 2, n);
  // One pass over the path at most, past the points near a network racer that has been heard.
  int moved = 0;
  for (Int i = 1; i <= NetSlots && i < static_cast<Int>(NetRacerHeard.size()); ++i) {
    if (!NetRacerHeard[static_cast<size_t>(i)]) continue;
    const size_t k = static_cast<size_t>(i);
    // The count of moves is shared by all racers, so a track crowded from end to end still ends
    // the search.
    while (moved < n && HorizontalTo(PosX[k], PosZ[k], s.PathIndex) < 40) {
      s.PathIndex += 1;
      if (s.PathIndex > n) s.PathIndex = 2;
      ++moved;
    }
  }
  const size_t k = At(s.PathIndex);
  Body().SetOrientation(nullptr, TrackPath[3][k], TrackPath[4][k], TrackPath[5][k], 0, 1, 0);
  Body().SetPosition(nullptr, TrackPath[0][k], TrackPath[1][k] + 0.5f, TrackPath[2][k]);
  ZeroMotion();
  s.Gear = 1;
  // Keys still marked as held would drive the car off again at once, so they are cleared along
  // with the motion.
  KeyLeft = KeyRight = KeyUp = KeyDown = KeySpace = KeyCtrl = 0;
}

void ResetCarOnTrack() {
  Stepping car(Car, kCarRules);
  ReturnToTrack();
  Car.Roll = 0;
}

void ResetPlayerOnTrack() {
  if (NCar[0] > 49)
    MoveMoto::ResetMotoOnTrack();
  else
    ResetCarOnTrack();
}

// Puts the player on a grid slot, then the network racers. Without network racers the player takes
// slot 12 and becomes pilot 1; on line the pilot number picks the slot, and one outside 1 to 12
// falls back to 12.
void PlaceRacersOnGrid() {
  modRoutine::SetGridPositions();
  Int slot = 12;
  // Placed as on line only when the race has network racers (the client is active).
  if (NetSlots > 0) {
    slot = NumPilot;
    if (slot < 1 || slot > 12) {
      std::fprintf(stderr, "quarvex: pilot number %d has no grid slot; the player starts on slot 12\n", slot);
      slot = 12;
    }
  } else {
    NumPilot = 1;
  }
  GridSlotOfPlayer = slot;
  if (!CameraMode) {
    const auto& g = GridSlot[static_cast<size_t>(slot)];
    if (V().Kind != 0)
      MoveMoto::InitMyMoto(g.X, g.Y, g.Z);
    else
      InitMyCar(g.X, g.Y, g.Z);
  }
  const auto& g11 = GridSlot[11];
  // The network racers are all set up at the position of slot 11 with height 0. Vehicle numbers
  // above 49 are motorbikes and take the other path.
  for (Int i = 1; i <= NetSlots; ++i) {
    if (NCar[static_cast<size_t>(i)] > 49)
      MoveOppMoto::InitOppMoto(i, g11.X, 0, g11.Z);
    else
      MoveOppCar::InitOppCar(i, g11.X, 0, g11.Z);
  }
}

}  // namespace MoveCar
