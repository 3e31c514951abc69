/*
 * Runs the player's motorbike for a tick by threading its own pieces between the shared car
 * pieces, all working on Moto while a Stepping object is alive. The body frame is posed from the
 * stored pose, turned, moved and probed, then read back; only after that do the lean and wheelie
 * tilt the racer and the cockpit camera, so the tilt stays out of the stored pose. MakeRiders
 * builds the leg frames, and AnimateLeg turns them step by step. The leg counters in Moto record
 * turns already made on those frames, so counters and frames have to change together.
 */
#include "game/vehicles/move_moto.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/picks.h"
#include "game/vehicles/crash_damage.h"
#include "game/vehicles/vehicle_effects.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"

namespace MoveMoto {

using namespace modDeclareVar;
using qv::Long;
using qv::rm::Combine;
namespace Shared = MoveCar;

namespace {

MotoState& S() { return Moto; }
// This is the vehicle's record itself, not a copy: what OffRoadGrip writes through it stays until
// it is written back.
qv::game::VehicleRec& V() { return Vehicles.at(static_cast<size_t>(NCar[0])); }
Single GearRatio() { return S().Ratio[static_cast<size_t>(std::clamp<Int>(S().Gear, 0, 7))]; }

qv::rm::Frame& Body() {
  if (!frCamera) throw qv::Error(qv::kErrInvalidCall, "The race has no camera frame");
  return *frCamera;
}
// Combine::Before applies the change in the frame's own axes. A move, a turn and the opposite move
// therefore turn the frame about a point away from its origin, as LeanView and WheelieKey do.
void Move(qv::rm::Frame& f, Single x, Single y, Single z) { f.AddTranslation(Combine::Before, x, y, z); }
void Turn(qv::rm::Frame& f, Single ax, Single ay, Single az, Single a) { f.AddRotation(Combine::Before, ax, ay, az, a); }

// Turns about the frame's own Y axis, when the rider has that leg.
void TurnLegY(size_t leg, Single a) {
  if (const auto& f = FrLeg[leg][0]) Turn(*f, 0, 1, 0, a);
}

MoveCar::StepRules MakeRules() {
  MoveCar::StepRules r;
  r.Joystick = false;
  r.CoastClearsPedals = false;
  r.Turbo = false;
  r.HitBox = 1;
  r.Shove = 100;
  r.CrashSoundInAir = true;
  r.Reset = ResetMotoOnTrack;
  r.Name = "motorbike";
  return r;
}
MoveCar::StepRules gRules = MakeRules();

// Moves a value toward 0 by `by`, never past it.
Single Toward0(Single v, Single by) {
  if (v > 0) return std::max(0.0f, v - by);
  if (v < 0) return std::min(0.0f, v + by);
  return v;
}

// The rider's legs, by racer: whether each is moved out of sight.
constexpr size_t kRiderRacers = 10;
std::array<std::array<bool, kRiderRacers>, 4> gLegHidden{};

// A hidden leg stands 10000 up along its own Y axis. Showing or hiding twice moves nothing, so a
// count played out of order never loses a leg.
void ShowLeg(size_t leg, size_t r, bool show) {
  // The move runs along the leg's own Y axis, so the leg has to have the same X tilt when it is
  // shown as when it was hidden; otherwise the two moves of 10000 would not cancel.
  const auto& f = FrLeg[leg][r];
  if (!f || gLegHidden[leg][r] == !show) return;
  Move(*f, 0, show ? -10000.0f : 10000.0f, 0);
  gLegHidden[leg][r] = !show;
}
void TurnLegX(size_t leg, size_t r, Single a) {
  if (const auto& f = FrLeg[leg][r]) Turn(*f, 1, 0, 0, a);
}

}  // namespace

// Copies the box size from the state at each call, so a change to Moto.HitBox takes effect with
// the next Stepping that is made.
const MoveCar::StepRules& Rules() {
  gRules.HitBox = static_cast<Single>(S().HitBox);
  return gRules;
}

namespace Pieces {

void SendState() {
  if (!OnLine) return;
  // The shared fill comes first, so that the lean written below is the roll that is sent.
  Shared::Pieces::FillPilotState();
  auto& p = Pilots[0];
  const auto& s = S();
  p.Roll = s.Lean;
  p.Wheelie = s.Wheelie;
  p.KneeOut = s.KneeOut;
  p.FeetOut = s.FeetOut;
  p.LegCount = s.LegCount;
  p.LegCountL = s.LegCountL;
  p.LegCountR = s.LegCountR;
  p.LegStateL = s.LegStateL;
  p.LegStateR = s.LegStateR;
  Connect::SendInfo();
}

void PoseBody() { Shared::PoseFrame(Body()); }

void LeanView(Int ExtView) {
  if (ExtView != 0) return;
  Move(Body(), 0, -3, 0);
  Turn(Body(), 0, 0, 1, S().Lean);
  Move(Body(), 0, 3, 0);
}

void OffRoadGrip() {
  auto& s = S();
  auto& v = V();
  const bool off = PathGap > OffRoadDist;
  const bool asphalt = RoadEarth == 0;
  if (off && s.Step > 10) {
    if (asphalt) {
      v.SlideMax = v.SlideMax / 4;
      v.SlideMinStep = qv::CInt(static_cast<double>(v.SlideMinStep) / 2);
      v.GripLimit = v.GripLimit / 4;
      v.SlideDecay = v.SlideDecay / 2;
      v.Brake = v.Brake / 2;
    }
    // On any surface, leaving the road at speed costs revs: with a ratio of 4 in the current gear,
    // 2 a tick, down to 0.
    s.Rpm -= GearRatio() / 2;
    if (s.Rpm < 0) s.Rpm = 0;
  } else if (asphalt && (off || v.Brake != SavedGrip.Brake)) {
    v.Brake = SavedGrip.Brake;
    v.SlideMax = SavedGrip.SlideMax;
    v.SlideDecay = SavedGrip.SlideDecay;
    v.GripLimit = SavedGrip.GripLimit;
    v.SlideMinStep = SavedGrip.SlideMinStep;
  }
}

void Steering(Int ExtView) {
  auto& s = S();
  const auto& v = V();
  const bool outside = ExtView == 1;
  if (KeyLeft == 1 && s.Step != 0) {
    if (s.Steer != v.MaxSteer) {
      // In the outside views a lean left over from the other side is taken back faster, by five
      // RollSteps on top of RollRate. The limit is tested before the addition, so the lean can end
      // up to one RollRate past it.
      if (outside && s.Lean < 0) s.Lean += v.RollStep * 5;
      if (s.Lean < (outside ? 1.0f : 0.4f)) s.Lean += v.RollRate;
    }
    // A bend the other way is forgotten at once, as the car does.
    if (s.Steer < 0) s.Steer = 0;
    // No limit is applied here because TurnLeft holds Steer to MaxSteer; TurnRight does not, so
    // the right branch clamps before calling it.
    s.Steer += v.SteerRate;
    Shared::TurnLeft();
  } else if (KeyRight == 1 && s.Step != 0) {
    if (s.Steer != -v.MaxSteer) {
      if (outside && s.Lean > 0) s.Lean -= v.RollStep * 5;
      if (s.Lean > (outside ? -1.0f : -0.4f)) s.Lean -= v.RollRate;
    }
    if (s.Steer > 0) s.Steer = 0;
    s.Steer -= v.SteerRate;
    if (s.Steer < -v.MaxSteer) s.Steer = -v.MaxSteer;
    Shared::TurnRight();
  } else {
    s.Steer = Toward0(s.Steer, v.SteerBack);
    s.Lean = Toward0(s.Lean, v.RollStep * (outside ? 5 : 3));
  }
}

void EnginePitch() {
  const double factor = S().Wheelie >= 0 ? 450 : 400;
  // The 20 keeps a tone at standstill, 20 * 450 = 9000 Hz, and the absolute value lets negative
  // revs sound like positive ones. At 30 revs the result is 22500 Hz.
  Shared::SetFrequency(0, (std::fabs(static_cast<double>(S().Rpm)) + 20) * factor);
}

void WallProbes() {
  const auto& s = S();
  const double right = ScreenRect.Right;
  const Long y = ScreenRect.Bottom - s.ProbeRow - s.WallRise;
  // The two probes stand at equal distances from the middle of the screen: for a right edge of 640
  // they are at about 246 and 394.
  if (modRoutine::PickWithin(qv::CLng(right / 2.6), y, s.WallReach, 2) != 0) Shared::WallHit(true, false);
  if (modRoutine::PickWithin(qv::CLng(right - right / 2.6), y, s.WallReach, 4) != 0) Shared::WallHit(false, false);
}

void Legs() {
  auto& s = S();
  const Single step = s.Step;
  if (RoadEarth != 0) {
    // Only a finished lift (state 2) can turn into putting down; a lift under way in state 1 runs
    // to frame 12 first.
    if (s.LegStateL > 1 && step <= 2) s.LegStateL = 3;
    // The foot lifts only while its key is up, so one put down for a bend stays down until the key
    // is released.
    if (KeyLeft == 0 && s.LegStateL == 0 && step > 2) s.LegStateL = 1;
    if (KeyLeft == 1 && s.LegStateL > 1 && s.Steer > 1) s.LegStateL = 3;
    if (s.LegStateL == 1 && s.LegCountL < 12) {
      ++s.LegCountL;
      AnimateLeg(0, s.LegCountL, 0);
      if (s.LegCountL == 12) s.LegStateL = 2;
    }
    if (s.LegStateL == 3 && s.LegCountL > 11) {
      ++s.LegCountL;
      AnimateLeg(0, s.LegCountL, 1);
      if (s.LegCountL >= 24) s.LegCountL = 0, s.LegStateL = 0;
    }
    if (KeyRight == 0 && s.LegStateR == 0 && step > 2) s.LegStateR = 1;
    if (KeyRight == 1 && s.LegStateR > 1 && s.Steer < -1) s.LegStateR = 3;
    if (s.LegStateR == 1 && s.LegCountR < 12) {
      ++s.LegCountR;
      AnimateLeg(0, s.LegCountR, 2);
      if (s.LegCountR == 12) s.LegStateR = 2;
    }
    if (s.LegStateR == 3 && s.LegCountR > 11) {
      ++s.LegCountR;
      AnimateLeg(0, s.LegCountR, 3);
      if (s.LegCountR >= 24) s.LegCountR = 0, s.LegStateR = 0;
    }
    return;
  }
  const bool free = KeySpace == 0 && KeyDown == 0 && s.FeetOut == 0 && step > 5;
  if (KeyLeft == 1 && free) {
    // KneeOut is one counter for both knees. Going left from 3 to 2 draws the right knee in; going
    // from 0 to -1 pushes the left one out. Each count matches one turn of 0.1, which is how the
    // knees get back exactly.
    if (s.KneeOut >= -7) {
      --s.KneeOut;
      if (s.KneeOut < 0)
        TurnLegY(0, -0.1f);
      else
        TurnLegY(2, -0.1f);
    }
  } else if (KeyRight == 1 && free) {
    if (s.KneeOut < 8) {
      const Int old = s.KneeOut;
      ++s.KneeOut;
      if (old < 0) TurnLegY(0, 0.1f);
      if (s.KneeOut > 0) TurnLegY(2, 0.1f);
    }
  } else {
    if (s.KneeOut < 0) {
      ++s.KneeOut;
      TurnLegY(0, 0.1f);
    }
    if (s.KneeOut > 0) {
      --s.KneeOut;
      TurnLegY(2, -0.1f);
    }
    // Feet go out only once both knees are in, up to five turns of 0.2 on each side, and come back
    // by the same turns when the keys are released or the bike slows.
    if (s.KneeOut == 0 && KeySpace + KeyDown > 0 && step > 5) {
      if (s.FeetOut <= 4) {
        ++s.FeetOut;
        TurnLegY(0, -0.2f);
        TurnLegY(2, 0.2f);
      }
    } else if (s.FeetOut > 0) {
      --s.FeetOut;
      TurnLegY(0, 0.2f);
      TurnLegY(2, -0.2f);
    }
  }
  // Lift frames wait until knees and feet are back in. Turns about Y and X do not commute, so a Y
  // turn left standing between two X turns would keep the leg from returning to its rest pose.
  if (s.FeetOut != 0 || s.KneeOut != 0) return;
  // A lift once begun is finished even if the bike slows, and the same holds for putting down
  // below. At count 11 and a step of 1, both blocks run in one tick and the count goes to 13.
  if ((step > 2 && s.LegCount < 12) || (s.LegCount > 0 && s.LegCount < 12 && step <= 2)) {
    ++s.LegCount;
    AnimateLeg(0, s.LegCount, 0);
  }
  if ((step < 2 && s.LegCount > 11) || (step >= 2 && s.LegCount > 12)) {
    ++s.LegCount;
    AnimateLeg(0, s.LegCount, 1);
    if (s.LegCount >= 24) s.LegCount = 0;
  }
}

void BodyLeanAndWheelie() {
  const auto& racer = FrRacer[0];
  if (!racer) return;
  const auto& s = S();
  // These turns add to the frame's present pose, so PoseRacer has to set it afresh beforehand or
  // they would pile up from tick to tick.
  Move(*racer, 0, 0, -15);
  Turn(*racer, 1, 0, 0, -s.Wheelie);
  Move(*racer, 0, 0, 15);
  Move(*racer, 0, -5, 0);
  Turn(*racer, 0, 0, 1, s.Lean / 1.5f);
  Move(*racer, 0, 5, 0);
}

void WheelieKey(Int ExtView) {
  auto& s = S();
  // The wheelie stops at 0: below it the bike would ride nose down until the next one.
  if (KeyCtrl == 1 && s.Step > 0) {
    // Well below the upshift revs the wheelie rises and adds revs and grip speed; near them it
    // sinks by 0.01 a tick, and without Ctrl or at standstill by 0.05.
    if (s.Rpm < V().UpShift - 5) {
      if (s.Wheelie < 0.35f) s.Wheelie += 0.05f;
      s.Rpm += 2;
      s.GripSpeed += 10;
    } else if (s.Wheelie > 0) {
      s.Wheelie = std::max(0.0f, s.Wheelie - 0.01f);
    }
  } else if (s.Wheelie > 0) {
    s.Wheelie = std::max(0.0f, s.Wheelie - 0.05f);
  }
  if (ExtView == 0) {
    Move(Body(), 0, 0, -5);
    Turn(Body(), 1, 0, 0, -s.Wheelie);
    Move(Body(), 0, 0, 5);
  }
}

void ClosingPose(Int ExtView) {
  using namespace Shared::Pieces;
  // The pose is read back before LeanView and WheelieKey tilt the camera, or the tilt would enter
  // the stored pose and steer the next tick. The racer is tilted before WheelieKey runs, so it
  // shows the previous tick's wheelie.
  ReadPoseBack();
  PoseRacer(0);
  PedalPitch();
  Shadow(5);
  SmokeAndDust(true);
  SpinWheels();
  FrontPivots();
  Legs();
  BodyLeanAndWheelie();
  LeanView(ExtView);
  WheelieKey(ExtView);
  if (ExtView == 1) SmoothCamera(0.06f, 0.02f, 0.4f);
}

}  // namespace Pieces

void MoveMyMoto(const Int& ExtView) {
  namespace C = Shared::Pieces;
  // Has to live through the whole step: the shared pieces find the motorbike's state and rules
  // through it.
  Shared::Stepping moto(Moto, Rules());
  Shared::MotoCrashState = &Moto;
  const Int ext = ExtView;
  auto& s = S();
  // Lean and Wheelie belong to the motorbike alone, so they are checked here and again at the end,
  // beside the shared guard.
  if (!std::isfinite(s.Lean) || !std::isfinite(s.Wheelie)) {
    Shared::NoteNonFinite();
    s.Lean = s.Wheelie = 0;
  }
  const Shared::KeptPose kept = Shared::BeginGuard();
  Pieces::SendState();
  Pieces::PoseBody();
  C::CheckPoint();
  C::FollowPath();
  // A true result leaves at once, without the closing pose or the end guard.
  if (C::WrongWayEnd()) return;
  C::WrongWayFlag();
  C::LapCrossing();
  // The collision pass writes HitDist only on a contact ahead, so an old distance would otherwise
  // remain. A contact on the third probe step gives 8 + 1 = 9.
  s.HitDist = 0;
  Shared::CollideWithNetRacers();
  C::OffTrack();
  Pieces::OffRoadGrip();
  C::SlideStart();
  C::SlideMotion();
  Pieces::Steering(ext);
  Pieces::EnginePitch();
  C::Pedals();
  C::DriveTrain();
  C::Hud();
  C::MoveForward();
  C::PlaceBackground();
  C::EngineLoad();
  C::GroundProbes();
  Pieces::WallProbes();
  C::Standstill();
  if (KeyF1 == 1) ResetMotoOnTrack();
  Pieces::ClosingPose(ext);
  if (!Shared::EndGuard(kept, 5) || !std::isfinite(s.Lean) || !std::isfinite(s.Wheelie)) s.Lean = s.Wheelie = 0;
}

void InitMyMoto(Single x, Single y, Single z) {
  Shared::Stepping moto(Moto, Rules());
  Shared::MotoCrashState = &Moto;
  Shared::StartOnGrid(x, y, z);
  auto& s = S();
  s.Lean = s.Wheelie = 0;
  // Zeroing the counters moves no leg frame; they fit only legs standing in the pose MakeRiders
  // gives them.
  s.KneeOut = s.FeetOut = 0;
  s.LegCount = s.LegCountL = s.LegCountR = 0;
  s.LegStateL = s.LegStateR = 0;
  s.HitBox = 1;
}

void ResetMotoOnTrack() {
  // Makes its own Stepping, so the return works from outside a step as well as from F1 or the
  // Reset rule inside one.
  Shared::Stepping moto(Moto, Rules());
  Shared::ReturnToTrack();
  Moto.Lean = 0;
}

void MakeRiders() {
  if (!dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  // New legs are created in view, so the flags must say so, or the first ShowLeg could skip its
  // move.
  gLegHidden = {};
  const Int last = std::min<Int>(NetSlots, static_cast<Int>(kRiderRacers - 1));
  auto rides = [](Int r) { return Vehicles.at(static_cast<size_t>(NCar.at(static_cast<size_t>(r)))).Kind != 0; };
  auto folderOf = [](Int r) {
    const auto& v = Vehicles.at(static_cast<size_t>(NCar.at(static_cast<size_t>(r))));
    return qv::sys::JoinWinPath(VehicleDir.at(static_cast<size_t>(std::clamp<Int>(v.Kind, 0, 1))), v.Files.Dir);
  };
  auto load = [](const char* file) {
    auto mesh = modRoutine::LoadMesh(file);
    mesh->Scale(30, 30, 30);
    return mesh;
  };
  struct Pivot {
    Single x, y, z, yaw;
  };
  static constexpr std::array<Pivot, 4> kPivots{{{-2.4f, 0.9f, -11, -0.4f}, {-2, 0.9f, -12, 0}, {2.35f, 0.9f, -11.3f, 0.4f}, {2.1f, 0.9f, -12, 0}}};
  static constexpr std::array<const char*, 4> kLegFiles{"GambaS.X", "GambGiuS.X", "GambaD.X", "GambGiuD.X"};
  for (Int r = 0; r <= last; ++r) {
    if (!rides(r)) continue;
    const auto& racer = FrRacer.at(static_cast<size_t>(r));
    if (!racer) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: FrRacer");
    modRoutine::ChDir(folderOf(r));
    const size_t i = static_cast<size_t>(r);
    for (size_t leg = 0; leg < 4; ++leg) {
      auto mesh = load(kLegFiles[leg]);
      // The pivot holds the leg's offset from the racer, so later turns of the leg frame are about
      // the leg's own origin.
      auto pivot = dxRM->CreateFrame(racer);
      auto& f = FrLeg[leg][i];
      f = dxRM->CreateFrame(pivot);
      f->AddVisual(mesh);
      const Pivot& p = kPivots[leg];
      pivot->SetPosition(racer.get(), p.x, p.y, p.z);
      if (p.yaw != 0) Turn(*f, 0, 1, 0, p.yaw);
    }
    // On asphalt the left foot is down and the right one on its peg; any other surface counts as
    // earth, where both feet are down.
    ShowLeg(0, i, false);
    // On asphalt Legs plays only the left foot's phases, so the right foot has to start on its
    // peg.
    ShowLeg(RoadEarth == 0 ? 3 : 2, i, false);
  }
  for (Int r = 0; r <= last; ++r) {
    if (!rides(r)) continue;
    const auto& racer = FrRacer.at(static_cast<size_t>(r));
    modRoutine::ChDir(folderOf(r));
    auto torso = load("Corpo1.X");
    torso->Scale(1, 0.6f, 0.8f);
    auto f = dxRM->CreateFrame(racer);
    f->SetPosition(racer.get(), 0.08f, 1, -12.5f);
    f->AddVisual(torso);
  }
}

void AnimateLeg(Int racer, Int count, Int phase) {
  if (racer < 0 || racer >= static_cast<Int>(kRiderRacers) || phase < 0 || phase > 3) return;
  const size_t r = static_cast<size_t>(racer);
  // The leg on the peg and the leg put down, of the phase's side.
  const size_t peg = phase < 2 ? 0 : 2, down = peg + 1;
  const Int n = count;
  if (phase == 0 || phase == 2) {
    // Counts 1 to 6 tilt the lowered leg by -0.6 in all; 7 undoes that and swaps the legs; 8 to 12
    // bring the peg leg from -0.5 back to 0. Callers raise the count before the call, since a
    // count of 0 would add a turn too many.
    if (n >= 0 && n <= 6) {
      TurnLegX(down, r, -0.1f);
    } else if (n == 7) {
      ShowLeg(peg, r, true);
      TurnLegX(peg, r, -0.5f);
      TurnLegX(down, r, 0.6f);
      ShowLeg(down, r, false);
    } else if (n >= 8 && n <= 12) {
      TurnLegX(peg, r, 0.1f);
    }
    return;
  }
  if (n >= 13 && n <= 17) {
    TurnLegX(peg, r, -0.1f);
  } else if (n == 18) {
    // The tilt is undone before the leg is hidden, and the other leg is shown before it is tilted,
    // so that each 10000 move runs along an untilted axis. Frames 19 to 24 then take the -0.6 back
    // to 0.
    TurnLegX(peg, r, 0.5f);
    ShowLeg(peg, r, false);
    ShowLeg(down, r, true);
    TurnLegX(down, r, -0.6f);
  } else if (n >= 19 && n <= 24) {
    TurnLegX(down, r, 0.1f);
  }
}

}  // namespace MoveMoto
