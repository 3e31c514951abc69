#include "platform/rm/bvh.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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
  for (const auto& f : faces) n += f.vertex.size() >= 3 ? f.vertex.size() - 2 : 0;
  tris_.reserve(n);
  for (size_t fi = 0; fi < faces.size(); ++fi) {
    const auto& v = faces[fi].vertex;
    for (size_t k = 1; k + 1 < v.size(); ++k) {
      Vec3 a = pos[v[0]], b = pos[v[k]], c = pos[v[k + 1]];
      tris_.push_back({a, b - a, c - a, int(fi)});
    }
  }
  if (tris_.empty()) return;
  std::vector<Vec3> centroids(tris_.size());
  for (size_t i = 0; i < tris_.size(); ++i) {
    const Tri& t = tris_[i];
    centroids[i] = t.v0 + (t.e1 + t.e2) * (1.0f / 3.0f);
  }
  nodes_.reserve(2 * tris_.size() / kLeafSize + 1);
  BuildNode(0, uint32_t(tris_.size()), centroids, 0);
}

uint32_t Bvh::BuildNode(uint32_t first, uint32_t count, std::vector<Vec3>& centroids, int depth) {
  uint32_t index = uint32_t(nodes_.size());
  nodes_.push_back({});
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  Vec3 clo = lo, chi = hi;
  for (uint32_t i = first; i < first + count; ++i) {
    const Tri& t = tris_[i];
    Vec3 b = t.v0 + t.e1, c = t.v0 + t.e2;
    lo = Min(lo, Min(t.v0, Min(b, c)));
    hi = Max(hi, Max(t.v0, Max(b, c)));
    clo = Min(clo, centroids[i]);
    chi = Max(chi, centroids[i]);
  }
  nodes_[index].lo = lo;
  nodes_[index].hi = hi;
  Vec3 ext = chi - clo;
  int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
  if (count <= kLeafSize || Axis(ext, axis) <= 0 || depth > 60) {
    nodes_[index].first = first;
    nodes_[index].count = count;
    return index;
  }
  // Median split on the widest axis of the centroids: cheap to build for the dent rebuilds and
  // balanced enough for the track meshes.
  uint32_t mid = first + count / 2;
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), first);
  std::nth_element(order.begin(), order.begin() + (mid - first), order.end(),
                   [&](uint32_t a, uint32_t b) { return Axis(centroids[a], axis) < Axis(centroids[b], axis); });
  std::vector<Tri> tris(count);
  std::vector<Vec3> cents(count);
  for (uint32_t i = 0; i < count; ++i) {
    tris[i] = tris_[order[i]];
    cents[i] = centroids[order[i]];
  }
  std::copy(tris.begin(), tris.end(), tris_.begin() + first);
  std::copy(cents.begin(), cents.end(), centroids.begin() + first);
  BuildNode(first, mid - first, centroids, depth + 1);
  uint32_t right = BuildNode(mid, first + count - mid, centroids, depth + 1);
  nodes_[index].first = right;
  nodes_[index].count = 0;
  return index;
}

namespace {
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
    if (!Slab(node.lo, node.hi, o, inv, tMin, best, &enter)) continue;
    if (node.count == 0) {
      uint32_t left = uint32_t(&node - nodes_.data()) + 1, right = node.first;
      if (sp + 2 > 128) continue;
      stack[sp++] = right;
      stack[sp++] = left;
      continue;
    }
    for (uint32_t i = node.first; i < node.first + node.count; ++i) {
      const Tri& t = tris_[i];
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
