/*
 * Hands the filled lists to the 3D library as a mesh and puts textures on whole meshes or single
 * faces. BuildMesh takes its faces from FacesUpToEndMark and its vertices straight from
 * VertexList. All three functions need dxRM to be set and throw without it.
 */
#include "game/data/mod_declare_var.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_rout_vert.h"
#include "platform/rm/rm.h"

namespace modRoutVert {

std::shared_ptr<qv::rm::MeshBuilder> BuildMesh(Int vertexCount) {
  if (!modDeclareVar::dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  // Checked first, so that a bad index never reaches the mesh.
  const auto faces = FacesUpToEndMark(vertexCount);
  std::vector<qv::rm::Vec3> vertices;
  vertices.reserve(static_cast<size_t>(vertexCount));
  for (Int n = 0; n < vertexCount; ++n) {
    const Vector3& v = VertexList[static_cast<size_t>(n)];
    vertices.push_back({v.X, v.Y, v.Z});
  }
  std::vector<int32_t> data;
  for (const auto& f : faces) {
    data.push_back(static_cast<int32_t>(f.size()));
    for (uint32_t i : f) data.push_back(static_cast<int32_t>(i));
  }
  // The mesh gets the layout of FaceData without the unused first entry: one quad becomes 4, a, b,
  // c, d, 0.
  data.push_back(0);
  auto mesh = modDeclareVar::dxRM->CreateMeshBuilder();
  mesh->AddFaces(vertices, {}, data);
  return mesh;
}

void WrapTexture(const std::shared_ptr<qv::rm::MeshBuilder>& mesh, const std::string& file) {
  if (!modDeclareVar::dxRM || !mesh) throw qv::Error(qv::kErrInvalidCall, "Object variable not set");
  auto texture = modDeclareVar::dxRM->LoadTexture(modRoutine::GamePath(file));
  qv::rm::Vec3 lo{}, hi{};
  mesh->GetBox(&lo, &hi);
  const Single h = hi.y - lo.y;
  // A mesh flat in Y has no height to spread the texture over.
  if (h == 0) throw qv::Error(qv::kErrDivisionByZero, "Division by zero");
  // The last four numbers are the offsets and scales of u and v. A box from y 10 to 30 has h 20, v
  // offset 0.5 and v scale -0.05, so y 10 gives v 0 and y 30 gives v -1.
  auto wrap = modDeclareVar::dxRM->CreateWrap(qv::rm::WrapType::Cylinder, nullptr, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                              lo.y / h, 1, -1 / h);
  wrap->Apply(*mesh);
  mesh->SetTexture(texture);
}

void SetFaceTexture(const std::string& file, qv::rm::Face& face, const FaceTexCoords& corners) {
  if (!modDeclareVar::dxRM) throw qv::Error(qv::kErrInvalidCall, "Object variable not set: dxRM");
  auto texture = modDeclareVar::dxRM->LoadTexture(modRoutine::GamePath(file));
  // The texture is loaded before this loop, so a load that throws leaves the face unchanged.
  for (const FaceCorner& c : corners.Corners) face.SetTextureCoordinates(c.FaceVertexNo, c.U, c.V);
  face.SetTexture(texture);
}

}  // namespace modRoutVert
