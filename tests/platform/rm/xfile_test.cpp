/*
 * Exercises the reader and writer of DirectX text mesh files from both ends. Literal texts go
 * through ParseXFile and the resulting XMesh is checked field by field, while broken texts have to
 * raise an Error that names the file and the line. Meshes are then sent through WriteXFile and
 * parsed again, so equality of the two XMesh values shows that nothing was lost on the way. The
 * last tests cover meshes the writer must refuse and the same round trip through a file on disk.
 */
#include "platform/rm/xfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/temp_dir.h"

namespace qv::rm {
namespace {

// A quad and a triangle with normals, texture coordinates and two materials, one textured, one
// given by reference, in the layout exporters write.
constexpr const char* kFull = R"(xof 0303txt 0032
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}

Header {
 1;
 0;
 1;
}

// a named material used by reference below
Material Red {
 1.000000;0.000000;0.000000;1.000000;;
 0.000000;
 0.000000;0.000000;0.000000;;
 0.000000;0.000000;0.000000;;
}

Mesh Body {
 5;
 0.0;0.0;0.0;,
 0.0;1.0;0.0;,
 1.0;1.0;0.0;,
 1.0;0.0;0.0;,
 2.0;0.5;-1.5;;
 2;
 4;0,1,2,3;,
 3;3,2,4;;

 MeshNormals {
  2;
  0.0;0.0;-1.0;,
  0.0;1.0;0.0;;
  2;
  4;0,0,0,0;,
  3;1,1,0;;
 }

 MeshTextureCoords {
  5;
  0.0;1.0;,
  0.0;0.0;,
  1.0;0.0;,
  1.0;1.0;,
  0.5;0.5;;
 }

 MeshMaterialList {
  2;
  2;
  1,
  0;;
  Material {
   0.682353;0.137255;0.000000;1.000000;;
   8.000000;
   0.500000;0.500000;0.500000;;
   -0.250000;0.000000;0.100000;;
   TextureFilename {
    "Body.bmp";
   }
  }
  {Red}
 }
}
)";

TEST(XFileRead, KeepsVerticesFacesAndTheirOrderWithEveryPart) {
  XMesh m = ParseXFile(std::string_view(kFull));
  EXPECT_EQ(m.name, "Body");
  ASSERT_EQ(m.vertices.size(), 5u);
  EXPECT_EQ(m.vertices[4], (XVector{2.0f, 0.5f, -1.5f}));
  ASSERT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.faces[0], (XFace{0, 1, 2, 3}));
  EXPECT_EQ(m.faces[1], (XFace{3, 2, 4}));
  ASSERT_EQ(m.normals.size(), 2u);
  // Normals have an index list of their own, matched to the mesh face corner by corner: the
  // triangle 3,2,4 takes normal 1 at vertices 3 and 2, and normal 0 at vertex 4.
  EXPECT_EQ(m.normalFaces[1], (XFace{1, 1, 0}));
  ASSERT_EQ(m.texCoords.size(), 5u);
  EXPECT_EQ(m.texCoords[4], (XTexCoord{0.5f, 0.5f}));
  ASSERT_EQ(m.materials.size(), 2u);
  // Indices follow the order of entries inside MeshMaterialList, where a reference counts like an
  // inline material. The textured one is 0 and {Red} is 1, so the quad is red and the triangle
  // textured.
  EXPECT_EQ(m.faceMaterials, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(m.materials[0].textureFile, "Body.bmp");
  // The word holds alpha, red, green and blue from the top byte down: 0.682353 * 255 gives 174
  // (AE), 0.137255 * 255 gives 35 (23), blue is 0 and alpha 1.0 is FF.
  EXPECT_EQ(ColorWord(m.materials[0].faceColor), 0xFFAE2300u);
  EXPECT_EQ(m.materials[0].power, 8.0f);
  // A negative emissive value is kept as written, not clamped to 0.
  EXPECT_EQ(m.materials[0].emissive.r, -0.25f);
  EXPECT_EQ(m.materials[1].name, "Red");
  EXPECT_EQ(ColorWord(m.materials[1].faceColor), 0xFFFF0000u);
}

TEST(XFileRead, OptionalPartsMayBeAbsentAndMeshesMayLieInFrames) {
  struct Case {
    const char* name;
    const char* text;
    size_t faces, normals, coords, materials;
  };
  // The frame case has two meshes, one face in M1 and two in Second; the expected count of 1 shows
  // that the first mesh met is the one returned, even nested two frames deep.
  const Case cases[] = {
      {"bare mesh", "xof 0302txt 0064\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;}\n", 1, 0, 0, 0},
      {"in a frame with a transform", R"(xof 0303txt 0032
Frame Root { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Frame Inner { Mesh M1 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,2,1;; } } }
Mesh Second { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,2,1;, 3;1,2,0;; })", 1, 0, 0, 0},
      {"one material index for all faces", R"(xof 0303txt 0032
Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3;0,2,1;, 3;1,2,3;;
 MeshMaterialList { 1; 1; 0;; Material { 0.5;0.5;0.5;1.0;; 0.0; 0;0;0;; 0;0;0;; } }
 VertexDuplicationIndices { 4; 4; 0, 1, 2, 3;; }
})", 2, 0, 0, 1},
      {"comments, hashes and tight separators", "xof 0303txt 0032\n# note\nMesh m{3;0.;0.;0.;,1e0;0;0;,0;1;0;;1;3;0,2,1;;//x\nMeshNormals{1;0;0;-1;;1;3;0,0,0;;}}", 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMesh m = ParseXFile(std::string_view(c.text));
    EXPECT_EQ(m.faces.size(), c.faces);
    EXPECT_EQ(m.normals.size(), c.normals);
    EXPECT_EQ(m.texCoords.size(), c.coords);
    EXPECT_EQ(m.materials.size(), c.materials);
    if (!m.materials.empty()) {
      // A list may give a single index for the whole mesh. The reader spreads it out, so the case
      // with one index and two faces still ends with two entries, and callers can look up a
      // material by face number.
      EXPECT_EQ(m.faceMaterials.size(), m.faces.size());
    }
  }
}

TEST(XFileRead, RefusesBadFilesWithTheLine) {
  struct Case {
    const char* name;
    // Held as std::string, not a char pointer, because the binary case contains zero bytes that
    // would end a C string early.
    std::string text;
    const char* expected;  // a part of the error text
  };
  std::string binary = "xof 0303bin 0032";
  // The explicit length keeps the zero bytes; without it the string would stop after the first
  // byte.
  binary += std::string("\x01\x00\x0e\x00\x00\x00", 6);
  const Case cases[] = {
      {"binary", binary, "line 1: binary"},
      {"compressed", "xof 0303tzip0032MSCI...", "line 1: compressed"},
      {"bzip", "xof 0303bzip0032", "line 1: compressed"},
      {"not a mesh file", "hello world, this is text", "line 1: not a DirectX mesh file"},
      {"empty", "", "line 1"},
      {"no mesh", "xof 0303txt 0032\nHeader { 1; 0; 1; }\n", "holds no Mesh"},
      {"index past the vertices", "xof 0303txt 0032\nMesh {\n3;0;0;0;,1;0;0;,0;1;0;;\n1;\n3;0,2,7;;\n}", "line 5: index 7"},
      {"face of two vertices", "xof 0303txt 0032\nMesh {\n3;0;0;0;,1;0;0;,0;1;0;;\n1;\n2;0,1;;\n}", "line 5"},
      {"cut short", "xof 0303txt 0032\nMesh {\n3;\n0;0;0;,\n1;0;", "found the end of the file"},
      {"never closed", "xof 0303txt 0032\nMesh {\n3;0;0;0;,1;0;0;,0;1;0;;\n1;3;0,1,2;;\n", "line 2: the Mesh opened here is never closed"},
      {"word for a number", "xof 0303txt 0032\nMesh {\n3;0;zero;0;", "line 3: expected vertex coordinate"},
      {"huge count", "xof 0303txt 0032\nMesh {\n4000000000;\n0;0;0;;}", "line 3: vertex count 4000000000 is more"},
      {"negative count", "xof 0303txt 0032\nMesh {\n-3;}", "line 3: vertex count"},
      {"material index out of range", "xof 0303txt 0032\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;\nMeshMaterialList {1;1;\n4;;\nMaterial {1;1;1;1;;0;0;0;0;;0;0;0;;}}}", "line 4: material index 4"},
      {"missing material reference", "xof 0303txt 0032\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;\nMeshMaterialList {1;1;0;;\n{Nowhere}}}", "line 4: no Material named \"Nowhere\""},
      {"normals for other faces", "xof 0303txt 0032\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;\nMeshNormals {1;0;0;1;;\n2;3;0,0,0;,3;0,0,0;;}}", "line 4: MeshNormals has 2 faces"},
      {"coords for other vertices", "xof 0303txt 0032\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;\nMeshTextureCoords {\n2;0;0;,1;1;;}}", "line 4: MeshTextureCoords has 2"},
      {"unterminated name", "xof 0303txt 0032\nMesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;\nMeshMaterialList {1;1;0;;Material {1;1;1;1;;0;0;0;0;;0;0;0;;\nTextureFilename { \"a.bmp\n}}}}", "line 4: unterminated"},
      {"stray byte", std::string("xof 0303txt 0032\nMesh {3;0;0;0;,\x01", 34), "line 2: unexpected character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseXFile(std::string_view(c.text), "car.x");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrBadFormat);
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the message begins with the name passed to ParseXFile.
      EXPECT_EQ(std::string(e.what()).rfind("car.x: ", 0), 0u) << e.what();
    }
  }
}

TEST(XFileWrite, WhatIsWrittenReadsBackTheSame) {
  XMesh m = ParseXFile(std::string_view(kFull));
  EXPECT_EQ(ParseXFile(WriteXFile(m)), m);

  // Arbitrary floats survive bit for bit, and faces of any size keep their order.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  XMesh r;
  r.name = "Track_01";
  // Three scales in one vertex: x reaches 1000, y only 0.001 and z a thousand million. A writer
  // with a fixed number of decimals would lose digits of y.
  for (int i = 0; i < 200; ++i) r.vertices.push_back({d(gen), d(gen) * 1e-6f, d(gen) * 1e6f});
  // The bound keeps the largest index, i + 5, inside the 200 vertices: the last pass has i = 192
  // and refers to vertex 197 at most.
  for (uint32_t i = 0; i + 5 < 200; i += 3) {
    XFace f{i + 5, i, i + 2, i + 1, i + 3};
    f.resize(3 + i % 3);
    r.faces.push_back(f);
  }
  for (size_t i = 0; i < r.vertices.size(); ++i) r.texCoords.push_back({d(gen), -d(gen)});
  // The file name holds a quote and a backslash, which the writer must encode so that the quoted
  // string neither ends early nor changes when read.
  r.materials.push_back({"Paint", {0.1f, 0.2f, 0.3f, 0.5f}, 3.5f, {1, 1, 1, 1}, {-1, 0, 0, 1}, "Quote\"s\\and back.bmp"});
  r.faceMaterials.assign(r.faces.size(), 0);
  XMesh back = ParseXFile(WriteXFile(r));
  ASSERT_EQ(back.vertices.size(), r.vertices.size());
  for (size_t i = 0; i < r.vertices.size(); ++i) {
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(&back.vertices[i], &r.vertices[i], sizeof(XVector)), 0) << i;
  }
  EXPECT_EQ(back, r);
}

TEST(XFileWrite, EveryColourByteSurvivesAWriteAndARead) {
  XMesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Face k uses material k, so a swapped or merged material would show up as a wrong colour at
  // that index.
  for (int k = 0; k < 256; ++k) {
    m.faces.push_back({0, 2, 1});
    XMaterial mat;
    mat.faceColor = {ColorChannelFloat(uint8_t(k)), ColorChannelFloat(uint8_t(255 - k)), ColorChannelFloat(uint8_t(k / 2)), ColorChannelFloat(uint8_t(k))};
    m.materials.push_back(mat);
    m.faceMaterials.push_back(uint32_t(k));
  }
  XMesh back = ParseXFile(WriteXFile(m));
  for (int k = 0; k < 256; ++k) {
    // For k = 200 the channels are alpha 200, red 200, green 55 and blue 100, which makes
    // 0xC8C83764.
    uint32_t want = (uint32_t(k) << 24) | (uint32_t(k) << 16) | (uint32_t(255 - k) << 8) | uint32_t(k / 2);
    ASSERT_EQ(ColorWord(back.materials[size_t(k)].faceColor), want) << k;
  }
  // Six decimals, as exporters write them, also give k back.
  for (int k = 0; k < 256; ++k) {
    char text[200];
    std::snprintf(text, sizeof text, "xof 0303txt 0032\nMesh{3;0;0;0;,1;0;0;,0;1;0;;1;3;0,2,1;;MeshMaterialList{1;1;0;;Material{%f;0;0;1;;0;0;0;0;;0;0;0;;}}}", k / 255.0);
    // The conversion to a byte has to round, not truncate: 2 / 255 is printed as 0.007843, and
    // times 255 that is 1.999965, which would be cut to 1.
    ASSERT_EQ(ColorChannelByte(ParseXFile(std::string_view(text)).materials[0].faceColor.r), k) << text;
  }
}

TEST(XFileWrite, RefusesAMeshThatDoesNotHoldTogether) {
  XMesh good;
  good.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  good.faces = {{0, 2, 1}};
  // Takes the mesh by value and expects the writer itself to throw, so a bad mesh never becomes
  // text.
  auto refuses = [](XMesh m) {
    EXPECT_THROW(WriteXFile(m), Error);
  };
  XMesh m = good;
  // With three vertices the valid indices are 0 to 2, so 3 is the first one past the end.
  m.faces[0][1] = 3;
  refuses(m);
  m = good;
  m.faces[0] = {0, 1};
  refuses(m);
  m = good;
  // One coordinate for three vertices; the counts must agree.
  m.texCoords = {{0, 0}};
  refuses(m);
  m = good;
  m.materials.push_back({});
  refuses(m);  // no face indexes
  m = good;
  m.normals = {{0, 0, 1}};
  // The normal index 0 is valid, but this face has two corners where the mesh face has three.
  m.normalFaces = {{0, 0}};
  refuses(m);
  m = good;
  // Names are written without quotes, so a space would split this one into two words.
  m.name = "two words";
  refuses(m);
}

TEST(XFileFiles, SavesAndLoadsByPath) {
  test::TempDir dir;
  XMesh m = ParseXFile(std::string_view(kFull));
  SaveXFile(m, dir.path() / "Body.x");
  EXPECT_EQ(LoadXFile(dir.path() / "Body.x"), m);
  EXPECT_THROW(LoadXFile(dir.path() / "none.x"), Error);
}

}  // namespace
}  // namespace qv::rm
