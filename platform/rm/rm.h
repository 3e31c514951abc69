#pragma once
// The retained-mode root object: it makes every frame, mesh builder, texture, light, material,
// wrap, shadow, device and viewport of a scene. Releasing it releases the devices it made, so a
// viewport still held elsewhere stops drawing and picking.
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/rm/device.h"
#include "platform/rm/scene.h"

namespace qv::rm {

class RM {
 public:
  static std::shared_ptr<RM> Create();
  ~RM();
  RM(const RM&) = delete;
  RM& operator=(const RM&) = delete;

  std::shared_ptr<Frame> CreateFrame(const std::shared_ptr<Frame>& parent);
  std::shared_ptr<MeshBuilder> CreateMeshBuilder();
  // A mesh from a text mesh file, its textures from `textureFolder`.
  std::shared_ptr<MeshBuilder> LoadMesh(const std::filesystem::path& file, const std::filesystem::path& textureFolder);
  std::shared_ptr<Texture> LoadTexture(const std::filesystem::path& bmpFile);
  std::shared_ptr<Material> CreateMaterial(float power);
  std::shared_ptr<Light> CreateLightRGB(LightType type, float r, float g, float b);
  std::shared_ptr<Wrap> CreateWrap(WrapType type, const std::shared_ptr<Frame>& reference, float ox, float oy, float oz, float dx, float dy,
                                   float dz, float ux, float uy, float uz, float ou, float ov, float su, float sv);
  std::shared_ptr<Shadow> CreateShadow(const std::shared_ptr<MeshBuilder>& visual, const std::shared_ptr<Light>& light, float px, float py,
                                       float pz, float nx, float ny, float nz);
  // A device drawing into `target` (the game's back buffer, a picture box's canvas, or an
  // offscreen framebuffer) with the GL backend or with none.
  std::shared_ptr<Device> CreateDevice(std::shared_ptr<RenderTarget> target, BackendKind backend);
  std::shared_ptr<Viewport> CreateViewport(const std::shared_ptr<Device>& device, const std::shared_ptr<Frame>& camera, int x, int y, int w,
                                           int h);
  // Kept for the game's set-up calls; colour depth is not limited here.
  void SetDefaultTextureColors(int) {}
  void SetDefaultTextureShades(int) {}

 private:
  RM() = default;
  std::vector<std::weak_ptr<Device>> devices_;
};

}  // namespace qv::rm
