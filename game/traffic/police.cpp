#include "game/traffic/police.h"

#include <cmath>
#include <numbers>

#include "game/data/mod_declare_var.h"
#include "game/race/race_platform.h"
#include "game/traffic/opp_traffic.h"
#include "game/vehicles/move_car.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/rm_math.h"
#include "platform/rm/scene.h"
#include "platform/sys/random.h"

namespace modOppTraffic {

namespace {

using namespace modDeclareVar;
using qv::race::MediaPlayer;

size_t At(Int slot) { return static_cast<size_t>(slot); }

// The siren player of police slot s; none outside the seven players.
bool SirenOf(Int slot, MediaPlayer& player) {
  const int k = slot - 3;
  if (k < 0 || k > 6) return false;
  player = static_cast<MediaPlayer>(static_cast<int>(MediaPlayer::kSiren0) + k);
  return true;
}

void SilenceSiren(Int slot) {
  MediaPlayer m;
  if (!SirenOf(slot, m)) return;
  auto& platform = qv::vehicles::Platform();
  platform.MediaStop(m);
  platform.SetMediaPosition(m, 0);
}

void SetSirenVolume(Int slot, Long volume) {
  MediaPlayer m;
  if (SirenOf(slot, m)) qv::vehicles::Platform().SetMediaVolume(m, volume);
}

Single PathCount() { return TrackPath[0][0]; }
Single PathAt(int c, long k) {
  if (k < 0 || k > kTrackPathPoints) return 0;
  return TrackPath[static_cast<size_t>(c)][static_cast<size_t>(k)];
}

constexpr Single kTurn = 6.28f;

// The rotors' own turns, kept as angles so that their frames stay true rotations however long
// the race (a matrix combined with a turn every tick drifts).
Single mainRotorAngle = 0, tailRotorAngle = 0;

void TurnRotor(const FramePtr& rotor, Single& angle, Single ax, Single ay, Single az) {
  if (!rotor) return;
  angle = static_cast<Single>(std::fmod(static_cast<double>(angle) + 5.0, 2 * std::numbers::pi));
  // The pivot is the local translation, kept exactly.
  const auto& m = rotor->GetTransform().m;
  const Single x = m[3][0], y = m[3][1], z = m[3][2];
  auto turned = qv::rm::Mat4::Rotation({ax, ay, az}, angle);
  turned.m[3][0] = x;
  turned.m[3][1] = y;
  turned.m[3][2] = z;
  rotor->SetTransform(turned);
}

// The player's point now: distance covered less the lap base.
Single PlayerPoint() { return static_cast<Single>(RaceProgress[0][0] - RaceProgress[1][0]); }

}  // namespace

Long SirenVolume(Single p, Single pos) {
  Long v = qv::CLng(2000.0 - std::fabs(static_cast<double>(p) + 40 - pos));
  if (v < 0) v = 0;
  v = qv::CLng(-(9640.0 - static_cast<double>(v) * SirenFactor));
  if (v < -9640) v = -9640;
  return v;
}

void ResetCaughtPlayer() {
  // In camera mode frCamera is the spectator's camera, and no vehicle of the player races.
  if (CameraMode) return;
  MoveCar::ResetPlayerOnTrack();
}

void LoadSiren(Int slot, Int m) {
  MediaPlayer player;
  if (!SirenOf(slot, player)) return;
  auto& platform = qv::vehicles::Platform();
  platform.SetMediaVolume(player, -9640);
  platform.SetMediaFile(player, AppPath + "\\car\\" + (m == 24 ? "SirenaPI.mp3" : "SirenaPA.mp3"));
  platform.MediaStop(player);
  platform.SetMediaPosition(player, 0);
}

void StartRotorSound(Int slot) {
  MediaPlayer player;
  if (!SirenOf(slot, player)) return;
  auto& platform = qv::vehicles::Platform();
  platform.SetMediaVolume(player, -9640);
  platform.SetMediaFile(player, AppPath + "\\car\\Copter.mp3");
  platform.MediaPlay(player);
}

void MovePolice(Int i, Single p) {
  const size_t s = At(i);
  auto& flags = OppTrafFlags[s];
  // Lap reset: the player's lap base moved since the end of the last step.
  if (RaceProgress[1][0] != OppTrafVars.TrafficLapSeen) {
    flags.Chasing = qv::kFalse;
    OppTrafSpeed[s] = static_cast<Single>(1 + qv::sys::RandomBelow(2));
    SilenceSiren(i);
  }
  // Block: the chasing car has got 120 points ahead of the player.
  if (OppTrafPos[s] > p + 120 && flags.Chasing) {
    ResetCaughtPlayer();
    flags.Chasing = qv::kFalse;
    OppTrafSpeed[s] = static_cast<Single>(qv::sys::RandomBelow(3));
    Police.Blocks = static_cast<Int>(Police.Blocks + 1);
    ShowFines = qv::kTrue;
    SilenceSiren(i);
  }
  // Chase start: the player comes within 40 to 59 points of it.
  const int r = qv::sys::RandomBelow(20);
  if (OppTrafPos[s] < p + 40 + static_cast<Single>(r) && !flags.Chasing) {
    flags.Chasing = qv::kTrue;
    MediaPlayer m;
    if (SirenOf(i, m)) qv::vehicles::Platform().MediaPlay(m);
  }
  SetSirenVolume(i, SirenVolume(p, OppTrafPos[s]));
}

void MoveCopter(Int slot) {
  if (slot == -1) {
    OppTrafVars.CopterAngle = 0;
    OppTrafVars.CopterState = 0;
    OppTrafVars.CopterCount = 0;
    OppTrafVars.CopterLapSeen = 0;
    OppTrafVars.TrafficLapSeen = 0;
    mainRotorAngle = tailRotorAngle = 0;
    return;
  }
  const size_t s = At(slot);
  auto& v = OppTrafVars;
  auto& flags = OppTrafFlags[s];
  auto& pos = OppTrafPos[s];
  auto& speed = OppTrafSpeed[s];
  const auto& fr = FrOppTraf[s];
  const Single n = PathCount();
  TurnRotor(frRotorMain, mainRotorAngle, 0, 1, 0);
  TurnRotor(frRotorTail, tailRotorAngle, 1, 0, 0);

  const long k = qv::CLng(pos);
  const Single X = PathAt(0, k), Y = PathAt(1, k), Z = PathAt(2, k);
  auto place = [&](Single x, Single y, Single z) {
    if (fr) fr->SetPosition(frScene.get(), x, y, z);
  };
  switch (v.CopterState) {
    case 0:  // circle over its point
      v.CopterAngle += 0.05f;
      if (v.CopterAngle > kTurn) v.CopterAngle = 0;
      if (fr) fr->AddRotation(qv::rm::Combine::Replace, 0, 1, 0, -v.CopterAngle);
      place(X + 200 * std::cos(v.CopterAngle), Y + 120, Z + 200 * std::sin(v.CopterAngle));
      break;
    case 1:  // chase along the path
      speed += 0.1f;
      if (fr) fr->SetOrientation(frScene.get(), PathAt(3, k), PathAt(4, k), PathAt(5, k), 0, 1, 0);
      place(X, Y + 20, Z);
      break;
    case 2:  // turn about and come down
      if (fr) fr->AddRotation(qv::rm::Combine::Before, 0, 1, 0, -0.16f);
      place(X, Y + 20 - static_cast<Single>(v.CopterCount / 2), Z);
      ++v.CopterCount;
      if (v.CopterCount > 19) {
        v.CopterCount = 0;
        v.CopterState = 3;
      }
      break;
    case 3:  // tilt
      if (fr) fr->AddRotation(qv::rm::Combine::Before, 1, 0, 0, 0.04f);
      place(X, Y + 10, Z);
      ++v.CopterCount;
      if (v.CopterCount >= 20) {
        v.CopterCount = 0;
        v.CopterAngle = 0;
        v.CopterState = 4;
      }
      break;
    case 4:  // hover low over the road and sway
      v.CopterAngle += 0.1f;
      if (v.CopterAngle > kTurn) v.CopterAngle = 0;
      place(X, Y + 10, Z + 30 * std::sin(v.CopterAngle));
      break;
    case 5:  // climb away
      place(X, Y + 10 + static_cast<Single>(v.CopterCount), Z);
      v.CopterCount = static_cast<Int>(v.CopterCount + 2);
      if (v.CopterCount >= 241) {
        v.CopterCount = 0;
        v.CopterAngle = 0;
        v.CopterState = 6;
      }
      break;
    default: {  // reappear 500 to 800 points ahead of the player
      Single next = PlayerPoint() + 500 + static_cast<Single>(10 * qv::sys::RandomBelow(31));
      // Onto the path however short it is; the lap base stays as it is.
      if (n >= 2) {
        while (next > n) next -= n;
        if (next < 2) next = 2;
      }
      pos = next;
      flags.Chasing = qv::kFalse;
      speed = 0;
      // A climb or descent cut short by a lap leaves no count behind for the next one.
      v.CopterCount = 0;
      v.CopterState = 0;
      break;
    }
  }
  if (speed > 10) speed -= 0.1f;
  pos += speed;
  const Int e = RacerEntry(slot);
  const size_t es = static_cast<size_t>(e < 0 ? 0 : e);
  if (pos >= n) {
    pos = 2;
    if (e >= 0) RaceProgress[1][es] += qv::CLng(n);
  }
  if (pos < 2) pos = n;
  if (e >= 0) RaceProgress[0][es] = qv::CLng(static_cast<double>(RaceProgress[1][es]) + pos);
  const Single p = PlayerPoint();
  if (flags.IsPolice) {
    if (RaceProgress[1][0] != v.CopterLapSeen) {
      flags.Chasing = qv::kFalse;
      speed = 0;
      v.CopterState = 6;
    }
    if (pos > p + 250 && flags.Chasing) {
      v.CopterState = 2;
      speed = 0;
      flags.Chasing = qv::kFalse;
    }
    if (pos < p + 120 && v.CopterState == 4 && fr && FrRacer[0]) {
      const auto a = FrRacer[0]->GetPosition(frScene.get());
      const auto b = fr->GetPosition(frScene.get());
      const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
      if (std::sqrt(dx * dx + dy * dy + dz * dz) < 40) {
        flags.Chasing = qv::kFalse;
        speed = 0;
        ResetCaughtPlayer();
        v.CopterState = 5;
        Police.Blocks = static_cast<Int>(Police.Blocks + 1);
        ShowFines = qv::kTrue;
      }
    }
    if (p > pos && v.CopterState == 0) {
      v.CopterState = 1;
      flags.Chasing = qv::kTrue;
    }
    if (p > pos && v.CopterState == 4) {
      v.CopterState = 5;
      speed = 0;
      flags.Chasing = qv::kFalse;
    }
  }
  SetSirenVolume(slot, SirenVolume(p, pos));
  if (e >= 0 && fr) {
    const auto w = fr->GetPosition(frScene.get());
    PosX[es] = w.x;
    PosY[es] = w.y;
    PosZ[es] = w.z;
  }
  v.CopterLapSeen = RaceProgress[1][0];
}

}  // namespace modOppTraffic
