/*
 * Hands out scene objects by forwarding to each type's own factory or constructor, with the loose
 * float arguments packed into vectors on the way. The one state kept is a list of weak device
 * pointers: CreateDevice adds to it and the destructor walks it to release what is still alive.
 * Viewports are tied to the device passed in and are not listed.
 */
#include "platform/rm/rm.h"

namespace qv::rm {

std::shared_ptr<RM> RM::Create() { return std::shared_ptr<RM>(new RM()); }

RM::~RM() {
  // The list does not own the devices, so one that its holders have already dropped fails to lock
  // and is skipped.
  for (auto& w : devices_)
    if (auto d = w.lock()) d->Release();
}

std::shared_ptr<Frame> RM::CreateFrame(const std::shared_ptr<Frame>& parent) { return Frame::Create(parent); }

std::shared_ptr<MeshBuilder> RM::CreateMeshBuilder() { return MeshBuilder::Create(); }

std::shared_ptr<MeshBuilder> RM::LoadMesh(const std::filesystem::path& file, const std::filesystem::path& textureFolder) {
  auto m = MeshBuilder::Create();
  // If loading throws, the half-made builder dies here and the caller gets no mesh.
  m->Load(file, textureFolder);
  return m;
}

std::shared_ptr<Texture> RM::LoadTexture(const std::filesystem::path& bmpFile) { return Texture::Load(bmpFile); }

std::shared_ptr<Material> RM::CreateMaterial(float power) { return std::make_shared<Material>(power); }

std::shared_ptr<Light> RM::CreateLightRGB(LightType type, float r, float g, float b) { return std::make_shared<Light>(type, r, g, b); }

std::shared_ptr<Wrap> RM::CreateWrap(WrapType type, const std::shared_ptr<Frame>& reference, float ox, float oy, float oz, float dx, float dy,
                                     float dz, float ux, float uy, float uz, float ou, float ov, float su, float sv) {
  if (type != WrapType::Cylinder) throw Error(kErrInvalidCall, "CreateWrap: only cylinder wraps are made");
  return std::make_shared<Wrap>(type, reference, Vec3{ox, oy, oz}, Vec3{dx, dy, dz}, Vec3{ux, uy, uz}, ou, ov, su, sv);
}

std::shared_ptr<Shadow> RM::CreateShadow(const std::shared_ptr<MeshBuilder>& visual, const std::shared_ptr<Light>& light, float px, float py,
                                         float pz, float nx, float ny, float nz) {
  return std::make_shared<Shadow>(visual, light, Vec3{px, py, pz}, Vec3{nx, ny, nz});
}

std::shared_ptr<Device> RM::CreateDevice(std::shared_ptr<RenderTarget> target, BackendKind backend) {
  auto d = std::make_shared<Device>(std::move(target), backend);
  // Entries of dead devices are dropped on each creation, so repeated making and dropping does not
  // grow the list.
  std::erase_if(devices_, [](const std::weak_ptr<Device>& w) { return w.expired(); });
  devices_.push_back(d);
  return d;
}

std::shared_ptr<Viewport> RM::CreateViewport(const std::shared_ptr<Device>& device, const std::shared_ptr<Frame>& camera, int x, int y, int w,
                                             int h) {
  return std::make_shared<Viewport>(device, camera, x, y, w, h);
}

}  // namespace qv::rm
