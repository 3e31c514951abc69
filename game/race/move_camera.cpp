/*
 * Steers the camera mode: MoveTvCamera chooses a trackside camera or a chase view, places a
 * private frame there and hands its pose to the platform. Aim, Fixed, Chase and AlongPath move
 * only that frame; Apply passes the result on. The frame and state_ last between calls until
 * ForgetTvCamera drops them. UseRace has to supply a platform first, since Platform throws without
 * one. AdvanceDemoVehicle and DrawTrackMap read the same TrackPath table but need no platform.
 */
#include "game/race/move_camera.h"

#include <algorithm>
#include <cmath>

#include "game/data/mod_declare_var.h"
#include "game/race/camera_file.h"
#include "game/race/race_setup_rules.h"
#include "platform/draw/canvas.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"

namespace MoveCamera {

using namespace modDeclareVar;
using qv::race::Pose;

namespace {

TvCameraState state_;
// The camera as the step left it: its own frame in world axes, so that a turn "relative to
// itself" is the frame's own, and nothing else that moves frCamera reaches it.
FramePtr camera_;
qv::race::RacePlatform* platform_ = nullptr;
std::function<FramePtr(Int)> racerFrame_;

qv::rm::Frame& Camera() {
  if (!camera_) camera_ = qv::rm::Frame::Create(nullptr);
  return *camera_;
}

qv::race::RacePlatform& Platform() {
  if (!platform_) throw qv::Error(qv::kErrInvalidCall, "The camera mode has no race to watch");
  return *platform_;
}

// Bounds an index to the columns of TrackPath. TrackPath[0][0] holds the point count; for a path
// point, rows 0 to 2 are its position and rows 3 to 5 its direction.
size_t PathIndex(int k) { return static_cast<size_t>(std::clamp(k, 0, kTrackPathPoints)); }

qv::game::Vector3 PathPoint(int k) {
  const size_t i = PathIndex(k);
  return {TrackPath[0][i], TrackPath[1][i], TrackPath[2][i]};
}

// The frame of racer r: a network racer's on line, else the computer-driven racer's.
FramePtr FollowedFrame(Int r) {
  if (r < 1 || r > FollowableRacers()) return {};
  if (NetSlots > 0) return FrRacer[static_cast<size_t>(r)];
  return racerFrame_ ? racerFrame_(r) : FramePtr{};
}

// Height is left out, so raising the camera does not bring the switch to the next one nearer.
// Differences of 30 in X and 40 in Z give 50.
Single HorizontalDistance(const qv::game::Vector3& a, const qv::rm::Vec3& b) {
  const double dx = static_cast<double>(a.X) - b.x, dz = static_cast<double>(a.Z) - b.z;
  return static_cast<Single>(std::sqrt(dx * dx + dz * dz));
}

// The three placements, on the camera's own frame only.
void Aim(Int r, Single x, Single y, Single z) {
  auto& cam = Camera();
  cam.SetPosition(nullptr, x, y, z);
  const FramePtr racer = FollowedFrame(r);
  if (!racer) return;
  // Measured in the camera's own axes, so the position has to be set first. The height part is
  // dropped below, which leaves a turn about the camera's own Y axis.
  const qv::rm::Vec3 rel = racer->GetPosition(&cam);
  // A racer straight above or below gives no direction: the camera keeps its own.
  cam.SetOrientation(&cam, rel.x, 0, rel.z, 0, 1, 0);
}

void Fixed(Single x, Single y, Single z, Single A, Single B) {
  auto& cam = Camera();
  // Angles are in radians. With B at 0 the view is level, and an A of about 1.571 looks along
  // world Z. An A of 0 keeps the earlier orientation, whatever B is.
  if (A != 0 && B == 0)
    cam.SetOrientation(nullptr, std::cos(A), 0, std::sin(A), 0, 1, 0);
  else if (A != 0)
    cam.SetOrientation(nullptr, std::cos(B), std::sin(B), std::sin(A), 0, 1, 0);
  cam.SetPosition(nullptr, x, y, z);
}

void Chase(Int r, Single dx, Single dy, Single dz, bool ahead) {
  const FramePtr racer = FollowedFrame(r);
  if (!racer) return;
  auto& cam = Camera();
  const qv::rm::Vec3 at = racer->GetPosition(nullptr);
  cam.SetPosition(nullptr, at.x, at.y, at.z);
  // The offset is laid out in the axes the camera still has from the step before, because the turn
  // to the racer's heading comes last.
  cam.AddTranslation(qv::rm::Combine::Before, dx, dy, dz);
  qv::rm::Vec3 dir, up;
  racer->GetOrientation(&cam, &dir, &up);
  if (!ahead) {
    dir.x = -dir.x;
    dir.z = -dir.z;
  }
  cam.SetOrientation(&cam, dir.x, dir.y, dir.z, 0, 1, 0);
}

// With no racer to turn to: level along the path at point k.
void AlongPath(int k, const qv::game::Vector3& at) {
  auto& cam = Camera();
  const size_t i = PathIndex(k);
  cam.SetOrientation(nullptr, TrackPath[3][i], 0, TrackPath[5][i], 0, 1, 0);
  cam.SetPosition(nullptr, at.X, at.Y, at.Z);
}

Pose CameraPose() {
  const auto& cam = Camera();
  const qv::rm::Vec3 pos = cam.GetPosition(nullptr);
  qv::rm::Vec3 dir, up;
  cam.GetOrientation(nullptr, &dir, &up);
  Pose p;
  p.Pos = {pos.x, pos.y, pos.z};
  p.Front = {dir.x, dir.y, dir.z};
  p.Up = {up.x, up.y, up.z};
  return p;
}

// frCamera takes the camera's pose.
Pose Apply() {
  const Pose p = CameraPose();
  Platform().SetCameraPose(p);
  return p;
}

// Steps through 1 .. cameras and wraps: with 4 cameras, 4 becomes 5 and then 1. Clearing Shown
// gives the next camera its full count of ticks.
void NextCamera(Int cameras) {
  state_.Current = static_cast<Int>(state_.Current + 1);
  if (state_.Current > cameras) state_.Current = 1;
  state_.Shown = 0;
}

}  // namespace

const TvCameraState& State() { return state_; }

void ForgetTvCamera() {
  state_ = {};
  camera_.reset();
}

// The platform is a plain pointer and not owned: replace it or set it to null before the object
// goes away.
void UseRace(qv::race::RacePlatform* platform, std::function<FramePtr(Int)> racerFrame) {
  platform_ = platform;
  racerFrame_ = std::move(racerFrame);
}

Int FollowableRacers() {
  if (NetSlots > 0) return std::min<Int>(NetSlots, 10);
  // A LastOpp of 3 gives racers 1 to 4, and -1 gives none.
  return static_cast<Int>(std::clamp<int>(LastOpp + 1, 0, 10));
}

std::vector<qv::race::PanelText> CameraPanelTexts(Int camera, Single distance, Int racer) {
  return {{10, 0, "Current Camera: " + std::to_string(camera)},
          {10, 15, "Distance View mt.: " + qv::race::FormatMoney(static_cast<double>(distance))},
          {10, 30, "Camera follow Pilot n.: " + std::to_string(racer)},
          {200, 0, "Laps 12/52"}};
}

void MoveTvCamera() {
  auto& platform = Platform();
  auto& s = state_;
  if (!s.Initialised) {
    s.DemoPos = {0, 100, 50, 150, 200};
    s.Followed = 1;
    s.Current = 1;
    s.Initialised = true;
  }
  // The height keys are not cleared here, so the camera moves by 1 at each call while one is set.
  // F1 and F2 are cleared once used, to move on by a single racer.
  if (KeyPgUp == 1) s.Height = s.Height + 1;
  if (KeyPgDn == 1) s.Height = s.Height - 1;
  // What an earlier race left may not exist on this track or in this field.
  const Int cameras = static_cast<Int>(std::clamp<int>(MoveCamera::CamTable[0].CamCount, 0, qv::game::kMaxCameras));
  const Int racers = FollowableRacers();
  if (s.Current < 1 || s.Current > cameras) s.Current = 1;
  if (racers >= 1 && (s.Followed < 1 || s.Followed > racers)) s.Followed = 1;
  if (KeyF1 == 1 && s.Followed > 1) {
    s.Followed = static_cast<Int>(s.Followed - 1);
    KeyF1 = 0;
  }
  if (KeyF2 == 1 && s.Followed < racers) {
    s.Followed = static_cast<Int>(s.Followed + 1);
    KeyF2 = 0;
  }
  const FramePtr racer = FollowedFrame(s.Followed);
  const Int shownRacer = racers >= 1 ? s.Followed : Int(0);

  if (cameras >= 1) {
    const qv::game::TrackCamera& c = MoveCamera::CamTable[static_cast<size_t>(s.Current)];
    const int k = qv::game::CameraBasePoint(c);
    const qv::game::Vector3 base = PathPoint(k);
    s.Position = {base.X + c.OffX, base.Y + c.OffY + s.Height, base.Z + c.OffZ};
    s.Distance = racer ? HorizontalDistance(s.Position, racer->GetPosition(nullptr)) : 0;
    platform.PrintCameraPanel(CameraPanelTexts(s.Current, s.Distance, shownRacer));
    // A CamType other than 0 or 1 moves nothing, and the frame keeps its earlier pose.
    if (c.CamType == 0) {
      if (racer)
        Aim(s.Followed, s.Position.X, s.Position.Y, s.Position.Z);
      else
        AlongPath(k, s.Position);
    } else if (c.CamType == 1) {
      Fixed(s.Position.X, s.Position.Y, s.Position.Z, c.AngleA, c.AngleB);
    }
    // A change of camera shows from the next call, as this call's placement is done. The distance
    // has to exceed SwitchDist: at 200, a racer 200 away keeps the camera and one 201 away changes
    // it. With no racer to measure, kCycleTicks calls bring the change.
    if (racer) {
      s.Shown = 0;
      if (s.Distance > static_cast<Single>(c.SwitchDist)) NextCamera(cameras);
    } else if (++s.Shown >= kCycleTicks) {
      NextCamera(cameras);
    }
  } else if (racer) {
    // 20 up and 60 behind in the camera's axes, looking the way the racer heads. The panel shows
    // this view as camera 0.
    Chase(s.Followed, 0, 20, -60, true);
    const qv::rm::Vec3 at = Camera().GetPosition(nullptr);
    s.Position = {at.x, at.y, at.z};
    s.Distance = HorizontalDistance(s.Position, racer->GetPosition(nullptr));
    platform.PrintCameraPanel(CameraPanelTexts(0, s.Distance, shownRacer));
  } else {
    const qv::game::Vector3 start = PathPoint(3);
    s.Position = {start.X, start.Y + 20, start.Z};
    s.Distance = 0;
    AlongPath(3, s.Position);
    platform.PrintCameraPanel(CameraPanelTexts(0, 0, shownRacer));
  }

  const Pose p = Apply();
  PosX[0] = p.Pos.X;
  PosY[0] = p.Pos.Y;
  PosZ[0] = p.Pos.Z;
  DirX[0] = p.Front.X;
  DirY[0] = p.Front.Y;
  DirZ[0] = p.Front.Z;
  platform.PlaceBackground(static_cast<Single>(-(FarView / 2)));
}

void AimCameraAtPilot(Int r, Single x, Single y, Single z) {
  Aim(r, x, y, z);
  Apply();
}

void PlaceFixedCamera(Single x, Single y, Single z, Single A, Single B) {
  Fixed(x, y, z, A, B);
  Apply();
}

// With no frame for racer r the camera stays put, and its present pose is sent again.
void ChaseCamera(Int r, Single dx, Single dy, Single dz, bool ahead) {
  Chase(r, dx, dy, dz, ahead);
  Apply();
}

void AdvanceDemoVehicle(Int n) {
  if (n < 1 || n > 4) return;
  const int points = static_cast<int>(std::clamp<double>(std::nearbyint(TrackPath[0][0]), 0, kTrackPathPoints));
  if (points < 2) return;
  Single& at = state_.DemoPos[static_cast<size_t>(n)];
  at = at + 2;
  // Wraps before the index can reach the point count: with 100 points, 97 moves to 99, while 98
  // would reach 100 and goes to 1.
  if (at > static_cast<Single>(points - 1)) at = 1;
  if (at < 1) at = static_cast<Single>(points - 1);
  const Int k = qv::CInt(at);
  const size_t i = PathIndex(k);
  auto& pilot = Pilots[static_cast<size_t>(n)];
  pilot.DirX = TrackPath[3][i];
  pilot.DirY = TrackPath[4][i];
  pilot.DirZ = TrackPath[5][i];
  pilot.PosX = TrackPath[0][i];
  pilot.PosY = TrackPath[1][i];
  pilot.PosZ = TrackPath[2][i];
  pilot.Covered = qv::CLng(static_cast<double>(pilot.Covered) + k);
}

void DrawTrackMap(qv::draw::Canvas& dc) {
  if (CurRace < 0 || static_cast<size_t>(CurRace) >= Races.size()) return;
  const auto& race = Races[static_cast<size_t>(CurRace)];
  // A count that is not finite becomes 0, so the loop from point 2 plots nothing.
  const double last = std::isfinite(TrackPath[0][0]) ? std::nearbyint(static_cast<double>(TrackPath[0][0])) : 0;
  for (int i = 2; i <= last && i <= kTrackPathPoints; i += 4) {
    // The map is the path seen from above, unscaled: X and Z shifted by the race's HUD corner. An
    // X of 120.4 with a HudLeft of 10 lands on column 130.
    const double x = static_cast<double>(TrackPath[0][static_cast<size_t>(i)]) + race.HudLeft;
    const double y = static_cast<double>(TrackPath[2][static_cast<size_t>(i)]) + race.HudTop;
    // A point off any picture cannot be plotted.
    if (!(std::fabs(x) < 1e6 && std::fabs(y) < 1e6)) continue;
    dc.SetPixel(static_cast<int>(std::lrint(x)), static_cast<int>(std::lrint(y)), qv::draw::RGB(230, 230, 230));
  }
}

}  // namespace MoveCamera
