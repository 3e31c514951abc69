/*
 * Holds the scene graph and the meshes that hang in it: colours, textures, face handles, mesh
 * building, cylinder wraps, shadow projection and frame transforms. A mesh keeps flat position and
 * normal arrays that its faces index per corner, and each edit ends in a Touch call that marks
 * what changed. Normals and the Bvh are brought up to date only when asked for, so code here reads
 * them through Normals() and GetBvh(). Frames store just a matrix relative to their parent; world
 * placement is worked out by walking the parent links on each call.
 */
#include "platform/rm/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "platform/draw/bmp.h"
#include "platform/rm/bvh.h"
#include "platform/sys/paths.h"

namespace qv::rm {

// Numbers start at 1 and are shared by all callers, so two callers do not get the same one.
// Relaxed order is enough because only distinctness matters, not the order of other memory writes.
uint64_t NextVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Packs alpha, red, green and blue from the high byte down: channel bytes FF, 80, 40, 00 in that
// order give 0xFF804000.
uint32_t CreateColorRGBA(float r, float g, float b, float a) {
  return (uint32_t(ColorChannelByte(a)) << 24) | (uint32_t(ColorChannelByte(r)) << 16) | (uint32_t(ColorChannelByte(g)) << 8) |
         uint32_t(ColorChannelByte(b));
}
uint32_t CreateColorRGB(float r, float g, float b) { return CreateColorRGBA(r, g, b, 1); }

// ---------------------------------------------------------------------------------------------
// Texture

std::shared_ptr<Texture> Texture::Load(const std::filesystem::path& bmpFile) {
  return std::make_shared<Texture>(draw::LoadBmp(bmpFile));
}

// The exclusive-or leaves zero bits where the colours agree and the mask discards alpha, so texel
// 0xFF00FF00 matches decal colour 0x0000FF00. The empty test comes first so that no texel is read
// from an empty image.
bool Texture::IsTransparentTexel(int x, int y) const {
  if (!decal_ || image_.Empty()) return false;
  return ((image_.At(x, y) ^ decalColor_) & 0x00FFFFFFu) == 0;
}

// ---------------------------------------------------------------------------------------------
// Face

namespace {
// Runs f on the face a handle points at. The lock keeps the mesh alive until f returns; a mesh
// that is gone or an index without a face gives the fallback. The fallback has f's own return
// type, which is why the setters below return a dummy 0.
template <class F>
auto WithFace(const std::weak_ptr<MeshBuilder>& w, int index, F&& f, decltype(f(std::declval<MeshBuilder::FaceData&>(), std::declval<MeshBuilder&>())) fallback) {
  auto m = w.lock();
  if (!m) return fallback;
  MeshBuilder::FaceData* fd = m->FaceAt(index);
  if (!fd) return fallback;
  return f(*fd, *m);
}
}  // namespace

int Face::GetVertexCount() const {
  return WithFace(mesh_, index_, [](auto& f, auto&) { return int(f.vertex.size()); }, 0);
}

bool Face::GetVertex(int j, Vec3* position, Vec3* normal) const {
  return WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder& m) {
        // Here j counts the corners of this face, not the vertices of the mesh. Position and
        // normal have separate index lists, so corners sharing a position can differ in normal.
        // Either output pointer may be null.
        if (j < 0 || j >= int(f.vertex.size())) return false;
        if (position) *position = m.Positions()[f.vertex[size_t(j)]];
        if (normal) *normal = m.Normals()[f.normal[size_t(j)]];
        return true;
      },
      false);
}

int Face::GetVertexIndex(int j) const {
  // The result is an index into the mesh's positions; -1 stands for a bad corner as well as for a
  // mesh or face that is gone.
  return WithFace(
      mesh_, index_, [&](MeshBuilder::FaceData& f, MeshBuilder&) { return (j >= 0 && j < int(f.vertex.size())) ? int(f.vertex[size_t(j)]) : -1; }, -1);
}

uint32_t Face::GetColor() const {
  return WithFace(mesh_, index_, [](auto& f, auto&) { return f.color; }, 0u);
}

void Face::SetColor(uint32_t argb) {
  WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder& m) {
        f.color = argb;
        m.TouchAppearance();
        return 0;
      },
      0);
}

void Face::SetColorRGB(float r, float g, float b) { SetColor(CreateColorRGB(r, g, b)); }

std::shared_ptr<Texture> Face::GetTexture() const {
  return WithFace(mesh_, index_, [](auto& f, auto&) { return f.texture; }, std::shared_ptr<Texture>());
}

void Face::SetTexture(std::shared_ptr<Texture> texture) {
  WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder& m) {
        f.texture = texture;
        m.TouchAppearance();
        return 0;
      },
      0);
}

std::shared_ptr<Material> Face::GetMaterial() const {
  return WithFace(mesh_, index_, [](auto& f, auto&) { return f.material; }, std::shared_ptr<Material>());
}

void Face::SetMaterial(std::shared_ptr<Material> material) {
  WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder& m) {
        f.material = material;
        m.TouchAppearance();
        return 0;
      },
      0);
}

bool Face::SetTextureCoordinates(int j, float u, float v) {
  return WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder& m) {
        // Coordinates lie flat, two floats per corner, so corner 3 uses entries 6 and 7. Only this
        // face changes, even where other faces share the vertex.
        if (j < 0 || j >= int(f.vertex.size())) return false;
        f.uv[size_t(j) * 2] = u;
        f.uv[size_t(j) * 2 + 1] = v;
        m.TouchGeometry();
        return true;
      },
      false);
}

bool Face::GetTextureCoordinates(int j, float* u, float* v) const {
  return WithFace(
      mesh_, index_,
      [&](MeshBuilder::FaceData& f, MeshBuilder&) {
        // On failure the outputs are left as they were.
        if (j < 0 || j >= int(f.vertex.size())) return false;
        *u = f.uv[size_t(j) * 2];
        *v = f.uv[size_t(j) * 2 + 1];
        return true;
      },
      false);
}

// ---------------------------------------------------------------------------------------------
// MeshBuilder

std::shared_ptr<MeshBuilder> MeshBuilder::Create() { return std::shared_ptr<MeshBuilder>(new MeshBuilder()); }
MeshBuilder::~MeshBuilder() = default;

void MeshBuilder::Load(const std::filesystem::path& file, const std::filesystem::path& textureFolder) {
  // Parsing finishes before the mesh is touched, so an exception from it leaves the old contents
  // in place.
  LoadFromXMesh(LoadXFile(file), textureFolder);
}

void MeshBuilder::LoadFromMemory(std::span<const uint8_t> bytes, const std::filesystem::path& textureFolder, std::string_view name) {
  LoadFromXMesh(ParseXFile(bytes, name), textureFolder);
}

void MeshBuilder::LoadFromXMesh(const XMesh& x, const std::filesystem::path& textureFolder) {
  // Textures first: a missing one fails the load before anything changes.
  std::vector<std::shared_ptr<Texture>> textures(x.materials.size());
  std::vector<std::shared_ptr<Material>> materials(x.materials.size());
  for (size_t i = 0; i < x.materials.size(); ++i) {
    const XMaterial& xm = x.materials[i];
    if (!xm.textureFile.empty()) {
      // Several materials often name one bitmap; they share the texture.
      for (size_t k = 0; k < i; ++k)
        if (x.materials[k].textureFile == xm.textureFile) textures[i] = textures[k];
      if (!textures[i]) textures[i] = Texture::Load(sys::ResolvePath(textureFolder, xm.textureFile));
    }
    // Each file material gets its own Material, even when the texture is shared. Its face colour
    // is not stored here but goes to the faces below.
    auto m = std::make_shared<Material>(xm.power);
    m->SetSpecular(xm.specular.r, xm.specular.g, xm.specular.b);
    m->SetEmissive(xm.emissive.r, xm.emissive.g, xm.emissive.b);
    materials[i] = m;
  }
  positions_.clear();
  normals_.clear();
  faces_.clear();
  computedNormals_.clear();
  positions_.reserve(x.vertices.size());
  for (const XVector& v : x.vertices) positions_.push_back({v.x, v.y, v.z});
  bool haveNormals = !x.normalFaces.empty();
  if (haveNormals)
    for (const XVector& n : x.normals) normals_.push_back({n.x, n.y, n.z});
  faces_.resize(x.faces.size());
  // One flag per face tells whether its normal is made from the positions (true) or was given
  // (false). Only made normals are rewritten later.
  computedNormals_.assign(x.faces.size(), !haveNormals);
  for (size_t i = 0; i < x.faces.size(); ++i) {
    FaceData& f = faces_[i];
    f.vertex = x.faces[i];
    f.uv.resize(f.vertex.size() * 2);
    // The file has one coordinate pair per vertex, the mesh one per corner, so a vertex used by
    // three faces is copied three times. Without file coordinates the resized array stays zero.
    if (!x.texCoords.empty()) {
      for (size_t j = 0; j < f.vertex.size(); ++j) {
        f.uv[j * 2] = x.texCoords[f.vertex[j]].u;
        f.uv[j * 2 + 1] = x.texCoords[f.vertex[j]].v;
      }
    }
    if (haveNormals) f.normal = x.normalFaces[i];
    if (!x.materials.empty()) {
      uint32_t mi = x.faceMaterials[i];
      f.color = ColorWord(x.materials[mi].faceColor);
      f.texture = textures[mi];
      f.material = materials[mi];
    }
  }
  // Needs the positions, corner lists and flags filled above; it adds one normal per face.
  if (!haveNormals) RecomputeFaceNormals(0);
  TouchGeometry();
  TouchAppearance();
}

XMesh MeshBuilder::ToXMesh() const {
  XMesh x;
  for (Vec3 p : positions_) x.vertices.push_back({p.x, p.y, p.z});
  // When all normals are made ones they are left out, and a later load makes them again. If even
  // one face has given normals, all are written, because the normal face list must run parallel to
  // the face list.
  bool anyGiven = std::find(computedNormals_.begin(), computedNormals_.end(), false) != computedNormals_.end();
  if (anyGiven)
    for (Vec3 n : Normals()) x.normals.push_back({n.x, n.y, n.z});
  bool anyTexture = false;
  for (const FaceData& f : faces_) anyTexture |= f.texture != nullptr;
  if (anyTexture) x.texCoords.assign(positions_.size(), {});
  for (const FaceData& f : faces_) {
    x.faces.push_back(f.vertex);
    if (anyGiven) x.normalFaces.push_back(f.normal);
    // Corner coordinates fold back to one pair per vertex; where corners of one vertex differ, the
    // last face visited wins.
    if (anyTexture)
      for (size_t j = 0; j < f.vertex.size(); ++j) x.texCoords[f.vertex[j]] = {f.uv[j * 2], f.uv[j * 2 + 1]};
    XMaterial m;
    m.faceColor = {ColorRed(f.color), ColorGreen(f.color), ColorBlue(f.color), ColorAlpha(f.color)};
    if (f.material) {
      m.power = f.material->Power();
      m.specular = {f.material->Specular().x, f.material->Specular().y, f.material->Specular().z, 1};
      m.emissive = {f.material->Emissive().x, f.material->Emissive().y, f.material->Emissive().z, 1};
    }
    // Equal materials share one entry: faces coloured red, blue, red give two materials and the
    // face indices 0, 1, 0.
    auto it = std::find(x.materials.begin(), x.materials.end(), m);
    if (it == x.materials.end()) {
      x.materials.push_back(m);
      // Taken afresh because push_back may have moved the storage and made the old iterator
      // invalid.
      it = x.materials.end() - 1;
    }
    x.faceMaterials.push_back(uint32_t(it - x.materials.begin()));
  }
  return x;
}

// Vertex moves only mark the normals as out of date, so many SetVertex calls in a row cost one
// recompute, done here at the next read. It can therefore write to the mesh even through a const
// reference.
const std::vector<Vec3>& MeshBuilder::Normals() const {
  if (normalsDirty_) {
    normalsDirty_ = false;
    RecomputeFaceNormals(0);
  }
  return normals_;
}

void MeshBuilder::RecomputeFaceNormals(size_t firstFace) const {
  for (size_t i = firstFace; i < faces_.size(); ++i) {
    if (!computedNormals_[i]) continue;
    FaceData& f = faces_[i];
    // Sum of the fan's cross products: the clockwise side's normal, also for polygons.
    Vec3 n{};
    // A quad 0, 1, 2, 3 is summed as triangles 0, 1, 2 and 0, 2, 3, larger ones weighing more. For
    // corners (0,0,0), (0,1,0), (1,0,0) the product is (0,0,-1), toward a viewer who sees them run
    // clockwise. A face without area gets a zero normal.
    for (size_t k = 1; k + 1 < f.vertex.size(); ++k) {
      Vec3 a = positions_[f.vertex[0]];
      n = n + Cross(positions_[f.vertex[k]] - a, positions_[f.vertex[k + 1]] - a);
    }
    n = Normalize(n);
    // A face that already has a normal overwrites its slot, so recomputing does not grow the
    // array. Otherwise one new normal is added and all corners point at it, which gives flat
    // shading.
    if (f.normal.size() == f.vertex.size() && !f.normal.empty() && f.normal[0] < normals_.size()) {
      normals_[f.normal[0]] = n;
    } else {
      uint32_t ni = uint32_t(normals_.size());
      normals_.push_back(n);
      f.normal.assign(f.vertex.size(), ni);
    }
  }
}

// The list holds a corner count, then that many vertex indices, or vertex and normal pairs when
// normals are given; a 0 or the end of the list stops it. A single triangle is 3, 0, 1, 2, 0
// without normals. Faces are gathered aside first, so a bad list throws with the mesh unchanged.
void MeshBuilder::AddFaces(std::span<const Vec3> vertices, std::span<const Vec3> normals, std::span<const int32_t> faceData) {
  uint32_t vbase = uint32_t(positions_.size());
  uint32_t nbase = uint32_t(normals_.size());
  bool withNormals = !normals.empty();
  std::vector<FaceData> added;
  size_t i = 0;
  while (i < faceData.size() && faceData[i] != 0) {
    int32_t n = faceData[i++];
    if (n < 3) throw Error(kErrInvalidCall, "AddFaces: a face needs at least 3 vertices");
    FaceData f;
    for (int32_t k = 0; k < n; ++k) {
      if (i >= faceData.size()) throw Error(kErrInvalidCall, "AddFaces: the face list ends inside a face");
      int32_t vi = faceData[i++];
      if (vi < 0 || size_t(vi) >= vertices.size()) throw Error(kErrInvalidCall, "AddFaces: vertex index " + std::to_string(vi) + " out of range");
      // Indices in the list count from the start of the passed vertices. With 8 vertices already
      // in the mesh, index 2 becomes 10.
      f.vertex.push_back(vbase + uint32_t(vi));
      if (withNormals) {
        if (i >= faceData.size()) throw Error(kErrInvalidCall, "AddFaces: the face list ends inside a face");
        int32_t ni = faceData[i++];
        if (ni < 0 || size_t(ni) >= normals.size()) throw Error(kErrInvalidCall, "AddFaces: normal index " + std::to_string(ni) + " out of range");
        f.normal.push_back(nbase + uint32_t(ni));
      }
    }
    f.uv.assign(f.vertex.size() * 2, 0.0f);
    added.push_back(std::move(f));
  }
  size_t first = faces_.size();
  positions_.insert(positions_.end(), vertices.begin(), vertices.end());
  if (withNormals) normals_.insert(normals_.end(), normals.begin(), normals.end());
  for (auto& f : added) faces_.push_back(std::move(f));
  // Resizing sets the flag only for the new faces; the older ones keep theirs.
  computedNormals_.resize(faces_.size(), !withNormals);
  RecomputeFaceNormals(first);
  TouchGeometry();
  TouchAppearance();
}

void MeshBuilder::AddMeshBuilder(const MeshBuilder& other) {
  // Copies first, so that a mesh may be added to itself.
  std::vector<Vec3> pos = other.positions_, nor = other.Normals();
  Normals();  // settle this mesh's own made normals before more are added
  // Copied after other.Normals(), since settling the normals may write normal indices into the
  // faces.
  std::vector<FaceData> faces = other.faces_;
  std::vector<bool> computed = other.computedNormals_;
  uint32_t vbase = uint32_t(positions_.size());
  uint32_t nbase = uint32_t(normals_.size());
  positions_.insert(positions_.end(), pos.begin(), pos.end());
  normals_.insert(normals_.end(), nor.begin(), nor.end());
  for (size_t i = 0; i < faces.size(); ++i) {
    FaceData& f = faces[i];
    // The copied indices move past this mesh's own entries, and the made or given flag travels
    // with each face, so made normals still follow later vertex moves.
    for (auto& v : f.vertex) v += vbase;
    for (auto& n : f.normal) n += nbase;
    faces_.push_back(std::move(f));
    computedNormals_.push_back(computed[i]);
  }
  TouchGeometry();
  TouchAppearance();
}

void MeshBuilder::Scale(float sx, float sy, float sz) {
  // Pending made normals must be settled from the unscaled positions, because the loop below
  // rescales them.
  Normals();
  for (Vec3& p : positions_) p = {p.x * sx, p.y * sy, p.z * sz};
  // Normals follow the inverse scale so lighting stays right on stretched meshes.
  for (Vec3& n : normals_) {
    // With sx = 2 the normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0) and, at unit length,
    // (0.447, 0.894, 0): it leans away from the stretched axis. A zero factor leaves that
    // component undivided, and a zero normal stays as it is.
    Vec3 s{sx != 0 ? n.x / sx : n.x, sy != 0 ? n.y / sy : n.y, sz != 0 ? n.z / sz : n.z};
    if (Length(s) > 0) n = Normalize(s);
  }
  TouchGeometry();
}

void MeshBuilder::Translate(float tx, float ty, float tz) {
  for (Vec3& p : positions_) p = {p.x + tx, p.y + ty, p.z + tz};
  TouchPositions();
}

void MeshBuilder::SetColor(uint32_t argb) {
  for (FaceData& f : faces_) f.color = argb;
  TouchAppearance();
}

void MeshBuilder::SetColorRGB(float r, float g, float b) { SetColor(CreateColorRGB(r, g, b)); }

void MeshBuilder::SetTexture(std::shared_ptr<Texture> texture) {
  for (FaceData& f : faces_) f.texture = texture;
  TouchAppearance();
}

void MeshBuilder::SetMaterial(std::shared_ptr<Material> material) {
  for (FaceData& f : faces_) f.material = material;
  TouchAppearance();
}

bool MeshBuilder::GetBox(Vec3* min, Vec3* max) const {
  if (positions_.empty()) {
    *min = *max = {};
    return false;
  }
  // Starting from a real vertex rather than from zero keeps the origin out of the box: x values 5
  // and 8 give 5 to 8, not 0 to 8. Vertices that no face uses count too.
  Vec3 lo = positions_[0], hi = positions_[0];
  for (Vec3 p : positions_) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  *min = lo;
  *max = hi;
  return true;
}

Face MeshBuilder::GetFace(int i) {
  if (i < 0 || i >= int(faces_.size())) throw Error(kErrInvalidCall, "GetFace: no face " + std::to_string(i));
  // The handle holds a weak pointer and a number, so it does not keep the mesh alive. After a
  // reload the same handle means whatever face then has that number.
  return Face(weak_from_this(), i);
}

Vec3 MeshBuilder::GetVertex(int i) const {
  if (i < 0 || i >= int(positions_.size())) throw Error(kErrInvalidCall, "GetVertex: no vertex " + std::to_string(i));
  return positions_[size_t(i)];
}

void MeshBuilder::SetVertex(int i, float x, float y, float z) {
  if (i < 0 || i >= int(positions_.size())) throw Error(kErrInvalidCall, "SetVertex: no vertex " + std::to_string(i));
  positions_[size_t(i)] = {x, y, z};
  TouchPositions();  // the made normals follow when next read
}

// Takes a mesh vertex number and writes to each corner that uses it, across all faces, whereas
// Face::SetTextureCoordinates changes a single corner.
void MeshBuilder::SetTextureCoordinates(int vertex, float u, float v) {
  for (FaceData& f : faces_)
    for (size_t j = 0; j < f.vertex.size(); ++j)
      if (f.vertex[j] == uint32_t(vertex)) {
        f.uv[j * 2] = u;
        f.uv[j * 2 + 1] = v;
      }
  TouchGeometry();
}

const Bvh& MeshBuilder::GetBvh() const {
  if (!bvh_) bvh_ = std::make_unique<Bvh>();
  // If positions changed but the faces did not, the existing tree is refitted; a change of
  // topology needs a full build. Both version numbers are recorded afterwards, so calls without an
  // edit in between return the tree as it stands.
  if (bvhVersion_ != geometryVersion_) {
    if (bvhTopology_ == topologyVersion_) {
      bvh_->Refit(*this);
    } else {
      bvh_->Build(*this);
      bvhTopology_ = topologyVersion_;
    }
    bvhVersion_ = geometryVersion_;
  }
  return *bvh_;
}

// ---------------------------------------------------------------------------------------------
// Wrap

Wrap::Wrap(WrapType type, std::shared_ptr<Frame> reference, Vec3 origin, Vec3 direction, Vec3 up, float ou, float ov, float su, float sv)
    : reference_(std::move(reference)), origin_(origin), direction_(direction), up_(up), ou_(ou), ov_(ov), su_(su), sv_(sv) {}

void Wrap::Apply(MeshBuilder& mesh) const {
  Vec3 dir = Normalize(direction_);
  // Takes out the part of up that lies along the axis, so up, right and dir stand at right angles
  // and the angle below is measured squarely around the cylinder.
  Vec3 up = Normalize(up_ - dir * Dot(up_, dir));
  // Seen from inside (the horizon around the camera), u runs to the right: from up toward
  // dir x up, as a turn to the right goes from +Z toward +X about +Y.
  Vec3 right = Cross(dir, up);
  // A reference frame gives the wrap's axes; without one they are the mesh's own.
  Mat4 toWrap;
  if (reference_) toWrap = AffineInverse(reference_->WorldMatrix());
  const auto& pos = mesh.Positions();
  std::vector<float> turns;
  for (int i = 0; i < mesh.GetFaceCount(); ++i) {
    MeshBuilder::FaceData* f = mesh.FaceAt(i);
    turns.assign(f->vertex.size(), 0);
    // Turns lie between 0 and 1, so these starting values give way to the first corner.
    float lowest = 1, highest = 0;
    for (size_t j = 0; j < f->vertex.size(); ++j) {
      // Origin, direction and up are in the reference frame's axes, so the vertex is brought there
      // before the origin is subtracted.
      Vec3 q = TransformPoint(pos[f->vertex[j]], toWrap) - origin_;
      // The angle runs from up toward right. Straight left gives minus a quarter turn, which the
      // next line lifts to three quarters, stored as 0.75.
      float a = std::atan2(Dot(q, right), Dot(q, up));
      if (a < 0) a += 2 * std::numbers::pi_v<float>;
      turns[j] = a / (2 * std::numbers::pi_v<float>);
      lowest = std::min(lowest, turns[j]);
      highest = std::max(highest, turns[j]);
    }
    // A face across the seam (corners near a whole turn and near 0) would show the whole
    // picture squeezed and mirrored; its corners past the seam go on from 1 instead, which
    // texture coordinates per face corner allow.
    const bool acrossSeam = highest - lowest > 0.5f;
    for (size_t j = 0; j < f->vertex.size(); ++j) {
      Vec3 q = TransformPoint(pos[f->vertex[j]], toWrap) - origin_;
      // Corners at 0.95 and 0.05 are 0.9 apart, so the second becomes 1.05 and the face spans a
      // tenth of the picture. With su_ = 4 and ou_ = 0 they get u 3.8 and 4.2.
      const float u = turns[j] + (acrossSeam && turns[j] < 0.5f ? 1.0f : 0.0f);
      f->uv[j * 2] = ou_ + su_ * u;
      // v is the plain distance along the axis, scaled and shifted, with no wrapping.
      f->uv[j * 2 + 1] = ov_ + sv_ * Dot(q, dir);
    }
  }
  mesh.TouchGeometry();
}

// ---------------------------------------------------------------------------------------------
// Shadow

Vec3 Shadow::Project(Vec3 p, const Mat4& lightWorld, LightType type, Vec3 planePoint, Vec3 n) {
  Vec3 ray;
  if (type == LightType::Directional || type == LightType::ParallelPoint) {
    // Parallel light has one ray for all points: the forward row of the light's matrix. Its
    // position plays no part.
    ray = Normalize(lightWorld.Row(2));
  } else {
    ray = p - lightWorld.Origin();
  }
  float denom = Dot(n, ray);
  // A ray along the plane never meets it; the point is returned unprojected instead of dividing by
  // almost zero.
  if (std::fabs(denom) < 1e-12f) return p;
  // Solves for p + t * ray on the plane. A light at (0,10,0) and p at (1,5,0) over the plane y = 0
  // give ray (1,-5,0), t = 1 and the shadow point (2,0,0).
  float t = Dot(n, planePoint - p) / denom;
  // Points on the light's side of the plane are cast forward; anything else would land behind
  // the light and is dropped onto the plane straight along the normal instead.
  if (type != LightType::Directional && type != LightType::ParallelPoint) {
    float s = Dot(n, planePoint - lightWorld.Origin()) / denom;  // light + s * ray reaches the plane
    // With the same light and p at (1,12,0), the ray climbs and s is -5, so p drops to (1,0,0).
    // Dividing by nn lets the normal have any length.
    if (s < 0) {
      float nn = Dot(n, n);
      return p + n * (Dot(n, planePoint - p) / nn);
    }
  }
  return p + ray * t;
}

// ---------------------------------------------------------------------------------------------
// Frame

std::shared_ptr<Frame> Frame::Create(const std::shared_ptr<Frame>& parent) {
  std::shared_ptr<Frame> f(new Frame());
  if (parent) parent->AddChild(f);
  return f;
}

Frame::~Frame() = default;

void Frame::AddChild(const std::shared_ptr<Frame>& child) {
  if (!child || child.get() == this) return;
  // Refuse a loop: this frame may not become its own descendant.
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (p == child) throw Error(kErrInvalidCall, "AddChild: a frame cannot be the child of its own child");
  // A frame has at most one parent, so it leaves the old one first. Its local matrix is kept,
  // which means its world place changes with the new parent. Adding it again to the same parent
  // moves it to the end of the list.
  if (auto old = child->parent_.lock()) {
    auto& c = old->children_;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
  }
  // Parents own their children, while the link upward is weak; two strong links would keep both
  // alive for good.
  child->parent_ = weak_from_this();
  children_.push_back(child);
}

void Frame::DeleteChild(const std::shared_ptr<Frame>& child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  (*it)->parent_.reset();
  // The parent link is cleared before this, as erasing may drop the last reference to the child.
  children_.erase(it);
}

void Frame::AddVisual(const std::shared_ptr<Visual>& visual) {
  if (!visual || visual.get() == static_cast<Visual*>(this)) return;
  visuals_.push_back(visual);
}

void Frame::DeleteVisual(const std::shared_ptr<Visual>& visual) {
  // Removes one entry only, so a visual that was added twice stays listed once.
  auto it = std::find(visuals_.begin(), visuals_.end(), visual);
  if (it != visuals_.end()) visuals_.erase(it);
}

void Frame::AddLight(const std::shared_ptr<Light>& light) {
  if (light) lights_.push_back(light);
}

void Frame::DeleteLight(const std::shared_ptr<Light>& light) {
  auto it = std::find(lights_.begin(), lights_.end(), light);
  if (it != lights_.end()) lights_.erase(it);
}

Mat4 Frame::WorldMatrix() const {
  Mat4 m = local_;
  // Points are row vectors, so the frame's own matrix stands leftmost and each ancestor multiplies
  // on the right. A child at (0,0,5) under a parent turned a quarter about Y and placed at
  // (10,0,0) ends up at (15,0,0).
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) m = m * p->local_;
  return m;
}

Mat4 Frame::MatrixIn(const Frame* ref) const {
  Mat4 w = WorldMatrix();
  if (!ref) return w;
  // Goes from this frame to the world, then from the world into ref's axes.
  return w * AffineInverse(ref->WorldMatrix());
}

std::shared_ptr<Frame> Frame::Root() {
  // Climbs until a frame has no parent; a frame without one is its own root.
  auto f = shared_from_this();
  while (auto p = f->parent_.lock()) f = p;
  return f;
}

Vec3 Frame::Transform(Vec3 local) const { return TransformPoint(local, WorldMatrix()); }
Vec3 Frame::InverseTransform(Vec3 world) const { return TransformPoint(world, AffineInverse(WorldMatrix())); }

// The place is given in ref's axes, or the world's when ref is null, and turned into the parent's.
// For world (12,0,0) under a parent at (10,0,0), the stored position is (2,0,0). Only the position
// row changes, so the turn and scale remain.
void Frame::SetPosition(const Frame* ref, float x, float y, float z) {
  Vec3 world = ref ? TransformPoint({x, y, z}, ref->WorldMatrix()) : Vec3{x, y, z};
  auto p = parent_.lock();
  Vec3 local = p ? TransformPoint(world, AffineInverse(p->WorldMatrix())) : world;
  local_.SetRow(3, local);
}

Vec3 Frame::GetPosition(const Frame* ref) const { return MatrixIn(ref).Origin(); }

bool Frame::SetOrientation(const Frame* ref, float dx, float dy, float dz, float ux, float uy, float uz) {
  Vec3 dir{dx, dy, dz}, up{ux, uy, uz};
  float ld = Length(dir), lu = Length(up);
  // The parallel test is relative to both lengths, so long and short vectors are judged alike. The
  // negated comparisons also turn away NaN lengths.
  if (!(ld > 0) || !(lu > 0) || Length(Cross(dir, up)) <= 1e-6f * ld * lu) return false;
  // Both vectors into the parent's axes (ref null: the world).
  Mat4 toParent;
  if (ref) toParent = ref->WorldMatrix();
  if (auto p = parent_.lock()) toParent = toParent * AffineInverse(p->WorldMatrix());
  dir = TransformDir(dir, toParent);
  up = TransformDir(up, toParent);
  Vec3 z = Normalize(dir);
  // The direction is kept and up gives way: direction (0,0,1) with up (0,1,1) yields y = (0,1,0)
  // and x = (1,0,0).
  Vec3 y = up - z * Dot(up, z);
  // Tested again because the change of axes may have flattened the vectors. Nothing has been
  // stored yet, so a failure leaves the frame as it was.
  if (!(Length(y) > 1e-12f)) return false;
  y = Normalize(y);
  Vec3 x = Cross(y, z);
  // The three rows are unit vectors, so any scale in the local matrix is lost, while the position
  // row stays.
  local_.SetRow(0, x);
  local_.SetRow(1, y);
  local_.SetRow(2, z);
  // AffineInverse relies on the last column being 0, 0, 0, 1.
  local_.m[0][3] = local_.m[1][3] = local_.m[2][3] = 0;
  local_.m[3][3] = 1;
  return true;
}

void Frame::GetOrientation(const Frame* ref, Vec3* dir, Vec3* up) const {
  Mat4 m = MatrixIn(ref);
  *dir = Normalize(m.Row(2));
  *up = Normalize(m.Row(1));
}

void Frame::AddRotation(Combine combine, float ax, float ay, float az, float angle) {
  Vec3 axis{ax, ay, az};
  if (!(Length(axis) > 0)) throw Error(kErrInvalidCall, "AddRotation: the axis is zero");
  Mat4 r = Mat4::Rotation(axis, angle);
  // Before turns the frame in place about its own axes; After also swings its position about the
  // parent's origin. For a frame at (0,0,5) and a quarter turn about Y, Before leaves it there and
  // After takes it to (5,0,0). Replace drops the old position and scale too.
  switch (combine) {
    case Combine::Replace: local_ = r; break;
    case Combine::Before: local_ = r * local_; break;
    case Combine::After: local_ = local_ * r; break;
  }
}

void Frame::AddTranslation(Combine combine, float x, float y, float z) {
  Mat4 t = Mat4::Translation({x, y, z});
  // Before moves along the frame's own axes, After along the parent's. Once turned a quarter about
  // Y, a frame moved by (0,0,1) shifts by (1,0,0) in the parent with Before and by (0,0,1) with
  // After. Replace discards the rotation.
  switch (combine) {
    case Combine::Replace: local_ = t; break;
    case Combine::Before: local_ = t * local_; break;
    case Combine::After: local_ = local_ * t; break;
  }
}

void Frame::GetRotation(const Frame* ref, Vec3* axis, float* angle) const {
  Mat4 m = MatrixIn(ref);
  // Scale has to go first, as the angle is read from the diagonal, which would grow with it.
  for (int i = 0; i < 3; ++i) m.SetRow(i, Normalize(m.Row(i)));
  // Our matrices are the transposes of the column-vector rotation about the same axis.
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m.m[j][i];
  // The diagonal of a rotation sums to 1 + 2 cos(angle), so a sum of 1 is a quarter turn. The
  // clamp keeps rounding from pushing the value outside what acos accepts.
  double c = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1) / 2, -1.0, 1.0);
  double a = std::acos(c);
  // These differences are the axis times 2 sin(angle), so they give its direction and sign but
  // shrink to nothing near a half turn.
  double x = r[2][1] - r[1][2], y = r[0][2] - r[2][0], z = r[1][0] - r[0][1];
  double len = std::sqrt(x * x + y * y + z * z);
  // No turn has no axis of its own; Y is returned so that callers still get a unit vector.
  if (a < 1e-6) {
    *axis = {0, 1, 0};
    *angle = 0;
    return;
  }
  if (len < 1e-6 * std::max(1.0, a)) {
    // A half turn: the axis from the diagonal, signs from the off-diagonal terms.
    double xx = std::sqrt(std::max(0.0, (r[0][0] + 1) / 2)), yy = std::sqrt(std::max(0.0, (r[1][1] + 1) / 2)),
           zz = std::sqrt(std::max(0.0, (r[2][2] + 1) / 2));
    // Dividing by the largest component keeps the divisor well away from zero. For axis (0.6, 0.8,
    // 0) yy is 0.8, the off-diagonal sum is 1.92, and x = 1.92 / 3.2 = 0.6. Taking the largest as
    // positive is fine, since a half turn about the opposite axis is the same turn.
    if (xx >= yy && xx >= zz) {
      x = xx, y = (r[0][1] + r[1][0]) / (4 * xx), z = (r[0][2] + r[2][0]) / (4 * xx);
    } else if (yy >= zz) {
      y = yy, x = (r[0][1] + r[1][0]) / (4 * yy), z = (r[1][2] + r[2][1]) / (4 * yy);
    } else {
      z = zz, x = (r[0][2] + r[2][0]) / (4 * zz), y = (r[1][2] + r[2][1]) / (4 * zz);
    }
    len = std::sqrt(x * x + y * y + z * z);
  }
  *axis = {float(x / len), float(y / len), float(z / len)};
  *angle = float(a);
}

}  // namespace qv::rm
