#pragma once
// Devices (a render target and the state the game sets on it) and viewports (a camera frame, a
// rectangle of the device, a projection), with the picks the driving model stands on.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rm/render_target.h"
#include "platform/rm/scene.h"

namespace qv::rm {

class RenderBackend;

// Render-state values as the game passes them.
constexpr uint32_t kRenderStateCullMode = 22;
enum class CullMode : uint32_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
// Front faces are clockwise, so culling the counter-clockwise ones drops the back faces. This is
// what a device does unless told otherwise, and also what the "Culling Mode" option selects.
constexpr CullMode kDefaultCullMode = CullMode::CounterClockwise;
constexpr CullMode kCullingOnMode = CullMode::CounterClockwise;

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearZBuffer = 2;
constexpr uint32_t kClearDirtyRects = 4;
constexpr uint32_t kClearAll = 7;

constexpr uint32_t kTextureNearest = 0;
constexpr uint32_t kTextureLinear = 1;

enum class BackendKind { Null, OpenGL };

class Device {
 public:
  // The GL backend needs the GL context current whenever the device draws.
  Device(std::shared_ptr<RenderTarget> target, BackendKind backend);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int GetWidth() const { return target_ ? target_->Width() : 0; }
  int GetHeight() const { return target_ ? target_->Height() : 0; }
  void SetTextureQuality(uint32_t q) { textureQuality_ = q; }
  uint32_t GetTextureQuality() const { return textureQuality_; }
  void SetDither(bool on) { dither_ = on; }
  void SetQuality(uint32_t q) { quality_ = q; }
  uint32_t GetQuality() const { return quality_; }
  void SetShades(uint32_t n) { shades_ = n; }
  void SetRenderMode(uint32_t flags) { renderMode_ = flags; }
  uint32_t GetRenderMode() const { return renderMode_; }
  // Only the cull mode is kept; other states are accepted and ignored.
  void RenderStateChange(uint32_t state, uint32_t value);
  CullMode GetCullMode() const { return cull_; }
  // Finishes the frame's drawing (the target then holds it).
  void Update();
  // Drops the target and the GL objects (the GL context must still be current). A released
  // device, and every viewport on it, draws nothing and picks nothing.
  void Release();
  bool Released() const { return !target_; }

  RenderTarget* Target() const { return target_.get(); }
  RenderBackend* Backend() const { return backend_.get(); }

 private:
  std::shared_ptr<RenderTarget> target_;
  std::unique_ptr<RenderBackend> backend_;
  uint32_t textureQuality_ = kTextureLinear;
  bool dither_ = false;
  uint32_t quality_ = kRenderGouraud;
  uint32_t shades_ = 256;
  uint32_t renderMode_ = 0;
  CullMode cull_ = kDefaultCullMode;
};

struct PickHit {
  std::shared_ptr<Visual> visual;                  // the mesh builder hit
  std::vector<std::shared_ptr<Frame>> frames;      // from the scene root down to the frame showing it
  int face = -1;                                   // index in the mesh's own face order
  int group = 0;
  float sx = 0, sy = 0, depth = 0;                 // screen position and depth of the hit
  Vec3 world;                                      // the hit point in world coordinates
  float viewZ = 0;                                 // distance along the camera's Z axis
};

class Viewport {
 public:
  // Field 0.5, front plane 1, back plane 100.
  Viewport(std::shared_ptr<Device> device, std::shared_ptr<Frame> camera, int x, int y, int w, int h);

  void Configure(int x, int y, int w, int h);
  int GetX() const { return x_; }
  int GetY() const { return y_; }
  int GetWidth() const { return w_; }
  int GetHeight() const { return h_; }
  void SetCamera(std::shared_ptr<Frame> camera) { camera_ = std::move(camera); }
  const std::shared_ptr<Frame>& GetCamera() const { return camera_; }
  // Half the wider side of the view window at unit distance.
  void SetField(float f);
  float GetField() const { return field_; }
  void SetFront(float f);
  float GetFront() const { return front_; }
  void SetBack(float b);
  float GetBack() const { return back_; }

  // Clear with the background of the camera's scene (colour, then image when set).
  void Clear(uint32_t flags);
  // Draws `scene` (a frame and all below it) as seen through the camera.
  void Render(const std::shared_ptr<Frame>& scene);
  // Everything hit under the pixel (device coordinates), nearest first: one hit per visual
  // shown by a frame, on its nearest face.
  std::vector<PickHit> Pick(int x, int y) const;

  // World point -> (screen x, screen y, depth, 1); depth 0 at the front plane, 1 at the back.
  Vec4 Transform(Vec3 world) const;
  // The reverse; a w other than 0 and 1 divides x, y and depth first.
  Vec3 InverseTransform(Vec4 screen) const;

  // The projection the renderer uses: camera space to GL clip space, and pixels per unit.
  float PixelScale() const;
  bool Alive() const;
  const std::shared_ptr<Device>& GetDevice() const { return device_; }

 private:
  std::shared_ptr<Device> device_;
  std::shared_ptr<Frame> camera_;
  int x_, y_, w_, h_;
  float field_ = 0.5f, front_ = 1.0f, back_ = 100.0f;
};

}  // namespace qv::rm
