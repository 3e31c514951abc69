#pragma once
// A small ray caster over a loaded mesh for the tests: faces as loaded (fans over polygons),
// front faces clockwise as seen, back faces skipped as the game's picks skip them.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/rm/xfile.h"

namespace qv::gamegen::test {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 Unit(V3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

struct RayHit {
  double t = 0;       // along the unit direction
  size_t face = 0;    // in the mesh's face order
  bool front = false;
  size_t mesh = 0;    // which of the added meshes
};

class RayCaster {
 public:
  static constexpr double kCell = 32;

  // Adds a mesh with its vertices moved by p -> p x scale + offset.
  void Add(const qv::rm::XMesh& m, V3 scale = {1, 1, 1}, V3 offset = {0, 0, 0}) {
    size_t mesh = meshes_.size();
    meshes_.push_back(&m);
    for (size_t f = 0; f < m.faces.size(); ++f) {
      const auto& face = m.faces[f];
      auto at = [&](uint32_t i) {
        const auto& v = m.vertices[i];
        return V3{v.x * scale.x + offset.x, v.y * scale.y + offset.y, v.z * scale.z + offset.z};
      };
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        Tri t{at(face[0]), at(face[k]), at(face[k + 1]), f, mesh};
        size_t id = tris_.size();
        tris_.push_back(t);
        double x0 = std::min({t.a.x, t.b.x, t.c.x}), x1 = std::max({t.a.x, t.b.x, t.c.x});
        double z0 = std::min({t.a.z, t.b.z, t.c.z}), z1 = std::max({t.a.z, t.b.z, t.c.z});
        for (long cx = Cell(x0); cx <= Cell(x1); ++cx)
          for (long cz = Cell(z0); cz <= Cell(z1); ++cz) grid_[{cx, cz}].push_back(id);
      }
    }
  }

  // The nearest hit within `reach` along a unit direction; back faces are passed through.
  std::optional<RayHit> Cast(V3 origin, V3 dir, double reach, bool frontOnly = true) const {
    std::optional<RayHit> best;
    std::vector<char> seen(tris_.size(), 0);
    double horiz = std::hypot(dir.x, dir.z);
    int steps = int(reach * horiz / (kCell / 2)) + 1;
    for (int s = 0; s <= steps; ++s) {
      V3 p = origin + dir * (reach * double(s) / double(steps));
      for (long dx = -1; dx <= 1; ++dx)
        for (long dz = -1; dz <= 1; ++dz) {
          auto it = grid_.find({Cell(p.x) + dx, Cell(p.z) + dz});
          if (it == grid_.end()) continue;
          for (size_t id : it->second) {
            if (seen[id]) continue;
            seen[id] = 1;
            const Tri& t = tris_[id];
            V3 e1 = t.b - t.a, e2 = t.c - t.a;
            V3 n = Cross(e1, e2);
            bool front = Dot(n, dir) < 0;
            if (frontOnly && !front) continue;
            V3 pv = Cross(dir, e2);
            double det = Dot(e1, pv);
            if (std::fabs(det) < 1e-12) continue;
            V3 tv = origin - t.a;
            double u = Dot(tv, pv) / det;
            if (u < -1e-9 || u > 1 + 1e-9) continue;
            V3 qv = Cross(tv, e1);
            double v = Dot(dir, qv) / det;
            if (v < -1e-9 || u + v > 1 + 1e-9) continue;
            double d = Dot(e2, qv) / det;
            if (d < 1e-6 || d > reach) continue;
            if (!best || d < best->t) best = RayHit{d, t.face, front, t.mesh};
          }
        }
    }
    return best;
  }

  const qv::rm::XMesh& MeshOf(const RayHit& h) const { return *meshes_[h.mesh]; }

 private:
  struct Tri {
    V3 a, b, c;
    size_t face;
    size_t mesh;
  };
  static long Cell(double v) { return long(std::floor(v / kCell)); }
  std::vector<Tri> tris_;
  std::vector<const qv::rm::XMesh*> meshes_;
  std::map<std::pair<long, long>, std::vector<size_t>> grid_;
};

// The game's PickEdge of a face: the horizontal length of its second-to-third vertex edge,
// rounded half to even.
inline int PickEdge(const qv::rm::XMesh& m, size_t face) {
  const auto& f = m.faces[face];
  const auto& a = m.vertices[f[1]];
  const auto& b = m.vertices[f[2]];
  return int(std::nearbyint(std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.z - b.z) * (a.z - b.z))));
}

}  // namespace qv::gamegen::test
