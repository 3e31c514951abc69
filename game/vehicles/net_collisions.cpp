// The car's contact with the network racers: probe points walked out of the body frame in its
// own axes, each tested against a box around a network racer's position.
#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/sound/mod_sound3d.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"

namespace MoveCar {

using namespace modDeclareVar;
using qv::rm::Combine;

namespace {

// The box around a racer (strict) and the rear shove at standstill are the stepped vehicle's.
constexpr Single kSpacing = 4;
constexpr Single kAhead = 200, kHitAhead = 30, kBehind = 20, kBeside = 12, kNear = 200;

qv::rm::Frame& Body() {
  if (!frCamera) throw qv::Error(qv::kErrInvalidCall, "The race has no camera frame");
  return *frCamera;
}
void Move(Single x, Single z) { Body().AddTranslation(Combine::Before, x, 0, z); }

bool Meets(size_t n) {
  const qv::rm::Vec3 p = Body().GetPosition(nullptr);
  const Single box = SteppedRules().HitBox;
  return std::fabs(p.x - PosX[n]) < box && std::fabs(p.z - PosZ[n]) < box && std::fabs(p.y - PosY[n]) < box;
}

void HitSounds(bool side) {
  const bool ground = Stepped().InAir == 0;
  if (ground || SteppedRules().CrashSoundInAir) modSound3D::PlayBuffer(2, 0);
  if (!ground) return;
  modSound3D::SetBufferFreq(1, 11025);
  modSound3D::PlayBuffer(1, side ? modSound3D::DSBPLAY_LOOPING : 0);
}

void SlideAway(size_t lane) {
  auto& s = Stepped();
  if (lane < 2) {
    HitSounds(false);
    s.SlideL += 1;
    s.SlideR = 0;
  } else if (lane > 2) {
    HitSounds(false);
    s.SlideR += 1;
    s.SlideL = 0;
  }
}

void Forward(size_t n) {
  auto& s = Stepped();
  for (size_t k = 0; k < 5; ++k) {
    const Single lane = s.ProbeLane[k];
    Move(lane, 0);
    Single d = 0;
    while (d <= kAhead) {
      Move(0, kSpacing);
      if (Meets(n)) {
        if (d < kHitAhead) {
          s.HitDist = static_cast<Int>(d + 1);
          if (k == 2)
            Body().AddRotation(Combine::Before, 1, 0, 0, -0.5f);  // nose up, at the probe point
          else
            SlideAway(k);
        }
        d += kSpacing;
        break;
      }
      d += kSpacing;
    }
    Move(0, -d);
    Move(-lane, 0);
  }
}

void Rear(size_t n) {
  auto& s = Stepped();
  for (size_t k = 0; k < 5; ++k) {
    const Single lane = s.ProbeLane[k];
    Move(lane, 0);
    Single d = 0;
    while (d <= kBehind) {
      Move(0, -kSpacing);
      if (Meets(n)) {
        SlideAway(k);
        // Held at its standstill value: reversing slowly would make it grow without bound.
        const Single shove = SteppedRules().Shove;
        const Single step1 = s.Step + 1;
        if (step1 != 0) s.Rpm += std::clamp(shove / step1, -shove, shove);
        d += kSpacing;
        break;
      }
      d += kSpacing;
    }
    Move(0, d);
    Move(-lane, 0);
  }
}

void Side(size_t n, bool left) {
  auto& s = Stepped();
  const Single out = left ? -kSpacing : kSpacing;
  for (size_t k = 0; k < 5; ++k) {
    const Single lane = s.ProbeLane[k];
    Move(0, lane);
    Single d = 0;
    while (d <= kBeside) {
      Move(out, 0);
      if (Meets(n)) {
        Body().AddRotation(Combine::Before, 0, 1, 0, left ? 0.01f : -0.01f);
        const Single push = std::fabs(s.Steer / 10) * (s.Step + 1);
        if (left) {
          s.SlideL += push;
          s.SlideR = 0;
        } else {
          s.SlideR += push;
          s.SlideL = 0;
        }
        HitSounds(true);
        d += kSpacing;
        break;
      }
      d += kSpacing;
    }
    Move(left ? d : -d, 0);
    Move(0, -lane);
  }
}

}  // namespace

void CollideWithNetRacers() {
  for (Int i = 1; i <= NetSlots && i < static_cast<Int>(NetRacerHeard.size()) && i < static_cast<Int>(PosX.size()); ++i) {
    const size_t n = static_cast<size_t>(i);
    // A racer whose pilot has sent nothing yet stands nowhere.
    if (!NetRacerHeard[n]) continue;
    const qv::rm::Vec3 c = Body().GetPosition(nullptr);
    const Single dx = c.x - PosX[n], dz = c.z - PosZ[n];
    const Single dist = std::sqrt(dx * dx + dz * dz);
    if (!(dist <= kNear)) continue;
    Forward(n);
    if (dist <= kBehind) Rear(n);
    if (dist <= kBeside) {
      Side(n, true);
      Side(n, false);
    }
  }
}

}  // namespace MoveCar
