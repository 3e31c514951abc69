/*
 * Builds polygon meshes in memory: it adds vertices, faces and materials, merges one mesh into
 * another and rescales the result. Faces refer to vertices and materials by index, so Append must
 * translate both when it copies. Vertices and uvs grow in step, one entry each, and the vertex
 * order of a face decides which side is its front.
 */
#include "tools/gamegen/model.h"

#include <algorithm>

namespace qv::gamegen {

uint32_t Mesh::AddVertex(Vec3 p, float u, float v) {
  vertices.push_back(p);
  uvs.push_back({u, v});
  return uint32_t(vertices.size() - 1);
}

// Only colour and texture are compared; a new entry keeps the default power, specular and
// emissive.
uint32_t Mesh::Mat(uint32_t argb, const std::string& texture) {
  for (size_t i = 0; i < materials.size(); ++i)
    if (materials[i].argb == argb && materials[i].texture == texture) return uint32_t(i);
  Material m;
  m.argb = argb;
  m.texture = texture;
  materials.push_back(m);
  return uint32_t(materials.size() - 1);
}

void Mesh::AddFace(std::vector<uint32_t> v, uint32_t material) { faces.push_back(Face{std::move(v), material}); }

void Mesh::AddPolygon(const std::vector<Vec3>& points, uint32_t material, const std::vector<std::array<float, 2>>& uv) {
  Face f;
  f.material = material;
  for (size_t i = 0; i < points.size(); ++i) {
    float u = i < uv.size() ? uv[i][0] : 0.0f;
    float w = i < uv.size() ? uv[i][1] : 0.0f;
    f.v.push_back(AddVertex(points[i], u, w));
  }
  faces.push_back(std::move(f));
}

// uv must be empty or as long as points, since both lists are reversed together to keep each pair
// matched.
void Mesh::AddPolygonFacing(std::vector<Vec3> points, Vec3 outward, uint32_t material, std::vector<std::array<float, 2>> uv) {
  Vec3 n{0, 0, 0};
  // Newell's normal, robust for slightly non-planar polygons.
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3& a = points[i];
    const Vec3& b = points[(i + 1) % points.size()];
    // The square (0,0), (1,0), (1,1), (0,1) in the plane z = 0 sums to (0, 0, 2); with outward (0,
    // 0, -1) the dot product is -2 and the order is reversed.
    n = n + Cross(a, b);
  }
  // Newell's sum points the way (v1 - v0) x (v2 - v0) does: the front of a clockwise face.
  if (Dot(n, outward) < 0) {
    std::reverse(points.begin(), points.end());
    std::reverse(uv.begin(), uv.end());
  }
  AddPolygon(points, material, uv);
}

void Mesh::Append(const Mesh& other, Vec3 scale, Vec3 offset) {
  // Taken before any vertex is added: with 10 vertices here, index 3 of the other mesh becomes 13.
  uint32_t base = uint32_t(vertices.size());
  for (size_t i = 0; i < other.vertices.size(); ++i) {
    Vec3 p = other.vertices[i];
    vertices.push_back({p.x * scale.x + offset.x, p.y * scale.y + offset.y, p.z * scale.z + offset.z});
    uvs.push_back(other.uvs[i]);
  }
  for (const Face& f : other.faces) {
    const Material& om = other.materials[f.material];
    uint32_t mat = Mat(om.argb, om.texture);
    Face nf;
    nf.material = mat;
    for (uint32_t v : f.v) nf.v.push_back(v + base);
    // A mirroring scale turns the winding over; keep the fronts outside.
    if (scale.x * scale.y * scale.z < 0) std::reverse(nf.v.begin(), nf.v.end());
    faces.push_back(std::move(nf));
  }
}

void Mesh::ToFileUnits(float scale, Vec3 offset) {
  for (Vec3& p : vertices) p = (p - offset) * (1.0f / scale);
}

// Needs at least one vertex; a face without area yields (0, 1, 0) from Normalized.
Vec3 FaceNormal(const Mesh& m, const Face& f) {
  // Sum over the fan so that a degenerate first corner does not matter.
  Vec3 n{0, 0, 0};
  const Vec3& a = m.vertices[f.v[0]];
  for (size_t i = 1; i + 1 < f.v.size(); ++i) n = n + Cross(m.vertices[f.v[i]] - a, m.vertices[f.v[i + 1]] - a);
  return Normalized(n);
}

}  // namespace qv::gamegen
