/*
 * Drives the computer's vehicles: opponents and police in slots 0 to 9, ordinary traffic from
 * kFirstTraffic on. InitOpponents and InitTraffic fill the parallel OppTraf arrays, MakeCar builds
 * a frame and a mesh for each slot, and MoveTraffic advances a whole set by one step. A slot's
 * place is a position along TrackPath plus a sideways lane, from which Place sets the frame.
 * InitOpponents has to run before MakeCar(0), because its police and helicopter flags choose the
 * models and the way they are built. With fewer than three path points no slot is started, built
 * or moved.
 */
#include "game/traffic/opp_traffic.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/picks.h"
#include "game/race/mesh_resources.h"
#include "game/race/race_platform.h"
#include "game/sound/mod_sound3d.h"
#include "game/traffic/police.h"
#include "game/vehicles/deform_mesh.h"
#include "game/vehicles/vehicle_hooks.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/sys/random.h"

namespace modOppTraffic {

namespace {

using namespace modDeclareVar;

constexpr int kErrObjectNotSet = 91;
constexpr uint32_t kPaintFace = 0xFF2300AEu;
constexpr uint32_t kBrakeFace = 0xFFFF0000u;
constexpr uint32_t kBrakeUnlit = 0xFFFAFAFAu;

// The sets' slot ranges as the race's counts give them.
Int LastOppSlot() { return std::clamp<Int>(LastOpp, -1, 9); }
Int LastTrafficSlot() { return std::clamp<Int>(LastTraffic, 9, 19); }
Int FirstOf(Int set) { return set == 0 ? Int(0) : kFirstTraffic; }
// Loops include this slot, so a LastOpp of -1 gives set 0 no pass at all, and a LastOpp above 9
// still stops at slot 9.
Int LastOf(Int set) { return set == 0 ? LastOppSlot() : LastTrafficSlot(); }

Single PathCount() { return TrackPath[0][0]; }
// A path row: what lies beyond the table reads as a zero row.
Single PathAt(int c, long k) {
  // StepSlot looks 50 points ahead of a slot, which near the table's end would otherwise read
  // outside it.
  if (k < 0 || k > kTrackPathPoints) return 0;
  return TrackPath[static_cast<size_t>(c)][static_cast<size_t>(k)];
}

size_t At(Int slot) { return static_cast<size_t>(slot); }

bool IsPolice(Int i) { return OppTrafFlags[At(i)].IsPolice != 0; }
bool IsCopter(Int i) { return OppTrafFlags[At(i)].IsCopter != 0; }
bool Chasing(Int i) { return OppTrafFlags[At(i)].Chasing != 0; }

// A start position beyond the path comes round again; none lies below point 2.
Single OnPath(Single pos, Single n) {
  while (pos > n) pos -= n;
  // The subtraction can end below the first usable point: with n = 100, position 500 comes down to
  // 100, but 101 comes down to 1 and is lifted to 2.
  if (pos < 2) pos = 2;
  return pos;
}

std::string Description(const std::exception& e) {
  if (const auto* q = dynamic_cast<const qv::Error*>(&e)) return std::string(q->what()) + " - error n. " + std::to_string(q->number());
  return e.what();
}
std::string PlainDescription(const std::exception& e) { return e.what(); }

void ReportBuildFailure(const std::exception& e) {
  qv::vehicles::Platform().ShowMessageBox(Description(e) + " : in 'MakeCar'", qv::race::MessageStyle::kCritical);
}

std::shared_ptr<qv::rm::Material> BuildMaterial() {
  auto m = dxRM->CreateMaterial(1);
  m->SetSpecular(1, 1, 1);
  m->SetEmissive(-0.3f, -0.3f, -0.3f);
  return m;
}

const qv::game::VehicleRec& Vehicle(long m) {
  if (m < 0 || m >= static_cast<long>(Vehicles.size()))
    throw qv::Error(qv::kErrSubscript, "Subscript out of range");
  return Vehicles[static_cast<size_t>(m)];
}

// The body of record m from the linked resources, textures from its folder, with the set's
// material, scaled and set down as the player's body is.
MeshPtr LoadBody(const qv::game::VehicleRec& v) {
  const auto folder = qv::race::VehicleFolder(v);
  const auto bytes = qv::race::MeshResourceBytes("CAR", v.Files.MeshFile, folder);
  auto mb = dxRM->CreateMeshBuilder();
  mb->LoadFromMemory(bytes, folder, v.Files.MeshFile);
  mb->SetPerspective(true);
  mb->Optimize();
  // The mesh is returned without material or scaling. The callers apply both, which lets MakeCar
  // join the arrow first and scale it together with the body.
  return mb;
}

void UseVehicleFolder(const qv::game::VehicleRec& v) {
  modRoutine::ChDir(qv::sys::JoinWinPath(VehicleDir.at(static_cast<size_t>(std::clamp<Int>(v.Kind, 0, 1))), v.Files.Dir));
}

// The model of a non-helicopter slot; m is the call's running model number.
Int ChooseModel(Int set, Int slot, Int m) {
  if (set != 0) {
    // A traffic slot looks up NCar by its offset within the set, so the first traffic slot reads
    // NCar[0]. A value of 50 or more there draws a record from 50 up instead of one from the loop
    // below.
    if (NCar[At(slot - kFirstTraffic)] >= 50) return static_cast<Int>(50 + qv::sys::RandomBelow(MaxMoto + 1));
    do {
      m = static_cast<Int>(qv::sys::RandomBelow(MaxCar - 1));
    } while ((m >= 9 && m <= 16) || m == 18);
    return m;
  }
  if (IsPolice(slot)) {
    if (Police.TypePolice == 0) return 24;
    if (Police.TypePolice == 1) return 25;
    // Other police types alternate between the two records. m is the model of the slot before: a
    // first police car arriving with neither value is set to 24 and gets 25, and the next one gets
    // 24.
    if (m != 24 && m != 25) m = 24;
    return m == 24 ? Int(25) : Int(24);
  }
  return NCar[At(slot)];
}

void Paint(qv::rm::MeshBuilder& mb) {
  // One colour is drawn before the loop so that all the painted faces of a vehicle match. Faces
  // are recognised only by their present colour, so a body must still carry its marker colours
  // when it gets here.
  const size_t c = static_cast<size_t>(qv::sys::RandomBelow(24));
  const uint32_t rgb = static_cast<uint32_t>(ColorCar.at(c));
  for (int f = 0; f < mb.GetFaceCount(); ++f) {
    auto face = mb.GetFace(f);
    if (face.GetColor() == kPaintFace)
      face.SetColorRGB(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                       static_cast<float>(rgb & 0xFF) / 255.0f);
  }
  for (int f = 0; f < mb.GetFaceCount(); ++f) {
    auto face = mb.GetFace(f);
    if (face.GetColor() == kBrakeFace) face.SetColor(kBrakeUnlit);
  }
}

// The frame on path point k of its position, turned along the path (or against it) and moved
// sideways by its lane, a positive lane always right of the path direction.
void Place(Int i) {
  const auto& fr = FrOppTraf[At(i)];
  if (!fr) return;
  const long k = qv::CLng(OppTrafPos[At(i)]);
  const Single sign = OppTrafBack[At(i)] == 1 ? -1.0f : 1.0f;
  fr->SetOrientation(frScene.get(), sign * PathAt(3, k), sign * PathAt(4, k), sign * PathAt(5, k), 0, 1, 0);
  fr->SetPosition(frScene.get(), PathAt(0, k), PathAt(1, k), PathAt(2, k));
  // The shift is applied in the frame's own axes. A slot driving against the path faces the other
  // way, so its lane is negated as well to keep a positive lane on the same side of the road.
  fr->AddTranslation(qv::rm::Combine::Before, sign * OppTrafLane[At(i)], 0, 0);
}

void Dent(Int slot, Int zone, Int strength) {
  if (const auto& mb = MbOppTraf[At(slot)]) modDX6Windowed::DeformMesh(*mb, zone, strength, true);
}

// Both ends are excluded, so a slot exactly 10 points ahead of another falls in neither of
// Overtake's two windows.
bool InWindow(Single lo, Single x, Single hi) { return lo < x && x < hi; }

// The sign of step tells which way bound limits the lane. From -24 a step of -2 stops at -25, and
// a lane already past the bound, such as -35, jumps to it at once.
void PullIn(Single& lane, Single step, Single bound) {
  lane += step;
  if (step < 0 && lane < bound) lane = bound;
  if (step > 0 && lane > bound) lane = bound;
}

void Follow(Int i) {
  auto& s = OppTrafSpeed[At(i)];
  s -= 0.1f;
  // This also brings a slot to a stand that was moving backwards after a crash.
  if (s < 0) s = 0;
}

// Overtaking and following: the other slots of the race, then the player's point p.
void Overtake(Int i, Single p) {
  auto scan = [&](Int j) {
    // Slot i is tested against itself too, without effect: the difference is 0, which lies in none
    // of CheckCrash's ranges.
    CheckCrash(i, OppTrafPos[At(j)]);
    const Single Pj = OppTrafPos[At(j)];
    const Single P = OppTrafPos[At(i)];
    if (j == i) return false;
    // An unlocked slot from 20 points behind to 10 ahead of slot j moves out towards lane -25 and
    // locks j. The lock keeps j from pulling out as well, so j can only slow down while the two
    // are this close.
    if (OppTrafLock[At(i)] == 0 && InWindow(Pj - 20, P, Pj + 10)) {
      PullIn(OppTrafLane[At(i)], -2, -25);
      OppTrafLock[At(j)] = qv::kTrue;
      return true;
    }
    if (InWindow(Pj - 20, P, Pj + 10)) Follow(i);
    if (InWindow(Pj + 10, P, Pj + 30)) {
      OppTrafLane[At(i)] += 2;
      // Slot j is freed only when the step passes 25. A slot already at 25 goes to 27, is set back
      // and frees j too.
      if (OppTrafLane[At(i)] > 25) {
        OppTrafLane[At(i)] = 25;
        OppTrafLock[At(j)] = qv::kFalse;
      }
      return true;
    }
    return false;
  };
  // The scan ends at the first slot that makes i change lane. Slots that merely slow it do not end
  // the scan, so three of them in range take off 0.3 in one step.
  bool ended = false;
  for (Int j = 0; j <= LastOppSlot() && !ended; ++j) ended = scan(j);
  for (Int j = kFirstTraffic; j <= LastTrafficSlot() && !ended; ++j) ended = scan(j);
  // The player is checked even when the scan ended early, so the lane can shift by 4 in one step.
  const Single P = OppTrafPos[At(i)];
  if (OppTrafLock[At(i)] == 0 && InWindow(p - 20, P, p + 10))
    PullIn(OppTrafLane[At(i)], -2, -25);
  else if (InWindow(p - 20, P, p + 10))
    Follow(i);
  if (InWindow(p + 10, P, p + 30)) PullIn(OppTrafLane[At(i)], 2, 25);
}

void StepSlot(Int set, Int i) {
  if (IsCopter(i)) {
    MoveCopter(i);
    return;
  }
  const Single n = PathCount();
  const size_t s = At(i);
  // The road ahead: a bend when it runs off both axes by a middling amount.
  const long k0 = qv::CLng(OppTrafPos[s]);
  const long k1 = k0 + 50;
  const Single dx = std::fabs(PathAt(0, k1) - PathAt(0, k0));
  const Single dz = std::fabs(PathAt(2, k1) - PathAt(2, k0));
  // Police that are not chasing skip the speed control and the overtaking below, but they still
  // advance by their speed and go through MovePolice.
  const bool controlled = !(IsPolice(i) && !Chasing(i));
  if (controlled) {
    // Both axes must change by at least 20 and less than 80 for a bend: dx = 50 with dz = 40 slows
    // the slot, while dx = 50 with dz = 5 counts as straight and speeds it up.
    if (dx >= 20 && dx < 80 && dz >= 20 && dz < 80) {
      OppTrafSpeed[s] -= OppTrafAccel[s] / 2;
      // The floor also gets a slot that a crash sent backwards moving forward again inside a bend.
      if (OppTrafSpeed[s] < 1) OppTrafSpeed[s] = 1;
    } else {
      OppTrafSpeed[s] += OppTrafAccel[s];
    }
  }
  if (OppTrafSpeed[s] > OppTrafMax[s]) OppTrafSpeed[s] -= 0.1f;
  if (OppTrafBack[s] == 0)
    OppTrafPos[s] += OppTrafSpeed[s];
  else
    OppTrafPos[s] -= OppTrafSpeed[s];
  const Int e = set == 0 ? RacerEntry(i) : Int(-1);
  // Entry 0 belongs to the player, so the 0 used here when e is -1 is only a valid index; every
  // use of es is guarded by e >= 0.
  const size_t es = static_cast<size_t>(std::max<Int>(e, 0));
  // The lap base grows by n as the position drops, which keeps their sum continuous. With n =
  // 1000, a racer at 999 with speed 3 reaches 1002, continues at 2 with 1000 added to its base,
  // and so still totals 1002.
  if (OppTrafPos[s] >= n) {
    OppTrafPos[s] = 2;
    if (e >= 0) RaceProgress[1][es] += qv::CLng(n);
  }
  if (OppTrafPos[s] < 2) {
    OppTrafPos[s] = n;
    // Bounced back across the start: the lap it gained by wrapping is taken back.
    if (e >= 0) RaceProgress[1][es] -= qv::CLng(n);
  }
  if (e >= 0) RaceProgress[0][es] = qv::CLng(static_cast<double>(RaceProgress[1][es]) + OppTrafPos[s]);
  // Total progress less the lap base gives the player's own point on the path, comparable with
  // OppTrafPos.
  const Single p = static_cast<Single>(RaceProgress[0][0] - RaceProgress[1][0]);
  if (controlled) Overtake(i, p);
  if (IsPolice(i)) MovePolice(i, p);
  CheckCrash(i, p);
  // The crash tests come before this, so they measure from where the slot's frame stood after the
  // previous step. PosX, PosY and PosZ are read afterwards and hold the new place.
  Place(i);
  if (e >= 0 && FrOppTraf[s]) {
    const auto v = FrOppTraf[s]->GetPosition(frScene.get());
    PosX[es] = v.x;
    PosY[es] = v.y;
    PosZ[es] = v.z;
  }
}

}  // namespace

// Racer entries run player, network racers, then opponents. With NetSlots = 3, slot 0 has entry 4
// and slot 6 entry 10, while slot 7 finds no entry left and gets -1.
Int RacerEntry(Int slot) {
  if (slot < 0 || slot > 9) return -1;
  const int e = slot + 1 + NetSlots;
  return e <= 10 ? static_cast<Int>(e) : Int(-1);
}

// Reverses RacerEntry: with NetSlots = 3, entry 4 gives the frame of slot 0. The player, the
// network racers and entries beyond the last opponent give an empty pointer.
FramePtr RacerFrame(Int e) {
  const int i = e - 1 - NetSlots;
  if (e < 1 || e > 10 || i < 0 || i > LastOppSlot()) return {};
  return FrOppTraf[static_cast<size_t>(i)];
}

void InitOpponents() {
  qv::sys::RandomizeTimer();
  SirenFactor = 9640.0f / 2000.0f;
  const Single n = PathCount();
  // Flags of an earlier, longer set would otherwise survive into this race.
  for (auto& f : OppTrafFlags) f = {};
  if (Police.Active) {
    // Police start at slot 3. Qta = 2 marks slots 3, 4 and 5, and slot 5 is the helicopter when
    // there is one, otherwise another car.
    for (Int s = 3; s <= Police.Qta + 3 && s <= 9; ++s) {
      auto& f = OppTrafFlags[At(s)];
      f.IsPolice = qv::kTrue;
      f.Chasing = qv::kFalse;
      f.IsCopter = (Police.Helicopter && s == Police.Qta + 3) ? qv::kTrue : qv::kFalse;
    }
  }
  MoveCopter(-1);
  // Placed after the flags are reset, so a path that is too short still clears those of the race
  // before.
  if (n < 3) return;
  for (Int i = 0; i <= LastOppSlot(); ++i) OppTrafSpeed[At(i)] = 0;
  for (Int i = 0; i <= LastOppSlot(); ++i) {
    const size_t s = At(i);
    const Single p = IsPolice(i) ? Police.Power : PowerOpp;
    // Lower slots are slightly quicker: slot 0 gains 10/300 in acceleration and 10/3 in top speed,
    // slot 9 only 1/300 and 1/3.
    OppTrafAccel[s] = p / 100.0f + (10 - i) / 300.0f;
    OppTrafMax[s] = p + (10 - i) / 3.0f;
    if (IsCopter(i)) {
      OppTrafPos[s] = static_cast<Single>(500 + 10 * qv::sys::RandomBelow(31));
    } else if (IsPolice(i)) {
      // Paths under 2010 points give no range: every police car then starts at 50.
      const long q = std::max<long>(qv::IDiv(qv::CLng(n - 2000), Long(10)), 1);
      // With 2500 path points q is 50, so the starts fall on tens from 50 to 540.
      OppTrafPos[s] = static_cast<Single>(50 + 10 * qv::sys::RandomBelow(static_cast<double>(q)));
    }
    if (IsPolice(i)) {
      if (qv::sys::RandomBelow(2) == 1) {
        OppTrafLane[s] = 35;
        OppTrafLock[s] = qv::kFalse;
      } else {
        OppTrafLane[s] = -35;
        OppTrafLock[s] = qv::kTrue;
      }
    } else if (i % 2 == 0) {
      OppTrafPos[s] = static_cast<Single>(20 + 20 * i);
      OppTrafLane[s] = -25;
      OppTrafLock[s] = qv::kFalse;
    } else {
      // Needs the slot before it to be set already, so the loop must run upwards: slot 2 starts at
      // 60 and slot 3 at 70.
      OppTrafPos[s] = OppTrafPos[s - 1] + 10;
      OppTrafLane[s] = 25;
      OppTrafLock[s] = qv::kTrue;
    }
    OppTrafFrontHits[s] = 0;
    OppTrafRearHits[s] = 0;
    OppTrafBack[s] = 0;
  }
  // Short paths: the starts come round onto the path (an odd opponent's from its partner's
  // unreduced start, 10 behind it as on a long path).
  for (Int i = 0; i <= LastOppSlot(); ++i) OppTrafPos[At(i)] = OnPath(OppTrafPos[At(i)], n);
}

void InitTraffic() {
  qv::sys::RandomizeTimer();
  const Single n = PathCount();
  if (n < 3) return;
  for (Int i = kFirstTraffic; i <= LastTrafficSlot(); ++i) OppTrafSpeed[At(i)] = 0;
  for (Int i = kFirstTraffic; i <= LastTrafficSlot(); ++i) {
    const size_t s = At(i);
    OppTrafAccel[s] = kTrafficAccel;
    OppTrafMax[s] = static_cast<Single>(1 + qv::sys::RandomBelow(3.5));
    const long r = qv::sys::RandomBelow(static_cast<double>(n) - 100);
    // The integer division rounds the draw down to a ten, so r = 237 starts the slot at 280.
    OppTrafPos[s] = OnPath(static_cast<Single>(50 + 10 * (r / 10)), n);
    if (i % 2 == 1) {
      OppTrafLane[s] = 25;
      OppTrafLock[s] = qv::kTrue;
      OppTrafBack[s] = 0;
    } else {
      // Even slots drive against the path in lane -25 and odd ones along it in lane 25, which
      // keeps the two directions on opposite sides.
      OppTrafLane[s] = -25;
      OppTrafLock[s] = qv::kFalse;
      OppTrafBack[s] = 1;
    }
    OppTrafFrontHits[s] = 0;
    OppTrafRearHits[s] = 0;
  }
}

void AddMeshPart(Int slot, Single x, Single y, Single z, const std::string& file) {
  auto part = modRoutine::LoadMesh(file);
  // A mesh without faces is treated like one without a texture. The error stops the build, and
  // MakeCar reports it and drops the slot's body.
  auto texture = part->GetFaceCount() > 0 ? part->GetFace(0).GetTexture() : nullptr;
  if (!texture) throw qv::Error(kErrObjectNotSet, "Object variable or With block variable not set");
  texture->SetDecalTransparentColor(0);
  texture->SetDecalTransparency(true);
  // The body is already scaled when a part joins it, so the part brings the same factor itself and
  // is moved only afterwards, in final units.
  part->Scale(30, 30, 30);
  part->Translate(x, y, z);
  auto& body = MbOppTraf.at(At(slot));
  if (!body) throw qv::Error(kErrObjectNotSet, "Object variable or With block variable not set");
  body->AddMeshBuilder(*part);
}

void AddFramePart(Int slot, Single x, Single y, Single z, FramePtr& frame, const std::string& file) {
  auto part = modRoutine::LoadMesh(file);
  part->Scale(30, 30, 30);
  const auto& parent = FrOppTraf.at(At(slot));
  if (!parent) throw qv::Error(kErrObjectNotSet, "Object variable or With block variable not set");
  // The part gets a child frame instead of being merged into the body, so it can turn on its own
  // while following the slot. The slot's frame must therefore exist first.
  frame = dxRM->CreateFrame(parent);
  frame->AddVisual(part);
  frame->SetPosition(parent.get(), x, y, z);
}

// Failures are caught and reported here, so MakeCar carries on with the next slot.
void MakeCopter(Int slot) {
  try {
    const auto material = BuildMaterial();
    StartRotorSound(slot);
    const auto& v = Vehicle(49);
    auto mb = LoadBody(v);
    mb->SetMaterial(material);
    mb->Scale(30, 30, 30);
    mb->Translate(0, -2, -1);
    MbOppTraf.at(At(slot)) = mb;
    UseVehicleFolder(v);
    AddFramePart(slot, v.WheelPos[6], v.WheelPos[7], v.WheelPos[8], frRotorTail, v.Files.Wheel3File);
    AddFramePart(slot, v.WheelPos[0], v.WheelPos[1], v.WheelPos[2], frRotorMain, v.Files.Wheel1File);
  } catch (const std::exception& e) {
    ReportBuildFailure(e);
  }
}

void MakeCar(Int set) {
  const Int first = FirstOf(set), last = LastOf(set);
  // Nothing of an earlier race is used again, whatever this build reaches.
  for (Int s = first; s <= last; ++s) {
    FrOppTraf[At(s)].reset();
    MbOppTraf[At(s)].reset();
    if (IsCopter(s)) {
      frRotorMain.reset();
      frRotorTail.reset();
    }
  }
  if (PathCount() < 3) return;
  // Names the slot whose body is being assembled, and is -1 between slots and during a
  // helicopter's build, so the handler drops only an unfinished body.
  Int building = -1;
  try {
    if (!dxRM || !frScene) throw qv::Error(kErrObjectNotSet, "Object variable or With block variable not set");
    const auto material = BuildMaterial();
    for (Int s = first; s <= last; ++s) {
      // The frames come before the bodies because MakeCopter hangs the rotors on its slot's frame.
      FrOppTraf[At(s)] = dxRM->CreateFrame(frScene);
      FrOppTraf[At(s)]->SetAppData(modRoutine::kVehicleFrame);
    }
    Int m = 0;
    for (Int s = first; s <= last; ++s) {
      if (IsCopter(s)) {
        MakeCopter(s);
        continue;
      }
      building = s;
      m = ChooseModel(set, s, m);
      if (set == 0 && IsPolice(s)) LoadSiren(s, m);
      const auto& v = Vehicle(m);
      MbOppTraf[At(s)] = LoadBody(v);
      auto& mb = *MbOppTraf[At(s)];
      if (set == 0 && !IsPolice(s)) {
        // One arrow per kind, beside the vehicles' folders.
        modRoutine::ChDir(VehicleDir.at(static_cast<size_t>(std::clamp<Int>(v.Kind, 0, 1))));
        auto marker = modRoutine::LoadMesh("freccia.x");
        // Merged before the scaling, this offset grows with the body: 0.4 and -0.5 become 12 and
        // -15, then 10 and -16 after the body's own shift.
        marker->Translate(0, 0.4f, -0.5f);
        mb.AddMeshBuilder(*marker);
      }
      mb.SetMaterial(material);
      mb.Scale(30, 30, 30);
      mb.Translate(0, -2, -1);
      // Needed again before the wheels load, because the arrow step may have left the folder of
      // the vehicle's kind current.
      UseVehicleFolder(v);
      AddMeshPart(s, v.WheelPos[6], v.WheelPos[7], v.WheelPos[8], v.Files.Wheel3File);
      AddMeshPart(s, v.WheelPos[0], v.WheelPos[1], v.WheelPos[2], v.Files.Wheel1File);
      if (v.Kind == 0) AddMeshPart(s, v.WheelPos[3], v.WheelPos[4], v.WheelPos[5], v.Files.Wheel2File);
      // Comes after the parts are joined, so their faces are looked at too.
      Paint(mb);
      building = -1;
    }
    for (Int s = first; s <= last; ++s)
      if (FrOppTraf[At(s)] && MbOppTraf[At(s)]) FrOppTraf[At(s)]->AddVisual(MbOppTraf[At(s)]);
    MakeOppRiders(set);
    for (Int s = first; s <= last; ++s) Place(s);
  } catch (const std::exception& e) {
    // The slot that failed keeps no half-built body: a crash with it dents nothing.
    if (building >= 0) MbOppTraf[At(building)].reset();
    ReportBuildFailure(e);
  }
}

void MakeOppRiders(Int set) {
  const Int count = set == 0 ? LastOppSlot() : static_cast<Int>(LastTrafficSlot() - kFirstTraffic);
  auto riders = [&](Int k) -> const qv::game::VehicleRec* {
    const Int slot = set == 0 ? k : static_cast<Int>(kFirstTraffic + k);
    // k counts from 0 in both sets and indexes NCar directly; only the slot arrays need
    // kFirstTraffic added.
    const auto& v = Vehicle(NCar.at(At(k)));
    if (v.Kind != 1 || IsPolice(slot) || !FrOppTraf[At(slot)]) return nullptr;
    return &v;
  };
  auto part = [&](Int k, const char* file, Single x, Single y, Single z) {
    const Int slot = set == 0 ? k : static_cast<Int>(kFirstTraffic + k);
    auto mesh = modRoutine::LoadMesh(file);
    mesh->Scale(30, 30, 30);
    auto fr = dxRM->CreateFrame(FrOppTraf[At(slot)]);
    fr->AddVisual(mesh);
    fr->SetPosition(FrOppTraf[At(slot)].get(), x, y, z);
    return std::make_pair(fr, mesh);
  };
  for (Int k = 0; k <= count; ++k) {
    const auto* v = riders(k);
    if (!v) continue;
    modRoutine::ChDir(qv::sys::JoinWinPath(VehicleDir[1], v->Files.Dir));
    part(k, "GambaS.X", -2.4f, 0.9f, -11).first->AddRotation(qv::rm::Combine::Before, 0, 1, 0, -0.4f);
    part(k, "GambaD.X", 2.35f, 0.9f, -11.3f).first->AddRotation(qv::rm::Combine::Before, 0, 1, 0, 0.4f);
  }
  for (Int k = 0; k <= count; ++k) {
    const auto* v = riders(k);
    if (!v) continue;
    modRoutine::ChDir(qv::sys::JoinWinPath(VehicleDir[1], v->Files.Dir));
    auto torso = part(k, "Corpo1.X", 0.08f, 1, -12.5f);
    // This multiplies the scale of 30 already applied, giving 30, 18 and 24.
    torso.second->Scale(1, 0.6f, 0.8f);
  }
}

void CheckCrash(Int slot, Single pos) {
  const size_t s = At(slot);
  const Single P = OppTrafPos[s];
  const Single q = pos;
  int kind = 0;
  // Early returns narrow the ranges. For P - q, kind 1 lies strictly between -10 and 0, kind 2
  // from 14 to below 24, and kind 3 from 30 to below 32. A difference of 12 or 26 therefore does
  // nothing.
  if (q - 10 < P && P < q) {
    kind = 1;
  } else if (P + 1 > q + 10 && q + 25 > P + 1) {
    if (P < q + 14) return;
    kind = 2;
  } else if (P - 7 > q + 10 && q + 25 > P - 7) {
    if (P < q + 30) return;
    kind = 3;
  } else {
    return;
  }
  const auto& fr = FrOppTraf[s];
  const auto& player = FrRacer[0];
  if (!fr || !player) return;
  const auto a = fr->GetPosition(frScene.get());
  const auto b = player->GetPosition(frScene.get());
  // Height is left out, so only the distance on the ground counts.
  const double d = std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.z) - b.z);
  if (kind == 1) {
    if (d >= 20) return;
    // The result is zero or negative whatever the sign before: 4 becomes -2, and a second hit
    // makes it -1.
    OppTrafSpeed[s] = -std::fabs(OppTrafSpeed[s] / 2);
    modSound3D::PlayBuffer(2, 0);
    // The counter limits how far the mesh is bent: denting stops after 16 hits, while the speed
    // change and the sound go on.
    if (OppTrafFrontHits[s] <= 15) {
      ++OppTrafFrontHits[s];
      Dent(slot, 4, 10);
      Dent(slot, 5, 10);
      Dent(slot, 2, 5);
      Dent(slot, 3, 5);
    }
  } else if (kind == 2) {
    if (d >= 20) return;
    OppTrafSpeed[s] = -1;
    modSound3D::PlayBuffer(2, 0);
    if (OppTrafFrontHits[s] <= 15) {
      ++OppTrafFrontHits[s];
      Dent(slot, 4, 10);
      Dent(slot, 5, 10);
    }
  } else {
    if (d >= 50) return;
    OppTrafSpeed[s] += 1;
    modSound3D::PlayBuffer(2, 0);
    if (OppTrafRearHits[s] <= 20) {
      ++OppTrafRearHits[s];
      Dent(slot, 0, 10);
      Dent(slot, 1, 10);
    }
  }
}

void MoveTraffic(Int set) {
  if (PathCount() < 3) return;
  const Int first = FirstOf(set == 0 ? 0 : 1), last = LastOf(set == 0 ? 0 : 1);
  // Declared outside the try block so that the handler can name the slot that failed.
  Int slot = first;
  try {
    for (slot = first; slot <= last; ++slot) StepSlot(set == 0 ? 0 : 1, slot);
    OppTrafVars.TrafficLapSeen = RaceProgress[1][0];
  } catch (const std::exception& e) {
    auto& platform = qv::vehicles::Platform();
    const std::string text = "Mortaccitua: " + std::to_string(slot) + " - " + PlainDescription(e);
    try {
      // A second failure while closing is swallowed, so the message still appears and the
      // ReportedFailure below still reaches the caller.
      platform.CloseDirectX();
    } catch (...) {
    }
    platform.ShowMessageBox(text, qv::race::MessageStyle::kOkOnly);
    throw qv::race::ReportedFailure(text);
  }
}

}  // namespace modOppTraffic
