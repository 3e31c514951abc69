// Skid marks and smoke or dust: per racer a ring of mark frames and a set of puff frames under
// the scene, made once a race and reused in turn; out of use they are parked far from the track.
#include "game/vehicles/skid_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "game/vehicles/vehicle_effects.h"
#include "platform/rm/rm.h"
#include "platform/rm/scene.h"
#include "platform/sys/error.h"
#include "platform/sys/random.h"

namespace modRoutine {

using namespace modDeclareVar;
using qv::game::Vector3;
using qv::rm::Combine;

namespace {

std::array<RacerMarks, kEffectRacers> gMarks;
std::array<RacerPuffs, kEffectRacers> gPuffs;
std::array<Single, kPuffFrames> gSpin{};

constexpr Vector3 kNewMark{0, -10000, 0};
constexpr Vector3 kHidden{0, 10000, 0};
constexpr Vector3 kNewPuff{-150, 10000, 0};

qv::rm::RM& Rm() {
  if (!dxRM || !frScene) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: the race has no scene");
  return *dxRM;
}
qv::rm::Frame& Camera() {
  if (!frCamera) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: frCamera");
  return *frCamera;
}

Vector3 V3(const qv::rm::Vec3& v) { return {v.x, v.y, v.z}; }
void Place(qv::rm::Frame& f, const Vector3& p) { f.SetPosition(frScene.get(), p.X, p.Y, p.Z); }
bool Finite(const Vector3& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// The effect meshes are drawn blended and never picked, so the probes never take them for
// ground or walls. A mesh with no texture on its first face is used as loaded.
std::shared_ptr<qv::rm::MeshBuilder> EffectMesh(Int racer, const std::string& file) {
  const auto& v = Vehicles.at(static_cast<size_t>(NCar.at(static_cast<size_t>(racer))));
  ChDir(VehicleDir.at(static_cast<size_t>(std::clamp<Int>(v.Kind, 0, 1))));
  auto mesh = LoadMesh(file);
  mesh->SetRenderMode(qv::rm::kRenderModeBlendedTransparency);
  mesh->Enable(qv::rm::kEnableRender);
  return mesh;
}
void DecalOnFaceZero(qv::rm::MeshBuilder& mesh) {
  if (mesh.GetFaceCount() == 0) return;
  if (auto t = mesh.GetFace(0).GetTexture()) {
    t->SetDecalTransparency(true);
    t->SetDecalTransparentColor(0);
  }
}
// The track list keeps the skid colour as an RGB word with no alpha byte: it is meant opaque.
uint32_t SkidColour() {
  const auto& race = Races.at(static_cast<size_t>(CurRace));
  return static_cast<uint32_t>(race.SkidColor) | 0xFF000000u;
}

// Made for the race that runs: an earlier race's frames stay held until the next making, but
// their scene is gone.
bool InThisRace(const std::shared_ptr<qv::rm::Frame>& f) { return f && frScene && f->GetParent() == frScene; }
bool Made(const RacerMarks& m) { return InThisRace(m.Frames[0]); }
bool Made(const RacerPuffs& p) { return InThisRace(p.Frames[0]); }
RacerMarks* MarksFor(Int r) { return (r >= 0 && r < kEffectRacers && Made(gMarks[static_cast<size_t>(r)])) ? &gMarks[static_cast<size_t>(r)] : nullptr; }
RacerPuffs* PuffsFor(Int r) { return (r >= 0 && r < kEffectRacers && Made(gPuffs[static_cast<size_t>(r)])) ? &gPuffs[static_cast<size_t>(r)] : nullptr; }
Int LastEffectRacer() { return std::min<Int>(NetSlots, kEffectRacers - 1); }

void MakeMarks() {
  auto& rm = Rm();
  // An earlier race's frames go with this race's making, those of racers not in it too.
  for (auto& m : gMarks) m.Frames = {}, m.Mesh.reset();
  for (Int r = 0; r <= LastEffectRacer(); ++r) {
    auto& m = gMarks[static_cast<size_t>(r)];
    m.Mesh = EffectMesh(r, RoadEarth != 0 ? "SKIDTER.X" : "SKID.X");
    m.Mesh->Scale(25, 25, 25);
    m.Mesh->SetColor(SkidColour());
    DecalOnFaceZero(*m.Mesh);
    qv::rm::Vec3 front{}, up{};
    Camera().GetOrientation(nullptr, &front, &up);
    FxState[static_cast<size_t>(r)] = 2;
    for (auto& f : m.Frames) {
      f = rm.CreateFrame(frScene);
      f->AddVisual(m.Mesh);
      Place(*f, kNewMark);
    }
    m.Current = V3(Camera().GetPosition(nullptr));
    m.Heading = V3(front);
    m.Up = V3(up);
    m.LastLaid = m.Current;
  }
}

void Lay(Int r) {
  RacerMarks* m = MarksFor(r);
  if (!m) return;
  qv::rm::Vec3 front{}, up{}, pos{};
  if (r == 0) {
    Camera().GetOrientation(nullptr, &front, &up);
    pos = Camera().GetPosition(nullptr);
  } else {
    const auto& f = FrRacer.at(static_cast<size_t>(r));
    if (!f) return;
    f->GetOrientation(nullptr, &front, &up);
    pos = f->GetPosition(nullptr);
  }
  // A pose that is not a number lays nothing and is not kept.
  if (!Finite(V3(front)) || !Finite(V3(up)) || !Finite(V3(pos))) return;
  m->Current = V3(pos);
  if (!m->Laying) {
    m->Heading = V3(front);
    m->Up = V3(up);
    m->LastLaid = m->Current;
    m->Laying = true;
  }
  const Single dx = m->LastLaid.X - m->Current.X, dy = m->LastLaid.Y - m->Current.Y, dz = m->LastLaid.Z - m->Current.Z;
  const Single d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // n + 1 marks, 5 apart; after a jump only the last ring's worth is laid, but the ring index
  // moves on by all of them, so what shows and where the ring stands are as if all were laid.
  const int64_t n = static_cast<int64_t>(std::nearbyint(std::min<double>(d, 4.0e12))) / 5;
  const int64_t skipped = std::max<int64_t>(0, n + 1 - kMarkFrames);
  m->Index = static_cast<int>((m->Index + skipped) % kMarkFrames);
  for (int64_t i = skipped; i <= n; ++i) {
    m->Index = (m->Index + 1) % kMarkFrames;
    auto& f = *m->Frames[static_cast<size_t>(m->Index)];
    f.SetOrientation(frScene.get(), m->Heading.X, m->Heading.Y, m->Heading.Z, m->Up.X, m->Up.Y, m->Up.Z);
    Place(f, {m->LastLaid.X, m->LastLaid.Y - 5, m->LastLaid.Z});
    f.AddTranslation(Combine::Before, 0, 0, static_cast<Single>(5 * i - 15));
  }
  m->Heading = V3(front);
  m->Up = V3(up);
  m->LastLaid = m->Current;
}

void MakePuffs() {
  auto& rm = Rm();
  for (auto& p : gPuffs) p.Frames = {}, p.Mesh.reset();
  for (Int r = 0; r <= LastEffectRacer(); ++r) {
    auto& p = gPuffs[static_cast<size_t>(r)];
    p.Mesh = EffectMesh(r, "FUMO.X");
    p.Mesh->SetColor(SkidColour());
    p.Mesh->Scale(RoadEarth != 0 ? 10.0f : 15.0f, 10, 10);
    DecalOnFaceZero(*p.Mesh);
    FxState[static_cast<size_t>(r)] = 2;
    for (auto& f : p.Frames) {
      f = rm.CreateFrame(frScene);
      f->AddVisual(p.Mesh);
      Place(*f, kNewPuff);
    }
  }
  for (Int r = 0; r <= LastEffectRacer(); ++r) {
    auto& p = gPuffs[static_cast<size_t>(r)];
    for (size_t k = 0; k < kPuffFrames; ++k) {
      p.X[k] = 5 - 10 * qv::sys::Rnd();
      p.Rise[k] = static_cast<Single>(k / 2);
      p.Z[k] = 5 - 10 * qv::sys::Rnd();
    }
  }
  for (auto& s : gSpin) s = 5 * qv::sys::Rnd();
}

void Seed(RacerPuffs& p, size_t k, Int r) {
  p.X[k] = 5 - 10 * qv::sys::Rnd() + PosX[static_cast<size_t>(r)];
  p.Z[k] = 5 - 10 * qv::sys::Rnd() + PosZ[static_cast<size_t>(r)];
}

void Animate(Int h, Int r) {
  RacerPuffs* p = PuffsFor(r);
  if (!p) return;
  if (p->Fade > 0) {
    for (auto& f : p->Frames) Place(*f, kHidden);
    p->Fade = 0;
  }
  if (!p->Emitting) {
    for (size_t k = 0; k < kPuffFrames; ++k) Seed(*p, k, r);
    p->Emitting = true;
  }
  qv::rm::Vec3 front{}, up{};
  Camera().GetOrientation(nullptr, &front, &up);
  const size_t hh = static_cast<size_t>(std::clamp<Int>(h, 0, static_cast<Int>(DirX.size() - 1)));
  front.x = DirX[hh];
  front.z = DirZ[hh];
  for (size_t k = 0; k < kPuffFrames; ++k) {
    auto& f = *p->Frames[k];
    f.SetOrientation(frScene.get(), front.x, front.y, front.z, up.x, up.y, up.z);
    Place(f, {p->X[k], p->Rise[k] + PosY[static_cast<size_t>(r)], p->Z[k]});
    f.AddTranslation(Combine::Before, 0, -2, -20);
    gSpin[k] += 0.1f;
    if (gSpin[k] >= 6.28f) gSpin[k] = 0;
    f.AddRotation(Combine::Before, 0, 0, 1, gSpin[k]);
    p->Rise[k] += 0.8f;
    if (p->Rise[k] > 5) {
      p->Rise[k] = 0;
      Seed(*p, k, r);
    }
  }
}

void FadeOut(Int r) {
  RacerPuffs* p = PuffsFor(r);
  if (!p || !p->Emitting) return;
  p->Fade += 1;
  Place(*p->Frames[static_cast<size_t>(p->Fade - 1)], kHidden);
  if (p->Fade == kPuffFrames) {
    p->Emitting = false;
    p->Fade = 0;
  }
}

}  // namespace

const RacerMarks& MarksOf(int racer) { return gMarks.at(static_cast<size_t>(racer)); }
const RacerPuffs& PuffsOf(int racer) { return gPuffs.at(static_cast<size_t>(racer)); }
const std::array<Single, kPuffFrames>& PuffSpin() { return gSpin; }

void SkidMarks(Int racer, Int op) {
  switch (op) {
    case 0: MakeMarks(); break;
    case 1: Lay(racer); break;
    case 2:
      if (racer >= 0 && racer < kEffectRacers) gMarks[static_cast<size_t>(racer)].Laying = false;
      break;
    case 3:
      if (RacerMarks* m = MarksFor(racer))
        for (auto& f : m->Frames) Place(*f, kHidden);
      break;
    default: break;
  }
}

void Smoke(Int heading, Int racer, Int op) {
  switch (op) {
    case 0: MakePuffs(); break;
    case 1: Animate(heading, racer); break;
    case 2: FadeOut(racer); break;
    default: break;
  }
}

}  // namespace modRoutine
