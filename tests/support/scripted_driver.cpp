#include "support/scripted_driver.h"

#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/move_moto.h"

namespace qv::test {

using namespace modDeclareVar;

namespace {

int Count() { return static_cast<int>(std::clamp<double>(std::nearbyint(TrackPath[0][0]), 0, kTrackPathPoints)); }
bool Circuit() { return Races.at(static_cast<size_t>(CurRace)).TypeTrack == 0; }

// Point k + d along the path (a circuit continues at point 2 past its end).
int Ahead(int k, int d) {
  const int n = Count();
  int j = k + d;
  if (Circuit()) {
    while (j > n) j -= n - 1;
    while (j < 2) j += n - 1;
  }
  return std::clamp(j, 2, n);
}

float Dist2(int k) {
  const float dx = PosX[0] - TrackPath[0][static_cast<size_t>(k)];
  const float dz = PosZ[0] - TrackPath[2][static_cast<size_t>(k)];
  return dx * dx + dz * dz;
}

// The turn from the path's direction at point a to that at point b, in radians.
double TurnBetween(int a, int b) {
  const double ha = std::atan2(TrackPath[3][static_cast<size_t>(a)], TrackPath[5][static_cast<size_t>(a)]);
  const double hb = std::atan2(TrackPath[3][static_cast<size_t>(b)], TrackPath[5][static_cast<size_t>(b)]);
  double d = hb - ha;
  while (d > M_PI) d -= 2 * M_PI;
  while (d < -M_PI) d += 2 * M_PI;
  return std::fabs(d);
}

}  // namespace

void ScriptedDriver::FindNear() {
  const int n = Count();
  if (n < 3) return;
  if (near_ < 2) {
    near_ = 3;
    float best = Dist2(3);
    for (int k = 2; k <= n; ++k)
      if (Dist2(k) < best) best = Dist2(k), near_ = k;
    return;
  }
  // The car moves on by at most some tens of points a tick.
  int best = near_;
  float bestD = Dist2(near_);
  for (int d = -20; d <= 200; ++d) {
    const int k = Ahead(near_, d);
    if (Dist2(k) < bestD) bestD = Dist2(k), best = k;
  }
  near_ = best;
}

void ScriptedDriver::Tick() {
  if (Vehicles.at(static_cast<size_t>(NCar[0])).Kind != 0) return RideTick();
  const MoveCar::DriveState& car = MoveCar::Car;
  const auto& v = Vehicles.at(static_cast<size_t>(NCar[0]));
  FindNear();
  if (near_ < 2) return;
  KeyA = KeyZ = KeySpace = KeyCtrl = KeyF1 = 0;
  // The automatic box leaves neutral only at the up-shift revs, after some three seconds of
  // revving on the grid, and keeps the revs ratio they give: the car stands while the opponents
  // around it move off (or back onto it), then leaves at once at a speed the dirt brakes cannot
  // take off before a near bend. The manual box's first gear starts from the standing ratio, so
  // the car pulls away in it (one press, the latch released between presses) and the automatic
  // box takes over from there.
  const bool pullAway = car.Gear == 1;
  GearType[0] = pullAway ? 1 : 0;
  if (pullAway) KeyA = car.ShiftUpLatch == 0 ? 1 : 0;
  // A car that has hardly moved on along the path for some three seconds is stuck (its nose
  // against a bank, or falling where no probe finds ground): the player's way out is F1.
  // (A point-to-point road has nothing ahead of its last points.)
  if (Circuit() || near_ < Count() - 20) {
    int moved = lastNear_ < 2 ? 0 : near_ - lastNear_;
    if (Circuit() && moved < -Count() / 2) moved += Count() - 1;
    lastNear_ = near_;
    progress_ += std::max(moved, 0);
    if (++stuckTicks_ >= 100) {
      if (progress_ < 10) KeyF1 = 1;
      stuckTicks_ = progress_ = 0;
    }
  }
  const float step = std::max(car.Step, 0.0f);

  // Steering: along the path's direction a little ahead, pulled back onto the line by the car's
  // sideways offset from it.
  const size_t k = static_cast<size_t>(near_);
  const double px = TrackPath[0][k], pz = TrackPath[2][k];
  double dx = TrackPath[3][k], dz = TrackPath[5][k];
  const double dl = std::hypot(dx, dz);
  if (dl > 0) dx /= dl, dz /= dl;
  const double lateral = (PosX[0] - px) * dz - (PosZ[0] - pz) * dx;  // positive: right of the line
  const int look = static_cast<int>(std::clamp(step * 2.0f, 10.0f, 80.0f));
  const size_t a = static_cast<size_t>(Ahead(near_, look));
  const double pathHeading = std::atan2(TrackPath[3][a], TrackPath[5][a]);
  const double pull = std::atan2(lateral, std::max(60.0, step * 10.0));
  const double heading = std::atan2(DirX[0], DirZ[0]);
  // A slide carries the car sideways, Step / 10 for each unit of slide, so it travels off its
  // heading: aim the travel, not the nose, along the path.
  const double slide = car.SlideL - car.SlideR;
  const double drift = std::fabs(slide) < 5 ? 0 : std::atan(slide / 10.0);
  double error = pathHeading - std::clamp(pull, -0.35, 0.35) - heading - drift;  // positive: turn right
  while (error > M_PI) error -= 2 * M_PI;
  while (error < -M_PI) error += 2 * M_PI;
  // What the last tick turned, slides included, is still turning the car.
  double rate = lastHeading_ > -100 ? heading - lastHeading_ : 0;
  while (rate > M_PI) rate -= 2 * M_PI;
  while (rate < -M_PI) rate += 2 * M_PI;
  lastHeading_ = heading;
  const double errorDeg = (error - 0.5 * rate) * 180 / M_PI;
  // The speed the revs stand for: while the wheels spin the car runs at its grip speed, and
  // off the throttle it jumps to this one.
  const double rawStep = car.Gear == 1 ? step : std::max(step, car.RpmRatio * (v.Cilinder / 10) / 5);
  const bool spinning = rawStep > step + 1.2;
  // The turn a held key would give this tick, in degrees; beyond the grip limit the car slides,
  // and while the wheels spin any steering becomes slide.
  const bool right = errorDeg > 0;
  const double held = right ? std::max(0.0f, -car.Steer) : std::max(0.0f, car.Steer);
  const double turn = std::min<double>(held + v.SteerRate, v.MaxSteer);
  const bool slides = step >= v.SlideMinStep && turn > v.GripLimit;
  const double need = spinning ? 6 * v.GripLimit : slides ? 1.5 * v.GripLimit : 0;
  const bool press = std::fabs(errorDeg) >= turn * 0.7 && std::fabs(errorDeg) >= need;
  KeyLeft = press && !right ? 1 : 0;
  KeyRight = press && right ? 1 : 0;

  // Speed: slow enough now that braking reaches, at every bend within reach, a speed whose
  // turn a tick the tyres hold. The brake takes Brake revs a tick; the revs ratio of the gear
  // turns that into speed.
  const double holdTurn = std::max<double>(v.GripLimit, v.SteerRate) * turnShare * M_PI / 180;
  const double ratio = std::max(1.0f, std::fabs(car.Ratio[static_cast<size_t>(std::clamp<int>(car.Gear, 0, 7))]));
  const double decel = std::max(0.05, 0.6 * v.Brake / ratio * (v.Cilinder / 10) / 5);
  double targetStep = static_cast<double>(cruise) / 5;
  for (int d = 0; d < 2000; d += 10) {
    const int p0 = Ahead(near_, d), p1 = Ahead(near_, d + 30);
    if (p0 == p1) break;
    const double bend = TurnBetween(p0, p1) / 30;  // radians per unit
    if (bend <= 1e-4) continue;
    const double allowed = holdTurn / bend;
    const double reachable = std::sqrt(allowed * allowed + 2 * decel * std::max(0, d - 40));
    targetStep = std::min(targetStep, reachable);
  }
  // Where steering alone starts a slide at any speed worth driving (dirt), stay below the speed
  // at which it does.
  if (v.GripLimit < v.SteerRate) targetStep = std::min(targetStep, v.SlideMinStep - 0.5);
  targetStep = std::max(targetStep, 6.0);
  // Off the line or pointing away: ease off.
  if (std::fabs(error) > 0.6) targetStep = std::min(targetStep, 8.0);
  KeyUp = 0;
  KeyDown = 0;
  if (car.Gear == 1 || rawStep < targetStep)
    KeyUp = 1;
  else if (rawStep > targetStep * 1.08)
    KeyDown = 1;
}

// The motorbike. Its lean moves nothing but the bike's and the camera's pose and the rider leaves
// the wheelie alone, so the rider steers and brakes by the tyres as the car's driver does; what
// differs is the bike's grip, its weak brakes on dirt and its launch. The automatic box leaves
// neutral only at the shift revs, which throws the bike off the line at some twenty units a tick;
// on dirt, where any bend slides the tyres from ten units a tick on, the rider takes the manual
// box, lets the clutch out at once and stays in first gear below that speed.
void ScriptedDriver::RideTick() {
  const auto& bike = MoveMoto::Moto;
  const auto& v = Vehicles.at(static_cast<size_t>(NCar[0]));
  FindNear();
  if (near_ < 2) return;
  const bool dirt = v.GripLimit < v.SteerRate;
  KeyA = KeyZ = KeySpace = KeyCtrl = KeyF1 = 0;
  GearType[0] = dirt ? 1 : 0;
  // The manual box takes a shift on a fresh press: every other tick while in neutral.
  if (dirt && bike.Gear == 1 && bike.ShiftUpLatch == 0) KeyA = 1;
  const float step = std::max(bike.Step, 0.0f);

  // Steering: along the path a little ahead, pulled back onto the line by the sideways offset;
  // what the last tick turned is still turning the bike.
  const size_t k = static_cast<size_t>(near_);
  const double px = TrackPath[0][k], pz = TrackPath[2][k];
  double dx = TrackPath[3][k], dz = TrackPath[5][k];
  const double dl = std::hypot(dx, dz);
  if (dl > 0) dx /= dl, dz /= dl;
  const double lateral = (PosX[0] - px) * dz - (PosZ[0] - pz) * dx;  // positive: right of the line
  const int look = static_cast<int>(std::clamp(step * 2.0f, 10.0f, 80.0f));
  const size_t a = static_cast<size_t>(Ahead(near_, look));
  const double pathHeading = std::atan2(TrackPath[3][a], TrackPath[5][a]);
  const double pull = std::atan2(lateral, std::max(60.0, step * 10.0));
  const double heading = std::atan2(DirX[0], DirZ[0]);
  double error = pathHeading - std::clamp(pull, -0.35, 0.35) - heading;  // positive: turn right
  while (error > M_PI) error -= 2 * M_PI;
  while (error < -M_PI) error += 2 * M_PI;
  double rate = lastHeading_ > -100 ? heading - lastHeading_ : 0;
  while (rate > M_PI) rate -= 2 * M_PI;
  while (rate < -M_PI) rate += 2 * M_PI;
  lastHeading_ = heading;
  const double errorDeg = (error - 0.5 * rate) * 180 / M_PI;
  const double rawStep = bike.Gear == 1 ? step : std::max(step, bike.RpmRatio * (v.Cilinder / 10) / 5);
  const bool spinning = rawStep > step + 1.2;
  const bool right = errorDeg > 0;
  const double held = right ? std::max(0.0f, -bike.Steer) : std::max(0.0f, bike.Steer);
  const double turn = std::min<double>(held + v.SteerRate, v.MaxSteer);
  const bool slides = step >= v.SlideMinStep && turn > v.GripLimit;
  const double need = spinning ? 6 * v.GripLimit : slides ? 1.5 * v.GripLimit : 0;
  const bool press = std::fabs(errorDeg) >= turn * 0.7 && std::fabs(errorDeg) >= need;
  KeyLeft = press && !right ? 1 : 0;
  KeyRight = press && right ? 1 : 0;

  // Speed: slow enough that braking reaches, at every bend within reach, a speed whose turn a
  // tick the tyres hold.
  const double holdTurn = std::max<double>(v.GripLimit, v.SteerRate) * rideShare * M_PI / 180;
  const double ratio = std::max(1.0f, std::fabs(bike.Ratio[static_cast<size_t>(std::clamp<int>(bike.Gear, 0, 7))]));
  const double decel = std::max(0.05, 0.6 * v.Brake / ratio * (v.Cilinder / 10) / 5);
  double targetStep = static_cast<double>(cruise) / 5;
  for (int d = 0; d < 2000; d += 10) {
    const int p0 = Ahead(near_, d), p1 = Ahead(near_, d + 30);
    if (p0 == p1) break;
    const double bend = TurnBetween(p0, p1) / 30;
    if (bend <= 1e-4) continue;
    const double allowed = holdTurn / bend;
    const double reachable = std::sqrt(allowed * allowed + 2 * decel * std::max(0, d - 40));
    targetStep = std::min(targetStep, reachable);
  }
  if (dirt) targetStep = std::min(targetStep, v.SlideMinStep - 0.5);
  targetStep = std::max(targetStep, 6.0);
  if (std::fabs(error) > 0.6) targetStep = std::min(targetStep, 8.0);
  KeyUp = 0;
  KeyDown = 0;
  if ((bike.Gear == 1 && !dirt) || rawStep < targetStep)
    KeyUp = 1;
  else if (rawStep > targetStep * 1.08)
    KeyDown = 1;
}

}  // namespace qv::test
