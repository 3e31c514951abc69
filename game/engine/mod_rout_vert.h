#pragma once
// Meshes built from lists that the caller fills vertex by vertex and face by face (the scenery's
// builder), and textures put on meshes and faces.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/data/records.h"

namespace qv::rm {
class MeshBuilder;
class Face;
}  // namespace qv::rm

namespace modRoutVert {

using qv::Int;
using qv::Long;
using qv::Single;
using qv::game::Vector3;

// One texture corner of a quad face: the position of the vertex within the face (0 to 3) and
// its u, v. Four of them make a face's record, 48 bytes.
struct FaceCorner {
  Long FaceVertexNo = 0;
  Single U = 0, V = 0;
};
struct FaceTexCoords {
  std::array<FaceCorner, 4> Corners{};
};
static_assert(sizeof(FaceTexCoords) == 48);

// The lists live for the whole run and are only resized. VertexList and NormalList run from 0 to
// their top; FaceData from 1 (entry 0 is unused) to 5 x faces + 1: per face 4 and four indices,
// then the end mark 0.
inline std::vector<Vector3> VertexList;
inline std::vector<Vector3> NormalList;
inline std::vector<Long> FaceData;

// Resizes the lists keeping the entries that still fit, and puts the end mark.
void ReserveMesh(Int vertexTop, Int faceCount, Int normalTop);
// Both throw qv::Error(kErrSubscript) outside the reserved lists.
void SetVertex(Int n, Single x, Single y, Single z);
void SetFace(Int n, Int a, Int b, Int c, Int d);
// The faces up to the end mark as vertex index lists. Throws qv::Error(kErrInvalidCall) for an
// index not below vertexCount, or a vertexCount beyond the list.
std::vector<std::vector<uint32_t>> FacesUpToEndMark(Int vertexCount);

// A new mesh from the race's 3D object with the first vertexCount vertices and the faces up to
// the end mark, no normals.
std::shared_ptr<qv::rm::MeshBuilder> BuildMesh(Int vertexCount);
// The texture once around the Y axis and once from the bottom of the mesh's box (v 0) to its
// top (v -1).
void WrapTexture(const std::shared_ptr<qv::rm::MeshBuilder>& mesh, const std::string& file);
// The four corners of a face, then the texture on that face.
void SetFaceTexture(const std::string& file, qv::rm::Face& face, const FaceTexCoords& corners);

}  // namespace modRoutVert
