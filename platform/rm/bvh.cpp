/*
 * Cuts a mesh's faces into triangles, sorts them into a binary tree of boxes and walks that tree
 * for the nearest triangle along a ray. Build lets BuildNode reorder a list of indices and then
 * stores the triangles in that order, so a leaf is a plain range of tris_. Nodes lie depth first,
 * with the left child right behind its parent, and both Refit and Intersect rely on that layout.
 * Refit works on the tree of the last Build and reuses its vertex indices, so the faces must be
 * the same.
 */
#include "platform/rm/bvh.h"

#include <algorithm>
#include <cmath>

#include "platform/rm/scene.h"

namespace qv::rm {

namespace {
constexpr uint32_t kLeafSize = 4;

Vec3 Min(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 Max(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
float Axis(Vec3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
}  // namespace

void Bvh::Build(const MeshBuilder& mesh) {
  tris_.clear();
  nodes_.clear();
  const auto& pos = mesh.Positions();
  const auto& faces = mesh.Faces();
  size_t n = 0;
  // The size test keeps the unsigned subtraction from wrapping for a face with fewer than three
  // vertices.
  for (const auto& f : faces) n += f.vertex.size() >= 3 ? f.vertex.size() - 2 : 0;
  std::vector<Tri> tris;
  tris.reserve(n);
  for (size_t fi = 0; fi < faces.size(); ++fi) {
    const auto& v = faces[fi].vertex;
    // A fan around vertex 0: a quad gives (0, 1, 2) and (0, 2, 3). Both carry the face index, so a
    // hit names the polygon and not the triangle.
    for (size_t k = 1; k + 1 < v.size(); ++k) {
      Vec3 a = pos[v[0]], b = pos[v[k]], c = pos[v[k + 1]];
      tris.push_back({a, b - a, c - a, int(fi), v[0], v[k], v[k + 1]});
    }
  }
  if (tris.empty()) return;
  Scratch s;
  s.centroids.resize(tris.size());
  s.lo.resize(tris.size());
  s.hi.resize(tris.size());
  s.order.resize(tris.size());
  for (size_t i = 0; i < tris.size(); ++i) {
    const Tri& t = tris[i];
    Vec3 b = t.v0 + t.e1, c = t.v0 + t.e2;
    s.lo[i] = Min(t.v0, Min(b, c));
    s.hi[i] = Max(t.v0, Max(b, c));
    s.centroids[i] = (s.lo[i] + s.hi[i]) * 0.5f;
    s.order[i] = uint32_t(i);
  }
  nodes_.reserve(2 * tris.size() / kLeafSize + 1);
  BuildNode(0, uint32_t(tris.size()), s, 0);
  tris_.resize(tris.size());
  // Leaves refer to positions in s.order, so the triangles have to be stored in its final order.
  for (size_t i = 0; i < tris.size(); ++i) tris_[i] = tris[s.order[i]];
}

// Nodes are reached by index throughout, because the recursive calls append to nodes_ and may move
// its storage.
uint32_t Bvh::BuildNode(uint32_t first, uint32_t count, Scratch& s, int depth) {
  uint32_t index = uint32_t(nodes_.size());
  nodes_.push_back({});
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  Vec3 clo = lo, chi = hi;
  for (uint32_t i = first; i < first + count; ++i) {
    uint32_t t = s.order[i];
    lo = Min(lo, s.lo[t]);
    hi = Max(hi, s.hi[t]);
    clo = Min(clo, s.centroids[t]);
    chi = Max(chi, s.centroids[t]);
  }
  nodes_[index].lo = lo;
  nodes_[index].hi = hi;
  Vec3 ext = chi - clo;
  int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
  // With all centroids on one point no split would separate them, so the node stays a leaf
  // whatever its count. The depth limit also bounds Intersect's stack, which grows by one entry
  // for each inner level.
  if (count <= kLeafSize || Axis(ext, axis) <= 0 || depth > 60) {
    nodes_[index].first = first;
    nodes_[index].count = count;
    return index;
  }
  // Median split on the widest axis of the centroids: cheap to build for the dent rebuilds and
  // balanced enough for the track meshes.
  uint32_t mid = first + count / 2;
  auto* o = s.order.data();
  // Just the halves matter, not the order inside them: 5 triangles split into 2 and 3.
  std::nth_element(o + first, o + mid, o + first + count,
                   [&](uint32_t a, uint32_t b) { return Axis(s.centroids[a], axis) < Axis(s.centroids[b], axis); });
  // The left half must be built first, which puts its root at index + 1, where no field records
  // it.
  BuildNode(first, mid - first, s, depth + 1);
  uint32_t right = BuildNode(mid, first + count - mid, s, depth + 1);
  nodes_[index].first = right;
  nodes_[index].count = 0;
  return index;
}

void Bvh::Refit(const MeshBuilder& mesh) {
  const auto& pos = mesh.Positions();
  for (Tri& t : tris_) {
    Vec3 a = pos[t.a];
    t.v0 = a, t.e1 = pos[t.b] - a, t.e2 = pos[t.c] - a;
  }
  // Children always come after their parent, so one backward pass settles every box.
  for (size_t i = nodes_.size(); i-- > 0;) {
    Node& n = nodes_[i];
    if (n.count > 0) {
      Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
      for (uint32_t k = n.first; k < n.first + n.count; ++k) {
        const Tri& t = tris_[k];
        Vec3 b = t.v0 + t.e1, c = t.v0 + t.e2;
        lo = Min(lo, Min(t.v0, Min(b, c)));
        hi = Max(hi, Max(t.v0, Max(b, c)));
      }
      n.lo = lo, n.hi = hi;
    } else {
      const Node& l = nodes_[i + 1];
      const Node& r = nodes_[n.first];
      n.lo = Min(l.lo, r.lo), n.hi = Max(l.hi, r.hi);
    }
  }
}

namespace {
// Narrows [tMin, tMax] by the stretch the ray spends between each pair of box planes. With x from
// 2 to 4, origin 0 and direction 0.5, inv is 2 and the stretch is 4 to 8; a negative direction
// swaps the ends.
inline bool Slab(const Vec3& lo, const Vec3& hi, const Vec3& o, const Vec3& inv, float tMin, float tMax, float* tEnter) {
  float t0 = (lo.x - o.x) * inv.x, t1 = (hi.x - o.x) * inv.x;
  if (t0 > t1) std::swap(t0, t1);
  float a = std::max(tMin, t0), b = std::min(tMax, t1);
  t0 = (lo.y - o.y) * inv.y, t1 = (hi.y - o.y) * inv.y;
  if (t0 > t1) std::swap(t0, t1);
  a = std::max(a, t0), b = std::min(b, t1);
  t0 = (lo.z - o.z) * inv.z, t1 = (hi.z - o.z) * inv.z;
  if (t0 > t1) std::swap(t0, t1);
  a = std::max(a, t0), b = std::min(b, t1);
  *tEnter = a;
  // A NaN from 0 * inf (a ray on a box face) fails both comparisons; treat it as a possible hit.
  return !(a > b);
}
}  // namespace

// The result's t counts in lengths of d, which need not be normalized. On a miss, hit is left as
// it was.
bool Bvh::Intersect(Vec3 o, Vec3 d, float tMin, float tMax, bool cullBack, Hit* hit) const {
  if (nodes_.empty()) return false;
  Vec3 inv{1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
  float best = tMax;
  int bestFace = -1;
  uint32_t stack[128];
  int sp = 0;
  stack[sp++] = 0;
  while (sp > 0) {
    const Node& node = nodes_[stack[--sp]];
    float enter;
    // Passing best as the far end skips boxes that begin behind the nearest hit so far.
    if (!Slab(node.lo, node.hi, o, inv, tMin, best, &enter)) continue;
    if (node.count == 0) {
      uint32_t left = uint32_t(&node - nodes_.data()) + 1, right = node.first;
      if (sp + 2 > 128) continue;
      // Right goes on first so that left is popped first.
      stack[sp++] = right;
      stack[sp++] = left;
      continue;
    }
    for (uint32_t i = node.first; i < node.first + node.count; ++i) {
      const Tri& t = tris_[i];
      // The Möller–Trumbore test: u and v are the hit's weights along e1 and e2, and the point
      // lies inside when both are at least 0 and their sum is at most 1.
      Vec3 p = Cross(d, t.e2);
      float det = Dot(t.e1, p);
      // det > 0 exactly when the ray meets the clockwise (front) side.
      if (cullBack ? !(det > 1e-12f) : std::fabs(det) < 1e-12f) continue;
      float invDet = 1.0f / det;
      Vec3 s = o - t.v0;
      float u = Dot(s, p) * invDet;
      if (u < 0 || u > 1) continue;
      Vec3 q = Cross(s, t.e1);
      float v = Dot(d, q) * invDet;
      if (v < 0 || u + v > 1) continue;
      float tt = Dot(t.e2, q) * invDet;
      // An equal t is let through so that the tie rule can decide: face 3 replaces face 7 at the
      // same t, but not the reverse.
      if (tt < tMin || tt > best) continue;
      if (tt == best && bestFace >= 0 && t.face > bestFace) continue;  // ties go to the earlier face
      best = tt;
      bestFace = t.face;
    }
  }
  if (bestFace < 0) return false;
  hit->t = best;
  hit->face = bestFace;
  return true;
}

}  // namespace qv::rm
