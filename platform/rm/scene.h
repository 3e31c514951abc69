#pragma once
// The scene graph: frames with their transforms, visuals and lights; mesh builders with faces,
// textures and materials; wraps; shadows. Nothing here touches GL, so the race runs headless.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/draw/image.h"
#include "platform/rm/rm_math.h"
#include "platform/rm/xfile.h"
#include "platform/sys/error.h"

namespace qv::rm {

class Frame;
class MeshBuilder;
class Bvh;

// How a new transform joins a frame's current one.
enum class Combine {
  Replace,  // the new transform becomes the frame's whole transform
  Before,   // in the frame's own axes, about its own origin: M' = N * M
  After,    // in the parent's axes: M' = M * N (about the parent's origin)
};

// Colour words are 0xAARRGGBB.
uint32_t CreateColorRGB(float r, float g, float b);           // alpha 0xFF
uint32_t CreateColorRGBA(float r, float g, float b, float a);
inline float ColorRed(uint32_t c) { return float((c >> 16) & 0xFF) / 255.0f; }
inline float ColorGreen(uint32_t c) { return float((c >> 8) & 0xFF) / 255.0f; }
inline float ColorBlue(uint32_t c) { return float(c & 0xFF) / 255.0f; }
inline float ColorAlpha(uint32_t c) { return float(c >> 24) / 255.0f; }

// Change counts are drawn from one sequence for all objects, so a copy kept elsewhere (the GL
// buffers) never mistakes a new object at an old address for the old one.
uint64_t NextVersion();

class Visual {
 public:
  virtual ~Visual() = default;
};

class Texture {
 public:
  explicit Texture(draw::Image image) : image_(std::move(image)) {}
  static std::shared_ptr<Texture> Load(const std::filesystem::path& bmpFile);

  // Texels of the transparent colour (red, green and blue compared; alpha ignored) are not drawn.
  void SetDecalTransparency(bool on) { decal_ = on, version_ = NextVersion(); }
  void SetDecalTransparentColor(uint32_t argb) { decalColor_ = argb, version_ = NextVersion(); }
  bool DecalTransparency() const { return decal_; }
  uint32_t DecalTransparentColor() const { return decalColor_; }
  void SetShades(int) {}  // colour depth is not limited here

  const draw::Image& Image() const { return image_; }
  bool IsTransparentTexel(int x, int y) const;
  uint64_t Version() const { return version_; }

 private:
  draw::Image image_;
  bool decal_ = false;
  uint32_t decalColor_ = 0xFF000000u;
  uint64_t version_ = NextVersion();
};

class Material {
 public:
  explicit Material(float power = 0) : power_(power) {}
  void SetPower(float p) { power_ = p; }
  void SetSpecular(float r, float g, float b) { specular_ = {r, g, b}; }
  void SetEmissive(float r, float g, float b) { emissive_ = {r, g, b}; }  // negative darkens
  float Power() const { return power_; }
  Vec3 Specular() const { return specular_; }
  Vec3 Emissive() const { return emissive_; }

 private:
  float power_;
  Vec3 specular_{};
  Vec3 emissive_{};
};

enum class LightType { Ambient, Point, Spot, Directional, ParallelPoint };

class Light {
 public:
  Light(LightType type, float r, float g, float b) : type_(type), color_{r, g, b} {}
  LightType Type() const { return type_; }
  Vec3 Color() const { return color_; }
  void SetColorRGB(float r, float g, float b) { color_ = {r, g, b}; }
  void SetConstantAttenuation(float v) { constant_ = v; }
  void SetLinearAttenuation(float v) { linear_ = v; }
  void SetQuadraticAttenuation(float v) { quadratic_ = v; }
  void SetRange(float v) { range_ = v; }
  void SetUmbra(float v) { umbra_ = v; }
  void SetPenumbra(float v) { penumbra_ = v; }
  float ConstantAttenuation() const { return constant_; }
  float LinearAttenuation() const { return linear_; }
  float QuadraticAttenuation() const { return quadratic_; }
  float Range() const { return range_; }
  float Umbra() const { return umbra_; }
  float Penumbra() const { return penumbra_; }

 private:
  LightType type_;
  Vec3 color_;
  float constant_ = 1, linear_ = 0, quadratic_ = 0;
  float range_ = 1e30f;
  float umbra_ = 0.4f, penumbra_ = 0.8f;
};

// One face of a mesh builder, addressed by its index. A face of a released mesh reads as empty
// and ignores changes.
class Face {
 public:
  Face() = default;
  Face(std::weak_ptr<MeshBuilder> mesh, int index) : mesh_(std::move(mesh)), index_(index) {}
  int Index() const { return index_; }
  int GetVertexCount() const;
  // Position and normal of the face's j-th vertex, in the mesh's own coordinates.
  bool GetVertex(int j, Vec3* position, Vec3* normal = nullptr) const;
  int GetVertexIndex(int j) const;  // index into the mesh's vertices, -1 when out of range
  uint32_t GetColor() const;
  void SetColor(uint32_t argb);
  void SetColorRGB(float r, float g, float b);
  std::shared_ptr<Texture> GetTexture() const;
  void SetTexture(std::shared_ptr<Texture> texture);
  std::shared_ptr<Material> GetMaterial() const;
  void SetMaterial(std::shared_ptr<Material> material);
  bool SetTextureCoordinates(int j, float u, float v);
  bool GetTextureCoordinates(int j, float* u, float* v) const;

 private:
  std::weak_ptr<MeshBuilder> mesh_;
  int index_ = -1;
};

// Mesh builder quality and render-mode words keep the values the game passes.
constexpr uint32_t kRenderGouraud = 137;  // Gouraud shading, lighting on, solid fill
constexpr uint32_t kRenderLightOn = 0x80;
constexpr uint32_t kRenderModeBlendedTransparency = 1;
constexpr uint32_t kEnableRender = 1;
constexpr uint32_t kEnablePick = 2;

class MeshBuilder : public Visual, public std::enable_shared_from_this<MeshBuilder> {
 public:
  struct FaceData {
    std::vector<uint32_t> vertex;   // indices into positions, in the face's order
    std::vector<uint32_t> normal;   // indices into normals, one per vertex
    std::vector<float> uv;          // u, v per vertex
    uint32_t color = 0xFFFFFFFFu;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Material> material;
  };

  static std::shared_ptr<MeshBuilder> Create();
  ~MeshBuilder() override;

  // Replaces the contents with the first mesh of a text mesh file; its texture files are looked
  // up in `textureFolder` (names matched as the game spells them). Each load is its own mesh.
  void Load(const std::filesystem::path& file, const std::filesystem::path& textureFolder);
  void LoadFromMemory(std::span<const uint8_t> bytes, const std::filesystem::path& textureFolder, std::string_view name = {});
  void LoadFromXMesh(const XMesh& mesh, const std::filesystem::path& textureFolder);
  // The mesh as a text mesh description (faces, colours, materials, texture names).
  XMesh ToXMesh() const;

  // Appends vertices and faces. faceData: for each face its vertex count, then per vertex its
  // index into `vertices` and, when normals are given, its index into `normals`; a count of 0
  // ends the list. Without normals, each face gets its own plane's normal.
  void AddFaces(std::span<const Vec3> vertices, std::span<const Vec3> normals, std::span<const int32_t> faceData);
  void AddMeshBuilder(const MeshBuilder& other);

  void Scale(float sx, float sy, float sz);
  void Translate(float tx, float ty, float tz);
  void SetColor(uint32_t argb);
  void SetColorRGB(float r, float g, float b);
  void SetTexture(std::shared_ptr<Texture> texture);
  void SetMaterial(std::shared_ptr<Material> material);
  void SetQuality(uint32_t q) { quality_ = q; }
  uint32_t GetQuality() const { return quality_; }
  void SetPerspective(bool on) { perspective_ = on; }
  bool GetPerspective() const { return perspective_; }
  void SetRenderMode(uint32_t flags) { renderMode_ = flags; }
  uint32_t GetRenderMode() const { return renderMode_; }
  void Enable(uint32_t flags) { enable_ = flags; }
  uint32_t GetEnable() const { return enable_; }
  // Keeps vertices and faces as they are: their order is what the game finds them by.
  void Optimize() {}
  // Bounding box of the vertices; false (and zeros) when there are none.
  bool GetBox(Vec3* min, Vec3* max) const;

  int GetFaceCount() const { return int(faces_.size()); }
  Face GetFace(int i);
  int GetVertexCount() const { return int(positions_.size()); }
  Vec3 GetVertex(int i) const;
  void SetVertex(int i, float x, float y, float z);
  void SetTextureCoordinates(int vertex, float u, float v);  // every face corner on that vertex

  // For the renderer and the picks.
  const std::vector<Vec3>& Positions() const { return positions_; }
  const std::vector<Vec3>& Normals() const;
  const std::vector<FaceData>& Faces() const { return faces_; }
  FaceData* FaceAt(int i) { return (i >= 0 && i < int(faces_.size())) ? &faces_[size_t(i)] : nullptr; }
  // Counts changes: geometry (positions, normals, faces) and appearance (colours, textures).
  uint64_t GeometryVersion() const { return geometryVersion_; }
  uint64_t AppearanceVersion() const { return appearanceVersion_; }
  void TouchAppearance() { appearanceVersion_ = NextVersion(); }
  // Faces or their corners changed (the picks' hierarchy is rebuilt).
  void TouchGeometry() { geometryVersion_ = NextVersion(), topologyVersion_ = geometryVersion_; }
  // Only positions moved (the hierarchy's boxes are refitted).
  void TouchPositions() { geometryVersion_ = NextVersion(), normalsDirty_ = true; }
  const Bvh& GetBvh() const;  // rebuilt after the vertices changed

 private:
  MeshBuilder() = default;
  friend class Face;
  void RecomputeFaceNormals(size_t firstFace) const;

  std::vector<Vec3> positions_;
  mutable std::vector<Vec3> normals_;
  mutable std::vector<FaceData> faces_;  // normal indices are filled in lazily
  // Faces whose normals were made here (not given) get them made again when vertices move.
  std::vector<bool> computedNormals_;
  uint32_t quality_ = kRenderGouraud;
  bool perspective_ = false;
  uint32_t renderMode_ = 0;
  uint32_t enable_ = kEnableRender | kEnablePick;
  uint64_t geometryVersion_ = NextVersion();
  uint64_t topologyVersion_ = geometryVersion_;
  mutable bool normalsDirty_ = false;
  uint64_t appearanceVersion_ = NextVersion();
  mutable std::unique_ptr<Bvh> bvh_;
  mutable uint64_t bvhVersion_ = 0, bvhTopology_ = 0;
};

// The scenery wraps its horizon with a cylinder; that is the one kind made here.
enum class WrapType { Cylinder = 1 };

// Sets texture coordinates from positions: for a cylinder around `direction` through `origin`,
// u = ou + su * (angle from `up`, as a fraction of a turn) and v = ov + sv * (distance along
// `direction`). On a face that spans the seam (its corners more than half a turn apart), the
// corners below half a turn count one turn more, so the picture runs on across the seam.
class Wrap {
 public:
  Wrap(WrapType type, std::shared_ptr<Frame> reference, Vec3 origin, Vec3 direction, Vec3 up, float ou, float ov, float su, float sv);
  void Apply(MeshBuilder& mesh) const;

 private:
  std::shared_ptr<Frame> reference_;
  Vec3 origin_, direction_, up_;
  float ou_, ov_, su_, sv_;
};

// A mesh's shadow: its vertices projected from the light's position (or along its direction for
// a directional light) onto a plane given in world coordinates, drawn flat and never picked.
class Shadow : public Visual {
 public:
  Shadow(std::shared_ptr<MeshBuilder> mesh, std::shared_ptr<Light> light, Vec3 point, Vec3 normal)
      : mesh_(std::move(mesh)), light_(std::move(light)), point_(point), normal_(normal) {}
  void SetPlane(float px, float py, float pz, float nx, float ny, float nz) { point_ = {px, py, pz}, normal_ = {nx, ny, nz}; }
  const std::shared_ptr<MeshBuilder>& Mesh() const { return mesh_; }
  const std::shared_ptr<Light>& GetLight() const { return light_; }
  Vec3 PlanePoint() const { return point_; }
  Vec3 PlaneNormal() const { return normal_; }
  // `lightWorld` is the light frame's world matrix; a point that would be cast onto
  // the plane from behind the light drops straight onto it instead.
  static Vec3 Project(Vec3 worldPoint, const Mat4& lightWorld, LightType type, Vec3 planePoint, Vec3 planeNormal);

 private:
  std::shared_ptr<MeshBuilder> mesh_;
  std::shared_ptr<Light> light_;
  Vec3 point_, normal_;
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

struct SceneProperties {
  uint32_t background = 0xFF000000u;
  std::shared_ptr<Texture> backgroundImage;
  bool fogEnable = false;
  FogMode fogMode = FogMode::Linear;
  uint32_t fogColor = 0xFF000000u;
  float fogStart = 1, fogEnd = 100, fogDensity = 1;
};

class Frame : public Visual, public std::enable_shared_from_this<Frame> {
 public:
  static std::shared_ptr<Frame> Create(const std::shared_ptr<Frame>& parent);
  ~Frame() override;

  // Hierarchy. A frame added to a new parent keeps its transform relative to its parent.
  void AddChild(const std::shared_ptr<Frame>& child);
  void DeleteChild(const std::shared_ptr<Frame>& child);
  std::shared_ptr<Frame> GetParent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<Frame>>& Children() const { return children_; }

  // A visual is a mesh builder, a shadow or a frame; a frame shown as a visual is drawn and
  // picked with its own transform taken relative to this frame.
  void AddVisual(const std::shared_ptr<Visual>& visual);
  void DeleteVisual(const std::shared_ptr<Visual>& visual);
  const std::vector<std::shared_ptr<Visual>>& Visuals() const { return visuals_; }
  void AddLight(const std::shared_ptr<Light>& light);
  void DeleteLight(const std::shared_ptr<Light>& light);
  const std::vector<std::shared_ptr<Light>>& Lights() const { return lights_; }

  // A number the application keeps with the frame; the scene itself never reads it.
  void SetAppData(uint32_t data) { appData_ = data; }
  uint32_t GetAppData() const { return appData_; }

  // Poses. `ref` null means the root of this frame's tree (the scene: identity).
  void SetPosition(const Frame* ref, float x, float y, float z);
  Vec3 GetPosition(const Frame* ref) const;
  // The frame's Z axis becomes `dir` and its Y axis `up` made perpendicular to it, both in ref's
  // axes; the position stays. False, and nothing changes, when dir is zero or parallel to up.
  bool SetOrientation(const Frame* ref, float dx, float dy, float dz, float ux, float uy, float uz);
  void GetOrientation(const Frame* ref, Vec3* dir, Vec3* up) const;
  void AddRotation(Combine combine, float ax, float ay, float az, float angle);
  void AddTranslation(Combine combine, float x, float y, float z);
  // This frame's rotation relative to ref as a unit axis and an angle in [0, pi] such that
  // AddRotation(Replace, axis, angle) gives that rotation back. No rotation gives the axis
  // (0, 1, 0) and the angle 0.
  void GetRotation(const Frame* ref, Vec3* axis, float* angle) const;

  const Mat4& GetTransform() const { return local_; }  // relative to the parent
  void SetTransform(const Mat4& m) { local_ = m; }
  Mat4 WorldMatrix() const;
  Vec3 Transform(Vec3 local) const;          // a point of this frame in world coordinates
  Vec3 InverseTransform(Vec3 world) const;   // a world point in this frame's coordinates
  std::shared_ptr<Frame> Root();

  // Scene properties, kept on the frame they are set on (the scene root).
  void SetSceneBackground(uint32_t argb) { scene_.background = argb; }
  void SetSceneBackgroundRGB(float r, float g, float b) { scene_.background = CreateColorRGB(r, g, b); }
  void SetSceneBackgroundImage(std::shared_ptr<Texture> t) { scene_.backgroundImage = std::move(t); }
  void SetSceneFogEnable(bool on) { scene_.fogEnable = on; }
  void SetSceneFogMode(FogMode mode) { scene_.fogMode = mode; }
  void SetSceneFogColor(uint32_t argb) { scene_.fogColor = argb; }
  void SetSceneFogParams(float start, float end, float density) { scene_.fogStart = start, scene_.fogEnd = end, scene_.fogDensity = density; }
  const SceneProperties& Scene() const { return scene_; }

 private:
  Frame() = default;
  Mat4 MatrixIn(const Frame* ref) const;  // this frame's axes expressed in ref's

  std::weak_ptr<Frame> parent_;
  std::vector<std::shared_ptr<Frame>> children_;
  std::vector<std::shared_ptr<Visual>> visuals_;
  std::vector<std::shared_ptr<Light>> lights_;
  Mat4 local_;
  SceneProperties scene_;
  uint32_t appData_ = 0;
};

}  // namespace qv::rm
