#pragma once
// The racers' light faces: which faces of a body mesh carry a light colour, recorded once when
// the body is loaded, so that the brake lights recolour exactly those faces with no search.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/sys/numeric.h"

namespace qv::race {

// The faces of a body mesh as far as the lights need them; the renderer's mesh stands behind
// it. Colours are whole 32-bit ARGB values.
class BodyFaces {
 public:
  virtual ~BodyFaces() = default;
  virtual int FaceCount() const = 0;
  virtual uint32_t FaceColor(int face) const = 0;
  // Each part 0 .. 1.
  virtual void SetFaceColorRGB(int face, float r, float g, float b) = 0;
};

constexpr int kMaxLightFaces = 10000;
constexpr int kLightKinds = 2;
constexpr int kLightRacers = 11;

// LightFaces(i, kind, racer): entry 0 the count n, entries 1 .. n the face indexes, ascending.
class LightFaceTable {
 public:
  Int& operator()(int i, int kind, int racer) { return at(i, kind, racer); }
  Int operator()(int i, int kind, int racer) const { return const_cast<LightFaceTable*>(this)->at(i, kind, racer); }

 private:
  Int& at(int i, int kind, int racer);
  std::array<std::array<std::array<Int, kMaxLightFaces + 1>, kLightKinds>, kLightRacers> faces_{};
};

// Records the faces of `mesh` whose colour is exactly srcCol, from face 0 up, replacing the
// earlier list of that kind and racer. Only the first 10000 matches are kept: the table has no
// room for more, and the brake lights then light those. No mesh records none.
void GetColorFace(LightFaceTable& table, const BodyFaces* mesh, Long srcCol, Int nOpp, Long typeFace);
// Gives every recorded face of that kind and racer the red, green and blue of chCol (alpha not
// used). Nothing happens for a count of 0.
void ChangeColFace(const LightFaceTable& table, BodyFaces* mesh, Long chCol, Int nOpp, Long typeFace);

}  // namespace qv::race
