#pragma once
// The generator's own description of a mesh before it is written: vertices with texture
// coordinates, polygon faces with their vertex order (clockwise seen from the front), and one
// material per face (an exact ARGB colour and an optional bare texture name). The writer turns
// it into a DirectX text mesh; the tests look at it directly.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::gamegen {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a) {
  float l = Length(a);
  return l > 0 ? a * (1.0f / l) : Vec3{0, 1, 0};
}

struct Material {
  uint32_t argb = 0xFFFFFFFFu;  // the face colour the game reads back exactly
  std::string texture;          // bare .bmp name in the mesh's folder, or empty
  float power = 0;
  Vec3 specular{0, 0, 0};
  Vec3 emissive{0, 0, 0};
};

struct Face {
  std::vector<uint32_t> v;  // vertex indexes, clockwise seen from the front
  uint32_t material = 0;
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<std::array<float, 2>> uvs;  // one per vertex
  std::vector<Face> faces;
  std::vector<Material> materials;

  uint32_t AddVertex(Vec3 p, float u = 0, float v = 0);
  // The index of the material with this colour and texture, added when new.
  uint32_t Mat(uint32_t argb, const std::string& texture = "");
  void AddFace(std::vector<uint32_t> v, uint32_t material);
  // A polygon of fresh vertices in the given order.
  void AddPolygon(const std::vector<Vec3>& points, uint32_t material, const std::vector<std::array<float, 2>>& uv = {});
  // The same polygon, its order reversed when needed so that its front faces `outward`.
  void AddPolygonFacing(std::vector<Vec3> points, Vec3 outward, uint32_t material, std::vector<std::array<float, 2>> uv = {});
  // Appends another mesh, its vertices moved by p -> p * scale + offset.
  void Append(const Mesh& other, Vec3 scale = {1, 1, 1}, Vec3 offset = {0, 0, 0});
  // Every vertex moved by p -> (p - offset) / scale: turns world-sized geometry into file units.
  void ToFileUnits(float scale, Vec3 offset = {0, 0, 0});
};

// The front normal of a face: (v1 - v0) x (v2 - v0), as a clockwise front face gives it in
// left-handed axes.
Vec3 FaceNormal(const Mesh& m, const Face& f);

// Colours written k/255 so that they load back exactly.
constexpr uint32_t kPaintMarker = 0xFF2300AEu;
constexpr uint32_t kRearLight = 0xFF800000u;
constexpr uint32_t kBrakeLight = 0xFFFF0000u;

// The body-colour palette of the vehicle choice: no face but the paint marker may use these.
inline constexpr std::array<uint32_t, 17> kBodyPalette = {
    0x000000, 0x3C3C5A, 0x38595C, 0x6F13A6, 0x0E876B, 0xC3FFC3, 0xFFFF00, 0xFF9900, 0x808080,
    0x1920DF, 0x000080, 0x008000, 0xFFC3C3, 0xFF2019, 0x7F0000, 0x808000, 0xC3C3C3};

}  // namespace qv::gamegen
