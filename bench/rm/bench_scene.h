#pragma once
// Generated scenes for the benchmarks: a track (a height field with the road in a valley, so
// the side probes meet rising ground) and vehicles (subdivided boxes).
#include <cmath>
#include <memory>
#include <vector>

#include "platform/rm/rm.h"

namespace qv::rm::bench {

inline float TrackHeight(float x, float z) { return 0.002f * x * x + 3.0f * std::sin(z / 40.0f) + 0.5f * std::sin(x / 7.0f + z / 11.0f); }

// cells x cells quads over [-half, half]^2, each split into two triangles (2 cells^2 faces).
// With vertexNormals, each vertex carries its own normal (as a mesh file with MeshNormals
// does), so faces share corners; without, each face gets its plane's normal.
inline std::shared_ptr<MeshBuilder> Track(int cells, float half, bool vertexNormals = false) {
  std::vector<Vec3> v;
  v.reserve(size_t(cells + 1) * size_t(cells + 1));
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      float x = -half + 2 * half * float(i) / float(cells), z = -half + 2 * half * float(j) / float(cells);
      v.push_back({x, TrackHeight(x, z), z});
    }
  std::vector<Vec3> normals;
  if (vertexNormals)
    for (const Vec3& p : v) {
      float e = 0.1f;
      float dx = (TrackHeight(p.x + e, p.z) - TrackHeight(p.x - e, p.z)) / (2 * e);
      float dz = (TrackHeight(p.x, p.z + e) - TrackHeight(p.x, p.z - e)) / (2 * e);
      normals.push_back(Normalize({-dx, 1, -dz}));
    }
  std::vector<int32_t> f;
  f.reserve(size_t(cells) * size_t(cells) * 14 + 1);
  auto at = [&](int i, int j) { return j * (cells + 1) + i; };
  auto tri = [&](int a, int b, int c) {
    f.push_back(3);
    for (int k : {a, b, c}) {
      f.push_back(k);
      if (vertexNormals) f.push_back(k);
    }
  };
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      // Clockwise seen from above: the front faces up.
      tri(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      tri(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  f.push_back(0);
  auto m = MeshBuilder::Create();
  m->AddFaces(v, normals, f);
  for (int k = 0; k < m->GetFaceCount(); ++k) {
    MeshBuilder::FaceData* fd = m->FaceAt(k);
    for (size_t j = 0; j < fd->vertex.size(); ++j) {
      Vec3 p = m->Positions()[fd->vertex[j]];
      fd->uv[j * 2] = p.x / 10, fd->uv[j * 2 + 1] = p.z / 10;
    }
  }
  return m;
}

// A box of half sizes h with n x n quads on each side (6 n^2 faces), fronts outward.
inline std::shared_ptr<MeshBuilder> Vehicle(Vec3 h, int n, uint32_t color) {
  auto m = MeshBuilder::Create();
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      Vec3 nrm{};
      (axis == 0 ? nrm.x : axis == 1 ? nrm.y : nrm.z) = float(sign);
      Vec3 u = axis == 0 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
      Vec3 w = Cross(nrm, u);
      auto scale = [&](Vec3 a) { return Vec3{a.x * h.x, a.y * h.y, a.z * h.z}; };
      std::vector<Vec3> v;
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
          float a = -1 + 2 * float(i) / float(n), b = -1 + 2 * float(j) / float(n);
          v.push_back(scale(nrm + u * a + w * b));
        }
      std::vector<int32_t> f;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          int q[4] = {j * (n + 1) + i, (j + 1) * (n + 1) + i, (j + 1) * (n + 1) + i + 1, j * (n + 1) + i + 1};
          Vec3 c = Cross(v[size_t(q[1])] - v[size_t(q[0])], v[size_t(q[2])] - v[size_t(q[0])]);
          if (Dot(c, nrm) < 0) std::swap(q[1], q[3]);
          f.insert(f.end(), {4, q[0], q[1], q[2], q[3]});
        }
      f.push_back(0);
      m->AddFaces(v, {}, f);
    }
  m->SetColor(color);
  return m;
}

}  // namespace qv::rm::bench
