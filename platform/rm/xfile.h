#pragma once
// The DirectX text mesh format ("xof 0303txt 0032"): the one reader and the one writer.
//
// The reader takes the first Mesh of a file (also one nested in a Frame) with its MeshNormals,
// MeshTextureCoords and MeshMaterialList (Materials inline or referenced by name, each with an
// optional TextureFilename). Vertices, faces and each face's vertex order are kept exactly as
// written: nothing is welded, split or triangulated. Numbers are read and written so that a
// float survives a write and a read bit for bit, so a colour of k/255 comes back as k.
//
// Binary and compressed files, and text that does not follow the format, are refused with a
// qv::Error(kErrBadFormat) whose text names the file (when known) and the line.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"

namespace qv::rm {

struct XVector {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const XVector&, const XVector&) = default;
};

struct XTexCoord {
  float u = 0, v = 0;
  friend bool operator==(const XTexCoord&, const XTexCoord&) = default;
};

struct XColor {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const XColor&, const XColor&) = default;
};

struct XMaterial {
  std::string name;          // empty when the material was written inline without a name
  XColor faceColor;          // red, green, blue, alpha in 0..1
  float power = 0;           // specular exponent
  XColor specular{0, 0, 0, 1};  // alpha unused
  XColor emissive{0, 0, 0, 1};  // alpha unused
  std::string textureFile;   // bare file name as written, empty for none
  friend bool operator==(const XMaterial&, const XMaterial&) = default;
};

// A polygon: indices into the mesh's vertices, in the file's order (clockwise is the front).
using XFace = std::vector<uint32_t>;

struct XMesh {
  std::string name;
  std::vector<XVector> vertices;
  std::vector<XFace> faces;
  // MeshNormals: absent when both are empty. normalFaces has one entry per face, each with as
  // many indices (into normals) as the face has vertices.
  std::vector<XVector> normals;
  std::vector<XFace> normalFaces;
  // MeshTextureCoords: absent when empty, else one per vertex.
  std::vector<XTexCoord> texCoords;
  // MeshMaterialList: absent when materials is empty, else faceMaterials has one index into
  // materials per face.
  std::vector<XMaterial> materials;
  std::vector<uint32_t> faceMaterials;
  friend bool operator==(const XMesh&, const XMesh&) = default;
};

// Reads the first mesh of the file's bytes. `sourceName` only goes into error texts.
XMesh ParseXFile(std::span<const uint8_t> bytes, std::string_view sourceName = {});
XMesh ParseXFile(std::string_view text, std::string_view sourceName = {});
XMesh LoadXFile(const std::filesystem::path& path);

// The whole file text for one mesh. Throws qv::Error(kErrInvalidCall) when the mesh does not
// hold together (an index out of range, per-face lists of the wrong length), so that nothing is
// written that the reader would refuse.
std::string WriteXFile(const XMesh& mesh);
// Written whole or not at all (see qv::sys::WriteFileAtomic).
void SaveXFile(const XMesh& mesh, const std::filesystem::path& path);

// A colour channel as the 0..255 value a 32-bit colour word holds: rounded, clamped.
uint8_t ColorChannelByte(float channel);
// The 32-bit &HAARRGGBB word of a material's face colour.
uint32_t ColorWord(const XColor& c);
// The channel value that reads back as `k` (k / 255).
inline float ColorChannelFloat(uint8_t k) { return float(k) / 255.0f; }

}  // namespace qv::rm
