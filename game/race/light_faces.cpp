/*
 * Fills and replays lists of light faces: GetColorFace finds them by colour, and ChangeColFace
 * recolours them without checking their present colour, so the search has to come before the first
 * recolouring.
 */
#include "game/race/light_faces.h"

#include "platform/sys/error.h"

namespace qv::race {

Int& LightFaceTable::at(int i, int kind, int racer) {
  if (i < 0 || i > kMaxLightFaces || kind < 0 || kind >= kLightKinds || racer < 0 || racer >= kLightRacers)
    throw qv::Error(qv::kErrSubscript, "LightFaces index out of range");
  return faces_[racer][kind][i];
}

void GetColorFace(LightFaceTable& table, const BodyFaces* mesh, Long srcCol, Int nOpp, Long typeFace) {
  // A reference into the table: the count grows in place, and is already 0 when there is no mesh.
  Int& count = table(0, static_cast<int>(typeFace), nOpp);
  count = 0;
  if (!mesh) return;
  // Compared as unsigned bits, so a srcCol of -1 matches 0xFFFFFFFF.
  const uint32_t want = static_cast<uint32_t>(srcCol);
  const int n = mesh->FaceCount();
  for (int f = 0; f < n && count < kMaxLightFaces; ++f) {
    if (mesh->FaceColor(f) != want) continue;
    ++count;
    table(count, static_cast<int>(typeFace), nOpp) = static_cast<Int>(f);
  }
}

void ChangeColFace(const LightFaceTable& table, BodyFaces* mesh, Long chCol, Int nOpp, Long typeFace) {
  const Int count = table(0, static_cast<int>(typeFace), nOpp);
  if (count <= 0 || !mesh) return;
  const uint32_t c = static_cast<uint32_t>(chCol);
  // A chCol of 0xFF8000 gives r 1, g about 0.502 and b 0.
  const float r = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  const float g = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  const float b = static_cast<float>(c & 0xFF) / 255.0f;
  for (Int i = 1; i <= count; ++i) mesh->SetFaceColorRGB(table(i, static_cast<int>(typeFace), nOpp), r, g, b);
}

}  // namespace qv::race
