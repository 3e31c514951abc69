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


// What the steering saw this tick, for the speed plan.
struct Steering {
  double error;    // from the heading to the path ahead, in radians; positive: turn right
  double rawStep;  // the speed the revs stand for
};

// Steering: along the path's direction a little ahead, pulled back onto the line by the
// vehicle's sideways offset from it; `drift` is the angle by which a slide carries the travel off
// the heading. Sets the arrow keys.
Steering Steer(const MoveCar::DriveState& s, const VehicleRec& v, int near, double& lastHeading, double drift) {
  const float step = std::max(s.Step, 0.0f);
  const size_t k = static_cast<size_t>(near);
  const double px = TrackPath[0][k], pz = TrackPath[2][k];
  double dx = TrackPath[3][k], dz = TrackPath[5][k];
  const double dl = std::hypot(dx, dz);
  if (dl > 0) dx /= dl, dz /= dl;
  const double lateral = (PosX[0] - px) * dz - (PosZ[0] - pz) * dx;  // positive: right of the line
  const int look = static_cast<int>(std::clamp(step * 2.0f, 10.0f, 80.0f));
  const size_t a = static_cast<size_t>(Ahead(near, look));
  const double pathHeading = std::atan2(TrackPath[3][a], TrackPath[5][a]);
  const double pull = std::atan2(lateral, std::max(60.0, step * 10.0));
  const double heading = std::atan2(DirX[0], DirZ[0]);
  double error = pathHeading - std::clamp(pull, -0.35, 0.35) - heading - drift;
  while (error > M_PI) error -= 2 * M_PI;
  while (error < -M_PI) error += 2 * M_PI;
  // What the last tick turned, slides included, is still turning the vehicle.
  double rate = lastHeading > -100 ? heading - lastHeading : 0;
  while (rate > M_PI) rate -= 2 * M_PI;
  while (rate < -M_PI) rate += 2 * M_PI;
  lastHeading = heading;
  const double errorDeg = (error - 0.5 * rate) * 180 / M_PI;
  // The speed the revs stand for: while the wheels spin the vehicle runs at its grip speed, and
  // off the throttle it jumps to this one.
  const double rawStep = s.Gear == 1 ? step : std::max(step, s.RpmRatio * (v.Cilinder / 10) / 5);
  const bool spinning = rawStep > step + 1.2;
  // The turn a held key would give this tick, in degrees; beyond the grip limit the tyres slide,
  // and while the wheels spin any steering becomes slide.
  const bool right = errorDeg > 0;
  const double held = right ? std::max(0.0f, -s.Steer) : std::max(0.0f, s.Steer);
  const double turn = std::min<double>(held + v.SteerRate, v.MaxSteer);
  const bool slides = step >= v.SlideMinStep && turn > v.GripLimit;
  const double need = spinning ? 6 * v.GripLimit : slides ? 1.5 * v.GripLimit : 0;
  const bool press = std::fabs(errorDeg) >= turn * 0.7 && std::fabs(errorDeg) >= need;
  KeyLeft = press && !right ? 1 : 0;
  KeyRight = press && right ? 1 : 0;
  return {error, rawStep};
}

// Speed: slow enough now that braking reaches, at every bend within reach, a speed whose turn a
// tick the tyres hold, planned with `share` of the grip. The brake takes Brake revs a tick; the
// revs ratio of the gear turns that into speed. Sets the pedals; `launch` holds the throttle.
void Pedals(const MoveCar::DriveState& s, const VehicleRec& v, int near, const Steering& now, float share,
            float cruise, bool launch) {
  const double holdTurn = std::max<double>(v.GripLimit, v.SteerRate) * share * M_PI / 180;
  const double ratio = std::max(1.0f, std::fabs(s.Ratio[static_cast<size_t>(std::clamp<int>(s.Gear, 0, 7))]));
  const double decel = std::max(0.05, 0.6 * v.Brake / ratio * (v.Cilinder / 10) / 5);
  double targetStep = static_cast<double>(cruise) / 5;
  for (int d = 0; d < 2000; d += 10) {
    const int p0 = Ahead(near, d), p1 = Ahead(near, d + 30);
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
  if (std::fabs(now.error) > 0.6) targetStep = std::min(targetStep, 8.0);
  KeyUp = 0;
  KeyDown = 0;
  if (launch || now.rawStep < targetStep)
    KeyUp = 1;
  else if (now.rawStep > targetStep * 1.08)
    KeyDown = 1;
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
  // A slide carries the car sideways, Step / 10 for each unit of slide, so it travels off its
  // heading: aim the travel, not the nose, along the path.
  const double slide = car.SlideL - car.SlideR;
  const Steering now = Steer(car, v, near_, lastHeading_, std::fabs(slide) < 5 ? 0 : std::atan(slide / 10.0));
  Pedals(car, v, near_, now, turnShare, cruise, car.Gear == 1);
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
  const Steering now = Steer(bike, v, near_, lastHeading_, 0);
  Pedals(bike, v, near_, now, rideShare, cruise, bike.Gear == 1 && !dirt);
}

}  // namespace qv::test
