/*
 * Replays the received states of network racers 1 and 2 on their frames in the scene. The Start
 * functions reset a racer and take it out of the scene; after that each tick goes through Replay,
 * which brings the racer in at its pilot's first state and then updates sounds, lights, skids,
 * body, smoke, wheels and rider in a fixed order. ReplayState keeps what must last between ticks,
 * apart for cars and motorcycles, while poses, speeds and FxState live in shared globals.
 * UseReplay supplies the effect hooks and the platform; an unset hook is skipped, and without a
 * platform errors pass on to the caller.
 */
#include "game/online/move_opp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/data/net_racers.h"
#include "game/race/race_platform.h"
#include "game/sound/mod_sound3d.h"
#include "platform/rm/scene.h"
#include "platform/sound/direct_sound.h"
#include "platform/sys/error.h"

namespace qv::online {

using namespace modDeclareVar;
using qv::rm::Combine;

namespace {

race::RacePlatform* gPlatform = nullptr;
ReplayEffects gFx;

// Slot 0 is there so that a racer's number is its index; it is never replayed.
constexpr size_t kRacers = 3;  // network racers 1 and 2
constexpr Int kLastRacer = 2;
std::array<ReplayState, kRacers> gCar{}, gMoto{};

// A state the replay cannot pose a racer from: skipped, and reported once a race. The checks at
// decode keep such states out; this stands behind them for whatever else writes Pilots.
struct Unfit {};

bool Finite(std::initializer_list<Single> vs) {
  for (Single v : vs)
    if (!std::isfinite(v)) return false;
  return true;
}

// Runs before the tick touches anything, so an unfit state leaves the racer as it was.
void CheckFit(const PilotState& p) {
  if (!Finite({p.Step, p.Speed, p.RpmRatio, p.Steer, p.SlideL, p.SlideR, p.Roll, p.Rpm, p.GripSpeed, p.PosX, p.PosY,
               p.PosZ, p.DirX, p.DirY, p.DirZ, p.Wheelie}))
    throw Unfit{};
  constexpr Single kFar = 1e6f;
  if (std::fabs(p.PosX) > kFar || std::fabs(p.PosY) > kFar || std::fabs(p.PosZ) > kFar) throw Unfit{};
  // With no horizontal part the direction is zero or parallel to the up vector (0, 1, 0) that step
  // 8 passes, and no orientation follows from it.
  if (p.DirX == 0 && p.DirZ == 0) throw Unfit{};
}

rm::Frame& Racer(size_t n) {
  const auto& f = FrRacer.at(n);
  if (!f) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: FrRacer(" + std::to_string(n) + ")");
  return *f;
}

// Combine::Before puts the turn ahead of the frame's present transform, so the axis is the frame's
// own. Of several such calls, the last one added acts first.
void Turn(rm::Frame& f, Single ax, Single ay, Single az, Single a) { f.AddRotation(Combine::Before, ax, ay, az, a); }
void Move(rm::Frame& f, Single x, Single y, Single z) { f.AddTranslation(Combine::Before, x, y, z); }
// Parts a model does not have are null frames and are skipped.
void TurnIf(const FramePtr& f, Single ax, Single ay, Single az, Single a) {
  if (f) Turn(*f, ax, ay, az, a);
}

void Lights(Int state, Int n) {
  if (gFx.SetBrakeLights) gFx.SetBrakeLights(state, n, NightRace);
}
void Skid(Int n, Int op) {
  if (gFx.SkidMarks) gFx.SkidMarks(n, op);
}
// Op 0 would make every racer's puffs again in the middle of a race: only emit and fade pass.
void SmokeOf(Int n, Int op) {
  // Anything but 1 becomes 2, so an FxState still at 0 fades and does not rebuild.
  if (gFx.Smoke) gFx.Smoke(0, n, op == 1 ? 1 : 2);
}
void Leg(Int n, Int count, Int phase) {
  if (gFx.AnimateLeg) gFx.AnimateLeg(n, count, phase);
}
void Frequency(Int buffer, double hz) {
  // A result of 0 leaves the buffer's frequency as it was.
  if (const Long f = modSound3D::BufferFrequency(hz)) modSound3D::SetBufferFreq(buffer, f);
}

bool InScene(size_t n) { return FrRacer[n] && frScene && FrRacer[n]->GetParent() == frScene; }

// The start shared by both kinds: the pose at path point 2 plus the offsets, written where the
// racer's pilot's states go, and the racer out of the scene until that pilot is heard.
void Start(ReplayState& r, Int n, Single x, Single y, Single z, bool placeFrame) {
  // The callers clamp n just to get a valid reference: n = 5 arrives with slot 2's state, and this
  // return keeps that slot from being reset.
  if (n < 1 || n >= static_cast<Int>(kRacers)) return;
  const size_t k = static_cast<size_t>(n);
  // Also clears Logged and W, so an unfit state can be reported again in the new race and the
  // steering count starts at 0.
  r = {};
  // TrackPath rows 0 to 2 hold the position and rows 3 to 5 the direction.
  DirX[k] = TrackPath[3][2];
  DirY[k] = TrackPath[4][2];
  DirZ[k] = TrackPath[5][2];
  PosX[k] = TrackPath[0][2] + x;
  PosY[k] = TrackPath[1][2] + y;
  PosZ[k] = TrackPath[2][2] + z;
  const Int pilot = NetRacerPilotNo[k];
  if (pilot >= 1 && pilot <= 11) {
    auto& p = Pilots[static_cast<size_t>(pilot)];
    p.PosX = PosX[k], p.PosY = PosY[k], p.PosZ = PosZ[k];
    p.DirX = DirX[k], p.DirY = DirY[k], p.DirZ = DirZ[k];
  }
  RacerSpeed[k] = 0;
  // Cars are placed at once; a motorcycle's frame gets its pose from the first replayed tick.
  if (placeFrame && FrRacer[k]) FrRacer[k]->SetPosition(frScene.get(), PosX[k], PosY[k], PosZ[k]);
  if (InScene(k)) frScene->DeleteChild(FrRacer[k]);
}

void ReportFailure(const std::exception& e, bool moto) {
  // The bare throw passes on the exception being handled, so this function may be called only from
  // inside a catch block.
  if (!gPlatform) throw;
  const std::string text = e.what();
  try {
    gPlatform->CloseDirectX();
    gPlatform->ShowMouseCursor(true);
  } catch (...) {
  }
  if (moto)
    gPlatform->ShowMessageBox(text + " in: MoveOppMoto", race::MessageStyle::kCritical);
  else
    gPlatform->ShowMessageBox(text, race::MessageStyle::kOkOnly);
  throw race::ReportedFailure(text);
}

// Each leg runs through states 0 to 3: in 1 its count goes from 1 to 12, in 2 it is held there, in
// 3 it goes on from 13 to 24 and then both return to 0. Phases 0 and 1 belong to the left leg, 2
// and 3 to the right. For example, state 0 with the left key up and Step 3 becomes state 1 and
// plays count 1. The counts start each tick from the pilot's record, because c is a copy.
void LegsOnEarth(PilotState& c, Int n) {
  const Single step = c.Step;
  if (c.LegStateL > 1 && step <= 2) c.LegStateL = 3;
  if (c.KeyLeft == 0 && c.LegStateL == 0 && step > 2) c.LegStateL = 1;
  if (c.KeyLeft == 1 && c.LegStateL > 1 && c.Steer > 1) c.LegStateL = 3;
  if (c.LegStateL == 1 && c.LegCountL < 12) {
    ++c.LegCountL;
    Leg(n, c.LegCountL, 0);
    if (c.LegCountL == 12) c.LegStateL = 2;
  }
  if (c.LegStateL == 3 && c.LegCountL > 11) {
    ++c.LegCountL;
    Leg(n, c.LegCountL, 1);
    if (c.LegCountL >= 24) c.LegCountL = 0, c.LegStateL = 0;
  }
  if (c.KeyRight == 0 && c.LegStateR == 0 && step > 2) c.LegStateR = 1;
  if (c.KeyRight == 1 && c.LegStateR > 1 && c.Steer < -1) c.LegStateR = 3;
  if (c.LegStateR == 1 && c.LegCountR < 12) {
    ++c.LegCountR;
    Leg(n, c.LegCountR, 2);
    if (c.LegCountR == 12) c.LegStateR = 2;
  }
  if (c.LegStateR == 3 && c.LegCountR > 11) {
    ++c.LegCountR;
    Leg(n, c.LegCountR, 3);
    if (c.LegCountR >= 24) c.LegCountR = 0, c.LegStateR = 0;
  }
}

// KneeOut is signed: down to -8 the left leg is out, up to 8 the right, at 0.1 radian a unit.
// FeetOut, 0 to 5, spreads both legs at 0.2 a unit. The knee moves out only while FeetOut is 0,
// and the feet only once KneeOut is 0, so the two poses do not mix.
void LegsOnAsphalt(PilotState& c, size_t k) {
  const Int n = static_cast<Int>(k);
  const Single step = c.Step;
  const FramePtr& left = FrLeg[0][k];
  const FramePtr& right = FrLeg[2][k];
  const bool free = c.FeetOut + c.KeySpace + c.KeyDown == 0 && step > 5;
  if (c.KeyLeft == 1 && free) {
    if (c.KneeOut >= -7) {
      --c.KneeOut;
      // The new value picks the leg: going from 0 to -1 turns the left one out, while going from 3
      // to 2 turns the right one back in.
      if (c.KneeOut < 0) TurnIf(left, 0, 1, 0, -0.1f);
      if (c.KneeOut >= 0) TurnIf(right, 0, 1, 0, -0.1f);
    }
  } else if (c.KeyRight == 1 && free) {
    if (c.KneeOut < 8) {
      ++c.KneeOut;
      if (c.KneeOut <= 0) TurnIf(left, 0, 1, 0, 0.1f);
      if (c.KneeOut > 0) TurnIf(right, 0, 1, 0, 0.1f);
    }
  } else {
    if (c.KneeOut < 0) {
      ++c.KneeOut;
      TurnIf(left, 0, 1, 0, 0.1f);
    }
    if (c.KneeOut > 0) {
      --c.KneeOut;
      TurnIf(right, 0, 1, 0, -0.1f);
    }
    if (c.KneeOut == 0 && c.KeySpace + c.KeyDown > 0 && step > 5) {
      if (c.FeetOut <= 4) {
        ++c.FeetOut;
        TurnIf(left, 0, 1, 0, -0.2f);
        TurnIf(right, 0, 1, 0, 0.2f);
      }
    } else if (c.FeetOut > 0) {
      --c.FeetOut;
      TurnIf(left, 0, 1, 0, 0.2f);
      TurnIf(right, 0, 1, 0, -0.2f);
    }
  }
  // The counted leg movement plays only with both legs fully in.
  if (c.FeetOut != 0 || c.KneeOut != 0) return;
  // Counts up to 12 and holds there while Step is 2 or more. A movement already begun is finished
  // at low speed too: count 11 at Step 1 goes to 12 here and to 13 just below, in the same tick.
  if ((step > 2 && c.LegCount < 12) || (c.LegCount >= 1 && c.LegCount <= 11 && step <= 2)) {
    ++c.LegCount;
    Leg(n, c.LegCount, 0);
  }
  if ((step < 2 && c.LegCount > 11) || (step >= 2 && c.LegCount > 12)) {
    ++c.LegCount;
    Leg(n, c.LegCount, 1);
    if (c.LegCount >= 24) c.LegCount = 0;
  }
}

// A racer shown this race whose pilot is heard no more (the connection closed) leaves the scene
// silent, its slide and smoke ended, until its pilot's next state brings it back.
void Withdraw(ReplayState& r, Int n, Int b) {
  const size_t k = static_cast<size_t>(n);
  if (InScene(k)) frScene->DeleteChild(FrRacer[k]);
  // These are the engine, slide and wheelspin buffers, the three that Replay plays.
  for (Int i : {0, 1, 4}) modSound3D::StopBuffer(b + i);
  Skid(n, 2);
  FxState[k] = 2;
  RacerSpeed[k] = 0;
  r.Shown = false;
}

// One tick of racer n, in the order of the player's own step's effects.
void Replay(ReplayState& r, Int n, bool moto) {
  if (n < 1 || n >= static_cast<Int>(kRacers) || n > NetSlots) return;
  const size_t k = static_cast<size_t>(n);
  // Each racer has a block of seven buffers: racer 1 starts at 7, racer 2 at 14.
  const Int b = static_cast<Int>(7 * n);
  if (!NetRacerHeard[k]) {
    // Withdraw clears Shown, so this happens once and later silent ticks just return.
    if (r.Shown) Withdraw(r, n, b);
    return;
  }
  try {
    // The copy: what the tick changes in it goes nowhere else.
    PilotState c = NetRacerState(n);
    CheckFit(c);
    // A car number out of range takes the nearest vehicle: 9 with 6 vehicles uses entry 5.
    const auto& v = Vehicles.at(static_cast<size_t>(std::clamp<Int>(NCar[k], 0, static_cast<Int>(Vehicles.size() - 1))));
    rm::Frame& body = Racer(k);
    if (!r.Shown) {
      // The pilot's first state of the race: the racer joins the scene and its engine starts.
      if (!frScene) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: frScene");
      if (!InScene(k)) frScene->AddChild(FrRacer[k]);
      // The engine loop is started only here; later ticks just change its frequency.
      modSound3D::PlayBuffer(b, modSound3D::DSBPLAY_LOOPING);
      r.Shown = true;
    }
    // 1. The record.
    PosX[k] = c.PosX, PosY[k] = c.PosY, PosZ[k] = c.PosZ;
    DirX[k] = c.DirX, DirY[k] = c.DirY, DirZ[k] = c.DirZ;
    RaceProgress[0][k] = c.Covered;
    RaceProgress[1][k] = c.LapBase;
    RacerSpeed[k] = c.Step;
    // 2. Slide start.
    if (c.Step >= static_cast<Single>(v.SlideMinStep) && (c.Steer > v.GripLimit || c.Steer < -v.GripLimit) && c.InAir == 0) {
      modSound3D::PlayBuffer(b + 1, modSound3D::DSBPLAY_LOOPING);
      FxState[k] = 1;
      Skid(n, 1);
    }
    // 3. Slide sound.
    const double slide = static_cast<double>(c.SlideL) + static_cast<double>(c.SlideR);
    if (slide == 0) {
      modSound3D::StopBuffer(b + 1);
      FxState[k] = 2;
      if (c.KeySpace == 0) Skid(n, 2);
    } else {
      if (c.InAir == 0) {
        FxState[k] = 1;
        Skid(n, 1);
      }
      // A slide of 0.5 gives 5000 Hz; from 1.1025 up the rate stays at 11025.
      Frequency(b + 1, std::min(std::nearbyint(slide * 10000), 11025.0));
    }
    // 4. Engine.
    const double factor = moto && c.Wheelie >= 0 ? 450 : 400;
    // The 20 keeps the pitch above zero at Rpm 0. Rpm 100 asks for 120 * 400 = 48000, or 54000 for
    // a motorcycle with Wheelie at 0 or more.
    Frequency(b, (std::fabs(static_cast<double>(c.Rpm)) + 20) * factor);
    // 5. Brake lights: the throttle leaves them as they are, as the player's pedals do.
    if (moto) {
      Lights(c.KeyDown == 1 && c.KeySpace == 0 ? 2 : 3, n);
    } else if (!(c.KeyUp == 1 && c.KeySpace == 0)) {
      if (c.KeyDown == 1 && c.KeySpace == 0) {
        Lights(2, n);
      } else {
        // Clearing the keys in the copy also affects the steps below: a car with its hand brake on
        // gets no pitch in step 9.
        c.KeyUp = 0;
        c.KeyDown = 0;
        Lights(3, n);
      }
    }
    // 6. On the ground: hand brake and wheelspin.
    if (c.InAir == 0) {
      if (c.KeySpace == 1 && c.Step > 0) {
        Lights(2, n);
        modSound3D::SetBufferFreq(b + 1, 11025);
        modSound3D::PlayBuffer(b + 1, modSound3D::DSBPLAY_LOOPING);
        FxState[k] = 1;
        Skid(n, 1);
      } else if (c.KeyDown == 0) {
        Lights(3, n);
      }
      // With GripSpeed 20 the wheels spin at Speed 27 but not at 26.
      if (c.Speed > c.GripSpeed + 6) {
        modSound3D::PlayBuffer(b + 4, modSound3D::DSBPLAY_LOOPING);
        FxState[k] = 1;
        Skid(n, 1);
      } else if (c.KeySpace == 0 && slide == 0) {
        modSound3D::StopBuffer(b + 4);
        FxState[k] = 2;
        Skid(n, 2);
      }
    }
    // 7. Where its sounds are heard.
    for (Int i = b; i <= b + 4; ++i) {
      const size_t s = static_cast<size_t>(i);
      // Deferred positions take effect only when the listener's deferred settings are committed,
      // which does not happen here.
      if (s < ds3DBuffer.size() && ds3DBuffer[s]) ds3DBuffer[s]->SetPosition(c.PosX, c.PosY, c.PosZ, snd::Apply::kDeferred);
    }
    // 8. Body.
    body.SetOrientation(frScene.get(), c.DirX, c.DirY, c.DirZ, 0, 1, 0);
    body.SetPosition(frScene.get(), c.PosX, c.PosY, c.PosZ);
    if (!moto) Turn(body, 0, 0, 1, c.Roll);
    // 9. Pitch under throttle and brake.
    if (c.Rpm > 0 && c.Gear > 1) {
      const Single a = v.PitchUp * 2;
      if (c.KeyUp == 1)
        Turn(body, 1, 0, 0, -a);
      else if (c.KeyDown == 1)
        Turn(body, 1, 0, 0, a);
    }
    // 10. Shadow.
    if (!NightRace && !FogOn && ShRacer[k]) ShRacer[k]->SetPlane(0, c.PosY - 5, 0, 0, 2, 0);
    // 11. Smoke or dust.
    if (RoadEarth != 0) {
      const Int op = c.Step > 1 ? 1 : 2;
      SmokeOf(n, op);
      FxState[k] = op;
    } else {
      SmokeOf(n, FxState[k]);
    }
    if (moto) {
      // A motorcycle's tick gives the heard racers from FirstNetRacer on a further smoke pass,
      // each with its own FxState or, on earth, with 1.
      for (Int i = FirstNetRacer; i <= NetSlots && i < static_cast<Int>(kRacers); ++i) {
        if (!NetRacerHeard[static_cast<size_t>(i)]) continue;
        SmokeOf(i, RoadEarth != 0 ? 1 : FxState[static_cast<size_t>(i)]);
      }
    }
    // 12. Wheels.
    const Single t = c.Step / 5;
    TurnIf(FrWheel[0][k], 1, 0, 0, t);
    if (!moto) TurnIf(FrWheel[1][k], 1, 0, 0, t);
    TurnIf(FrWheel[2][k], 1, 0, 0, t);
    // 13. Front wheel steering.
    const Single limit = static_cast<Single>(v.MaxSteer) / 10;
    auto pivots = [&](Single s) {
      TurnIf(FrSteer[0][k], 0, 1, 0, s);
      if (!moto) TurnIf(FrSteer[1][k], 0, 1, 0, s);
    };
    // W is the sum of the turns given to the pivots, which keep their angle between ticks. Each
    // change of w therefore needs the same turn of the pivots, or the two drift apart.
    Single& w = r.W;
    if (c.KeyLeft == 1) {
      if (w > -limit) {
        // Near the limit half of the remaining angle is taken, so w never passes it. With limit
        // 0.5 and SteerRate 0.1, w = 0 moves by 0.05 and w = -0.45 by 0.025.
        const Single s = w - v.SteerRate < -limit ? (limit - std::fabs(w)) / 2 : v.SteerRate / 2;
        w -= s;
        pivots(-s);
      }
    } else if (c.KeyRight == 1) {
      if (w < limit) {
        const Single s = w + v.SteerRate > limit ? (limit - std::fabs(w)) / 2 : v.SteerRate / 2;
        w += s;
        pivots(s);
      }
    } else {
      if (w > 0) {
        // Back to the centre by the same rule: with SteerBack 0.1, w = 0.03 loses 0.015, so it
        // does not swing past 0.
        const Single s = w - v.SteerBack < 0 ? std::fabs(w) / 2 : v.SteerBack / 2;
        w -= s;
        pivots(-s);
      }
      if (w < 0) {
        const Single s = w + v.SteerBack > 0 ? std::fabs(w) / 2 : v.SteerBack / 2;
        w += s;
        pivots(s);
      }
    }
    // 14. The rider's legs, the wheelie and the lean.
    if (moto) {
      if (RoadEarth != 0)
        LegsOnEarth(c, n);
      else
        LegsOnAsphalt(c, k);
      // The moves around each turn shift its pivot: the wheelie turns about the point 15 behind
      // the body's origin, the lean about the point 5 below it. Leaving out either half of a pair
      // would displace the body.
      Move(body, 0, 0, -15);
      Turn(body, 1, 0, 0, -c.Wheelie);
      Move(body, 0, 0, 15);
      Move(body, 0, -5, 0);
      Turn(body, 0, 0, 1, c.Roll / 1.5f);
      Move(body, 0, 5, 0);
    }
  } catch (const Unfit&) {
    if (!r.Logged) {
      std::fprintf(stderr, "quarvex: network racer %d: a state of pilot %d cannot be replayed; its ticks are skipped\n",
                   static_cast<int>(n), static_cast<int>(NetRacerPilotNo[k]));
      // Stays set until Start resets the state, which keeps the message to one a race.
      r.Logged = true;
    }
  } catch (const race::ReportedFailure&) {
    // Passed on unchanged, so that a failure already shown is not reported a second time.
    throw;
  } catch (const std::exception& e) {
    ReportFailure(e, moto);
  }
}

}  // namespace

// The effects are copied, but the platform is kept as a plain pointer and must outlive the replay.
void UseReplay(race::RacePlatform* platform, const ReplayEffects& effects) {
  gPlatform = platform;
  gFx = effects;
}

// Out-of-range numbers are clamped: -1 reads slot 0 and 7 reads slot 2.
const ReplayState& CarReplay(Int n) { return gCar.at(static_cast<size_t>(std::clamp<Int>(n, 0, kLastRacer))); }
const ReplayState& MotoReplay(Int n) { return gMoto.at(static_cast<size_t>(std::clamp<Int>(n, 0, kLastRacer))); }

}  // namespace qv::online

namespace MoveOppCar {
void StartOppCar(qv::Int n, qv::Single x, qv::Single y, qv::Single z) {
  using namespace qv::online;
  Start(gCar.at(static_cast<size_t>(std::clamp<qv::Int>(n, 0, kLastRacer))), n, x, y, z, true);
}
void MoveOppCar(qv::Int n, qv::Int /*view*/) {
  using namespace qv::online;
  // Any n other than 1 or 2 is ignored, so slot 0 is never posed.
  if (n >= 1 && n < static_cast<qv::Int>(kRacers)) Replay(gCar[static_cast<size_t>(n)], n, false);
}
}  // namespace MoveOppCar

namespace MoveOppMoto {
void StartOppMoto(qv::Int n, qv::Single x, qv::Single y, qv::Single z) {
  using namespace qv::online;
  Start(gMoto.at(static_cast<size_t>(std::clamp<qv::Int>(n, 0, kLastRacer))), n, x, y, z, false);
}
void MoveOppMoto(qv::Int n, qv::Int /*view*/) {
  using namespace qv::online;
  if (n >= 1 && n < static_cast<qv::Int>(kRacers)) Replay(gMoto[static_cast<size_t>(n)], n, true);
}
}  // namespace MoveOppMoto
