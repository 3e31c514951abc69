/*
 * Walks a tree of frames for two purposes: to gather the list a backend draws, and to cast a pick
 * ray from a viewport's camera. Walker does the recursion and hands each frame and visual, with
 * its accumulated world matrix, to a Collector or a Picker. A Viewport joins a shared Device to a
 * camera frame and holds the projection that Transform, InverseTransform and Pick share through
 * PixelScale. Matrices act on row vectors, so a product applies its left factor first. Once the
 * Device is released, its viewports clear, draw and pick nothing.
 */
#include "platform/rm/device.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/rm/bvh.h"
#include "platform/rm/render_backend.h"

namespace qv::rm {

namespace {
// Frames shown as visuals of frames may loop; nothing sensible is that deep.
constexpr int kMaxDepth = 64;

// Fills the background of an in-memory image and draws no geometry, so a device can run without a
// GL context.
class NullBackend : public RenderBackend {
 public:
  void Clear(const Device& device, const Viewport& vp, uint32_t flags, const SceneProperties& scene) override {
    auto* t = dynamic_cast<NullTarget*>(device.Target());
    if (!t || !(flags & kClearTarget)) return;
    draw::Image& img = t->MutableImage();
    // Clips the viewport to the image: x = -10 and width 100 on an image 64 wide fill columns 0 to
    // 63.
    int x0 = std::max(vp.GetX(), 0), y0 = std::max(vp.GetY(), 0);
    int x1 = std::min(vp.GetX() + vp.GetWidth(), img.width), y1 = std::min(vp.GetY() + vp.GetHeight(), img.height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) img.At(x, y) = 0xFF000000u | scene.background;
    t->Touch();
  }
  void Draw(const Device&, const Viewport&, const DrawList&) override {}
  void Update(const Device&) override {}
  void Release() override {}
};
}  // namespace

std::unique_ptr<RenderBackend> MakeNullBackend() { return std::make_unique<NullBackend>(); }

// ---------------------------------------------------------------------------------------------
// Device

Device::Device(std::shared_ptr<RenderTarget> target, BackendKind backend) : target_(std::move(target)) {
  // A null target later means "released", so a device may not start out with one.
  if (!target_) throw Error(kErrInvalidCall, "A device needs a render target");
  backend_ = backend == BackendKind::OpenGL ? MakeGLBackend() : MakeNullBackend();
}

Device::~Device() { Release(); }

void Device::RenderStateChange(uint32_t state, uint32_t value) {
  if (state != kRenderStateCullMode) return;
  // The range check comes before the cast, so cull_ holds one of the enum's values; anything else
  // leaves the mode as it was.
  if (value >= 1 && value <= 3) cull_ = CullMode(value);
}

void Device::Update() {
  if (target_) backend_->Update(*this);
}

void Device::Release() {
  // Makes a second call harmless, such as the destructor's after an explicit Release. The backend
  // object itself stays until the device is destroyed.
  if (!target_) return;
  backend_->Release();
  target_.reset();
}

// ---------------------------------------------------------------------------------------------
// Scene walks

namespace {

struct Walker {
  // visit(mesh-or-shadow visual, world matrix, path)
  template <class F>
  static void Walk(const Frame& frame, const Mat4& world, std::vector<const Frame*>& path, int depth, F& f) {
    // A frame shown (directly or not) inside itself is drawn once, not forever.
    if (depth > kMaxDepth || std::find(path.begin(), path.end(), &frame) != path.end()) return;
    // The path holds just the ancestors of the current frame and the frame itself, because each
    // entry is popped on the way out. A frame shown in two separate places is therefore still
    // visited in both.
    path.push_back(&frame);
    f.OnFrame(frame, world);
    for (const auto& v : frame.Visuals()) {
      if (auto* vf = dynamic_cast<const Frame*>(v.get())) {
        // The frame's own transform first, then that of the frame showing it; a frame used as a
        // visual is placed just like a child.
        Walk(*vf, vf->GetTransform() * world, path, depth + 1, f);
      } else {
        f.OnVisual(v, world, path);
      }
    }
    for (const auto& c : frame.Children()) Walk(*c, c->GetTransform() * world, path, depth + 1, f);
    path.pop_back();
  }
};

struct Collector {
  DrawList* list;
  std::unordered_map<const Light*, Mat4> lightWorld;
  // Held back until the walk is over, since a shadow's light may sit in a frame that is visited
  // later.
  std::vector<std::pair<const Shadow*, Mat4>> shadows;

  void OnFrame(const Frame& frame, const Mat4& world) {
    for (const auto& l : frame.Lights()) {
      // A light met again through another path keeps the matrix of its first place for shadows, as
      // emplace does not overwrite.
      lightWorld.emplace(l.get(), world);
      if (l->Type() == LightType::Ambient) {
        // Ambient lights have no place or direction, so their colours are added up into one value
        // and they get no entry in lights.
        list->ambient = list->ambient + l->Color();
        continue;
      }
      DrawLight d;
      d.type = l->Type();
      d.color = l->Color();
      d.position = world.Origin();
      // A light shines along its frame's Z axis, which is row 2 of the world matrix; normalizing
      // takes out any scale.
      d.direction = Normalize(world.Row(2));
      d.constant = l->ConstantAttenuation();
      d.linear = l->LinearAttenuation();
      d.quadratic = l->QuadraticAttenuation();
      d.range = l->Range();
      list->lights.push_back(d);
    }
  }
  void OnVisual(const std::shared_ptr<Visual>& v, const Mat4& world, const std::vector<const Frame*>&) {
    if (auto* m = dynamic_cast<const MeshBuilder*>(v.get())) {
      // The list holds a plain pointer to the mesh, so it must not outlive the scene it was
      // gathered from.
      if (m->GetEnable() & kEnableRender) list->meshes.push_back({m, world});
    } else if (auto* s = dynamic_cast<const Shadow*>(v.get())) {
      shadows.emplace_back(s, world);
    }
  }
};

}  // namespace

DrawList CollectDrawList(const Frame& root, const Frame& camera) {
  DrawList list;
  Collector c{&list, {}, {}};
  std::vector<const Frame*> path;
  // Starting from the root's world matrix keeps a subtree in its place when something other than
  // the top of the tree is drawn.
  Walker::Walk(root, root.WorldMatrix(), path, 0, c);
  // The scene's background and fog belong to the root of the tree being drawn.
  const Frame* top = &root;
  for (auto p = root.GetParent(); p; p = p->GetParent()) top = p.get();
  list.scene = top->Scene();
  Mat4 cam = camera.WorldMatrix();
  list.view = AffineInverse(cam);
  list.cameraPosition = cam.Origin();
  list.cameraForward = Normalize(cam.Row(2));
  for (auto& [shadow, world] : c.shadows) {
    if (!shadow->Mesh() || !shadow->GetLight()) continue;
    auto it = c.lightWorld.find(shadow->GetLight().get());
    if (it == c.lightWorld.end()) continue;  // a light in no drawn frame casts nothing
    const MeshBuilder& m = *shadow->Mesh();
    DrawShadow ds;
    // Each vertex is projected once, and the fans below pick from the results by vertex index.
    std::vector<Vec3> projected(m.Positions().size());
    for (size_t i = 0; i < projected.size(); ++i)
      projected[i] = Shadow::Project(TransformPoint(m.Positions()[i], world), it->second, shadow->GetLight()->Type(), shadow->PlanePoint(),
                                     shadow->PlaneNormal());
    for (const auto& f : m.Faces())
      for (size_t k = 1; k + 1 < f.vertex.size(); ++k) {
        // Three points for each triangle, with no indices: a quad adds six.
        ds.triangles.push_back(projected[f.vertex[0]]);
        ds.triangles.push_back(projected[f.vertex[k]]);
        ds.triangles.push_back(projected[f.vertex[k + 1]]);
      }
    list.shadows.push_back(std::move(ds));
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Viewport

Viewport::Viewport(std::shared_ptr<Device> device, std::shared_ptr<Frame> camera, int x, int y, int w, int h)
    : device_(std::move(device)), camera_(std::move(camera)), x_(x), y_(y), w_(w), h_(h) {
  if (w <= 0 || h <= 0) throw Error(kErrInvalidCall, "A viewport needs a width and a height");
}

void Viewport::Configure(int x, int y, int w, int h) {
  // Checked before anything is assigned, so a refused call leaves the old rectangle in force.
  if (w <= 0 || h <= 0) throw Error(kErrInvalidCall, "A viewport needs a width and a height");
  x_ = x, y_ = y, w_ = w, h_ = h;
}

void Viewport::SetField(float f) {
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(f > 0)) throw Error(kErrInvalidCall, "The field must be above 0");
  field_ = f;
}

void Viewport::SetFront(float f) {
  if (!(f > 0)) throw Error(kErrInvalidCall, "The front clipping plane must be above 0");
  front_ = f;
}

void Viewport::SetBack(float b) {
  if (!(b > 0)) throw Error(kErrInvalidCall, "The back clipping plane must be above 0");
  back_ = b;
}

// Pixels per unit at depth 1. For 640 x 480 and field 0.5 this is 640 * 0.5 / 0.5 = 640, so a
// point at x = 0.5, z = 1 lands 320 pixels from the centre, on the right edge. The same scale
// serves both axes, so pixels stay square.
float Viewport::PixelScale() const { return float(std::max(w_, h_)) * 0.5f / field_; }

bool Viewport::Alive() const { return device_ && !device_->Released() && camera_; }

void Viewport::Clear(uint32_t flags) {
  if (!Alive()) return;
  // The background comes from the top of the camera's tree, whereas Render takes its own from the
  // tree of the frame it is given.
  std::shared_ptr<Frame> root = camera_->Root();
  device_->Backend()->Clear(*device_, *this, flags, root->Scene());
}

void Viewport::Render(const std::shared_ptr<Frame>& scene) {
  if (!Alive() || !scene) return;
  DrawList list = CollectDrawList(*scene, *camera_);
  device_->Backend()->Draw(*device_, *this, list);
}

Vec4 Viewport::Transform(Vec3 world) const {
  if (!camera_) return {};
  Vec3 c = TransformPoint(world, AffineInverse(camera_->WorldMatrix()));
  float s = PixelScale();
  float z = c.z;
  // Keeps the divisions finite in form for a point in the camera's own plane.
  if (z == 0) z = 1e-30f;
  float sx = float(x_) + float(w_) * 0.5f + c.x / z * s;
  // Subtracted because screen y grows downwards while camera y grows upwards.
  float sy = float(y_) + float(h_) * 0.5f - c.y / z * s;
  // Not linear in z: with front 1 and back 100, a point at z = 2 already has depth 100 * 1 / (2 *
  // 99), about 0.505.
  float depth = back_ * (c.z - front_) / (z * (back_ - front_));
  return {sx, sy, depth, 1};
}

// Recovers z from the depth first, since x and y need it to undo the perspective division. With
// front 1 and back 100, depth 0 gives 100 / 100 = 1 and depth 1 gives 100 / (100 - 99) = 100.
Vec3 Viewport::InverseTransform(Vec4 v) const {
  if (!camera_) return {};
  if (v.w != 0 && v.w != 1) v = {v.x / v.w, v.y / v.w, v.z / v.w, 1};
  float s = PixelScale();
  // depth = back (z - front) / (z (back - front))  =>  z = front back / (back - depth (back - front))
  float z = front_ * back_ / (back_ - v.z * (back_ - front_));
  float cx = (v.x - float(x_) - float(w_) * 0.5f) / s * z;
  float cy = -(v.y - float(y_) - float(h_) * 0.5f) / s * z;
  return TransformPoint({cx, cy, z}, camera_->WorldMatrix());
}

namespace {
struct Picker {
  Mat4 cam;
  Vec3 dirCam;
  float front, back;
  std::vector<PickHit>* hits;
  void OnFrame(const Frame&, const Mat4&) {}
  void OnVisual(const std::shared_ptr<Visual>& v, const Mat4& world, const std::vector<const Frame*>& path) {
    auto* m = dynamic_cast<const MeshBuilder*>(v.get());
    if (!m || !(m->GetEnable() & kEnablePick)) return;  // shadows and render-only meshes
    // Camera to world, then world to mesh, so the ray is tested in the mesh's own coordinates and
    // its tree needs no update when a frame moves.
    Mat4 toLocal = cam * AffineInverse(world);
    Vec3 o = TransformPoint({0, 0, 0}, toLocal);
    // Must not be normalized: dirCam has z = 1, so t equals the camera depth, and an affine map
    // keeps t even when the frame is scaled.
    Vec3 d = TransformDir(dirCam, toLocal);
    // The ray's parameter is the camera-space depth, so the clipping planes bound it directly.
    Bvh::Hit h;
    // Back faces are skipped here whatever cull mode the device has.
    if (!m->GetBvh().Intersect(o, d, front, back, true, &h)) return;
    PickHit hit;
    hit.visual = v;
    // shared_from_this needs each frame on the path to be owned by a shared_ptr. The hit then
    // keeps those frames alive.
    for (const Frame* f : path) hit.frames.push_back(std::const_pointer_cast<Frame>(f->shared_from_this()));
    hit.face = h.face;
    hit.viewZ = h.t;
    hit.world = TransformPoint(dirCam * h.t, cam);
    hits->push_back(std::move(hit));
  }
};
}  // namespace

std::vector<PickHit> Viewport::Pick(int px, int py) const {
  std::vector<PickHit> hits;
  if (!Alive()) return hits;
  if (px < x_ || py < y_ || px >= x_ + w_ || py >= y_ + h_) return hits;
  float s = PixelScale();
  // Aims through the middle of the pixel, not its corner.
  float sx = float(px) + 0.5f, sy = float(py) + 0.5f;
  Vec3 dirCam{(sx - float(x_) - float(w_) * 0.5f) / s, -(sy - float(y_) - float(h_) * 0.5f) / s, 1.0f};
  std::shared_ptr<Frame> root = camera_->Root();
  Picker p{camera_->WorldMatrix(), dirCam, front_, back_, &hits};
  std::vector<const Frame*> path;
  // Covers the camera's whole tree, not just the frame last passed to Render.
  Walker::Walk(*root, root->WorldMatrix(), path, 0, p);
  // Stable, so hits at the same depth stay in the order of the walk.
  std::stable_sort(hits.begin(), hits.end(), [](const PickHit& a, const PickHit& b) { return a.viewZ < b.viewZ; });
  for (PickHit& h : hits) {
    h.sx = sx;
    h.sy = sy;
    // The same formula as in Transform. viewZ cannot be 0 here, because Intersect accepts nothing
    // nearer than front_, which is above 0.
    h.depth = back_ * (h.viewZ - front_) / (h.viewZ * (back_ - front_));
  }
  return hits;
}

}  // namespace qv::rm
