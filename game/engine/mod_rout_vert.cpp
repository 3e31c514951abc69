/*
 * Keeps the mesh lists within bounds while a caller fills them, and turns the flat face list back
 * into one index list per face. ReserveMesh comes first, because SetVertex and SetFace refuse
 * anything outside the sizes it set. FacesUpToEndMark then walks the records SetFace wrote until
 * it meets a count of 0.
 */
#include "game/engine/mod_rout_vert.h"

#include "platform/sys/error.h"

namespace modRoutVert {

namespace {

void CheckIndex(long n, size_t size) {
  if (n < 0 || static_cast<size_t>(n) >= size) throw qv::Error(qv::kErrSubscript, "Subscript out of range");
}

}  // namespace

void ReserveMesh(Int vertexTop, Int faceCount, Int normalTop) {
  if (vertexTop < 0 || faceCount < 0 || normalTop < 0) throw qv::Error(qv::kErrSubscript, "Subscript out of range");
  VertexList.resize(static_cast<size_t>(vertexTop) + 1);
  NormalList.resize(static_cast<size_t>(normalTop) + 1);
  // Two faces give 12 entries: 0 unused, 1 to 5 and 6 to 10 for the faces, 11 for the end mark.
  FaceData.resize(5 * static_cast<size_t>(faceCount) + 2);
  FaceData.back() = 0;
}

void SetVertex(Int n, Single x, Single y, Single z) {
  CheckIndex(n, VertexList.size());
  VertexList[static_cast<size_t>(n)] = {x, y, z};
}

void SetFace(Int n, Int a, Int b, Int c, Int d) {
  long first = 5L * n + 1;
  CheckIndex(first, FaceData.size());
  // With two faces reserved, n = 2 starts at 11, the end mark, and passes the first check; this
  // one fails at 15, so the mark is not overwritten.
  CheckIndex(first + 4, FaceData.size());
  Long* f = &FaceData[static_cast<size_t>(first)];
  f[0] = 4;
  f[1] = a;
  f[2] = b;
  f[3] = c;
  f[4] = d;
}

std::vector<std::vector<uint32_t>> FacesUpToEndMark(Int vertexCount) {
  if (vertexCount < 0 || static_cast<size_t>(vertexCount) > VertexList.size())
    throw qv::Error(qv::kErrInvalidCall, "Invalid procedure call or argument");
  std::vector<std::vector<uint32_t>> faces;
  size_t i = 1;
  while (i < FaceData.size() && FaceData[i] != 0) {
    Long count = FaceData[i];
    // The last index of the face sits at i + count, so it must lie inside the list before any of
    // them is read.
    if (count < 0 || i + static_cast<size_t>(count) >= FaceData.size())
      throw qv::Error(qv::kErrInvalidCall, "Invalid procedure call or argument");
    std::vector<uint32_t> face;
    for (Long k = 1; k <= count; ++k) {
      Long v = FaceData[i + static_cast<size_t>(k)];
      if (v < 0 || v >= vertexCount) throw qv::Error(qv::kErrInvalidCall, "Invalid procedure call or argument");
      face.push_back(static_cast<uint32_t>(v));
    }
    faces.push_back(std::move(face));
    i += static_cast<size_t>(count) + 1;
  }
  return faces;
}

}  // namespace modRoutVert
