#pragma once
// What a viewport hands a backend: the visible meshes with their world matrices, the lights in
// world terms, shadows already projected, fog and camera. Built on the CPU from the scene graph.
#include <memory>
#include <vector>

#include "platform/rm/scene.h"

namespace qv::rm {

class Device;
class Viewport;

struct DrawMesh {
  const MeshBuilder* mesh;
  Mat4 world;
};

struct DrawShadow {
  std::vector<Vec3> triangles;  // world positions, three per triangle
};

struct DrawLight {
  LightType type;
  Vec3 color;
  Vec3 position;   // world
  Vec3 direction;  // world, unit: where the light shines
  float constant, linear, quadratic, range;
};

struct DrawList {
  std::vector<DrawMesh> meshes;
  std::vector<DrawShadow> shadows;
  std::vector<DrawLight> lights;
  Vec3 ambient{};
  SceneProperties scene;
  Mat4 view;  // world to camera
  Vec3 cameraPosition;
  Vec3 cameraForward;
};

// Walks the scene below `root` as the camera sees it.
DrawList CollectDrawList(const Frame& root, const Frame& camera);

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual void Clear(const Device& device, const Viewport& vp, uint32_t flags, const SceneProperties& scene) = 0;
  virtual void Draw(const Device& device, const Viewport& vp, const DrawList& list) = 0;
  virtual void Update(const Device& device) = 0;
  // Frees GL objects; the context must be current.
  virtual void Release() = 0;
};

std::unique_ptr<RenderBackend> MakeNullBackend();
std::unique_ptr<RenderBackend> MakeGLBackend();

}  // namespace qv::rm
