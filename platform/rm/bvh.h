#pragma once
// A bounding-volume hierarchy over a mesh's faces (polygons split into fans of triangles), in
// the mesh's own coordinates, for nearest-hit ray casts.
#include <cstdint>
#include <vector>

#include "platform/rm/rm_math.h"

namespace qv::rm {

class MeshBuilder;

class Bvh {
 public:
  struct Hit {
    float t = 0;    // ray parameter: origin + t * dir
    int face = -1;  // the mesh's face index
  };

  void Build(const MeshBuilder& mesh);
  // After vertices moved but no face changed (the crash dents): new triangle positions and box
  // bounds, same tree.
  void Refit(const MeshBuilder& mesh);
  // Nearest hit with t in [tMin, tMax]. Faces seen from behind (their clockwise side facing
  // away from the ray) are skipped when cullBack is set.
  bool Intersect(Vec3 origin, Vec3 dir, float tMin, float tMax, bool cullBack, Hit* hit) const;
  size_t TriangleCount() const { return tris_.size(); }

 private:
  struct Tri {
    Vec3 v0, e1, e2;
    int face;
    uint32_t a, b, c;  // the mesh's vertex indices
  };
  struct Node {
    Vec3 lo, hi;
    uint32_t first;  // leaf: first triangle; inner: index of the right child (left is next)
    uint32_t count;  // triangles in a leaf, 0 for an inner node
  };
  struct Scratch {
    std::vector<Vec3> centroids, lo, hi;
    std::vector<uint32_t> order;
  };
  uint32_t BuildNode(uint32_t first, uint32_t count, Scratch& s, int depth);

  std::vector<Tri> tris_;
  std::vector<Node> nodes_;
};

}  // namespace qv::rm
