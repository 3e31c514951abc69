#include "platform/rm/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/draw/bmp.h"
#include "platform/rm/rm.h"
#include "support/temp_dir.h"

namespace qv::rm {
namespace {

constexpr float kEps = 1e-5f;

void ExpectNear(Vec3 a, Vec3 b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(FrameConventions, TurnsInTheFramesOwnAxes) {
  auto scene = Frame::Create(nullptr);
  auto f = Frame::Create(scene);
  Vec3 dir, up;

  f->AddRotation(Combine::Before, 1, 0, 0, -0.3f);  // negative about X lifts the nose
  f->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {0, std::sin(0.3f), std::cos(0.3f)});

  f->AddRotation(Combine::Replace, 0, 1, 0, 0.3f);  // positive about Y turns right
  f->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {std::sin(0.3f), 0, std::cos(0.3f)});

  f->AddRotation(Combine::Replace, 0, 0, 1, 0.3f);  // positive about Z tilts the top left
  f->GetOrientation(nullptr, &dir, &up);
  ExpectNear(up, {-std::sin(0.3f), std::cos(0.3f), 0});

  // Before: a turn after a right turn is still about the frame's own X axis, so the nose lifts
  // in the direction it now points.
  f->AddRotation(Combine::Replace, 0, 1, 0, std::numbers::pi_v<float> / 2);
  f->AddRotation(Combine::Before, 1, 0, 0, -0.3f);
  f->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {std::cos(0.3f), std::sin(0.3f), 0});
}

TEST(FrameConventions, CombineBeforeAfterAndReplace) {
  const float half = std::numbers::pi_v<float> / 2;
  auto scene = Frame::Create(nullptr);
  auto f = Frame::Create(scene);

  // Before: about the frame's own origin; the position stays.
  f->SetPosition(nullptr, 10, 0, 0);
  f->AddRotation(Combine::Before, 0, 1, 0, half);
  ExpectNear(f->GetPosition(nullptr), {10, 0, 0});
  // A move combined before goes along the frame's own (now turned) Z axis: world +X.
  f->AddTranslation(Combine::Before, 0, 0, 2);
  ExpectNear(f->GetPosition(nullptr), {12, 0, 0});

  // After: about the parent's origin, so the frame circles it (the preview's orbit drag).
  auto g = Frame::Create(scene);
  g->SetPosition(nullptr, 10, 0, 0);
  g->AddRotation(Combine::After, 0, 1, 0, half);
  ExpectNear(g->GetPosition(nullptr), {0, 0, -10});
  g->AddTranslation(Combine::After, 0, 0, 2);  // in the parent's axes
  ExpectNear(g->GetPosition(nullptr), {0, 0, -8});

  // Replace: the whole transform goes (the helicopter sets its position afterwards).
  g->AddRotation(Combine::Replace, 0, 1, 0, -0.5f);
  ExpectNear(g->GetPosition(nullptr), {0, 0, 0});
  g->AddTranslation(Combine::Replace, 1, 2, 3);
  Vec3 dir, up;
  g->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {0, 0, 1});
  ExpectNear(g->GetPosition(nullptr), {1, 2, 3});
}

TEST(FramePoses, PositionsAndOrientationsThroughAHierarchy) {
  auto scene = Frame::Create(nullptr);
  auto car = Frame::Create(scene);
  car->SetPosition(nullptr, 100, 5, 50);
  car->AddRotation(Combine::Before, 0, 1, 0, std::numbers::pi_v<float> / 2);  // faces +X
  auto wheel = Frame::Create(car);
  wheel->SetPosition(car.get(), -3, -2, 4);  // left, down, ahead in the car's axes

  ExpectNear(wheel->GetPosition(car.get()), {-3, -2, 4});
  ExpectNear(wheel->GetPosition(nullptr), {104, 3, 53});
  ExpectNear(wheel->GetPosition(scene.get()), {104, 3, 53});
  ExpectNear(car->GetPosition(wheel.get()), {3, 2, -4});

  // Set in the world, read back relative to the parent.
  wheel->SetPosition(nullptr, 100, 5, 60);
  ExpectNear(wheel->GetPosition(car.get()), {-10, 0, 0}, 1e-4f);

  // Orientation given in another frame's axes.
  auto other = Frame::Create(scene);
  other->AddRotation(Combine::Before, 0, 1, 0, -std::numbers::pi_v<float> / 2);  // faces -X
  ASSERT_TRUE(wheel->SetOrientation(other.get(), 0, 0, 1, 0, 1, 0));
  Vec3 dir, up;
  wheel->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {-1, 0, 0});
  ExpectNear(up, {0, 1, 0});
  wheel->GetOrientation(car.get(), &dir, &up);
  ExpectNear(dir, {0, 0, -1});
  ExpectNear(wheel->GetPosition(nullptr), {100, 5, 60}, 1e-4f);  // kept
}

TEST(FramePoses, SetOrientationRefusesZeroAndParallelAndTurnsRelativeToItself) {
  auto scene = Frame::Create(nullptr);
  auto f = Frame::Create(scene);
  f->AddRotation(Combine::Before, 1, 1, 0, 0.4f);
  f->SetPosition(nullptr, 1, 2, 3);
  Mat4 before = f->GetTransform();
  EXPECT_FALSE(f->SetOrientation(nullptr, 0, 0, 0, 0, 1, 0));
  EXPECT_FALSE(f->SetOrientation(nullptr, 0, 2, 0, 0, 1, 0));
  EXPECT_FALSE(f->SetOrientation(nullptr, 0, -2, 0, 0, 1, 0));
  EXPECT_FALSE(f->SetOrientation(nullptr, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(std::memcmp(&before, &f->GetTransform(), sizeof before), 0);

  // Relative to itself: (-sin a, 0, cos a) with up (0, 1, 0) turns the frame left by a.
  auto g = Frame::Create(scene);
  const float a = 0.25f;
  g->AddRotation(Combine::Before, 0, 1, 0, 0.1f);
  ASSERT_TRUE(g->SetOrientation(g.get(), -std::sin(a), 0, std::cos(a), 0, 1, 0));
  Vec3 dir, up;
  g->GetOrientation(nullptr, &dir, &up);
  ExpectNear(dir, {std::sin(0.1f - a), 0, std::cos(0.1f - a)});
  // The up vector is made perpendicular to the direction.
  ASSERT_TRUE(g->SetOrientation(nullptr, 0, 0, 1, 0, 1, 1));
  g->GetOrientation(nullptr, &dir, &up);
  ExpectNear(up, {0, 1, 0});
}

TEST(FrameRotation, AxisAndAngleRoundTripAndTheSlopeSign) {
  auto scene = Frame::Create(nullptr);
  auto f = Frame::Create(scene);
  struct Case {
    Vec3 axis;
    float angle;
  };
  for (Case c : {Case{{1, 0, 0}, 0.3f}, Case{{0, 1, 0}, -1.2f}, Case{{1, 2, -3}, 2.0f}, Case{{0, 0, 1}, 3.14159f}, Case{{0, 1, 1}, 3.1415926f}}) {
    f->AddRotation(Combine::Replace, c.axis.x, c.axis.y, c.axis.z, c.angle);
    Vec3 axis;
    float angle;
    f->GetRotation(nullptr, &axis, &angle);
    EXPECT_GE(angle, 0);
    auto g = Frame::Create(scene);
    g->AddRotation(Combine::Replace, axis.x, axis.y, axis.z, angle);
    for (int i = 0; i < 3; ++i) ExpectNear(g->GetTransform().Row(i), f->GetTransform().Row(i), 1e-4f);
  }
  Vec3 axis;
  float angle;
  f->AddRotation(Combine::Replace, 0, 1, 0, 0);
  f->GetRotation(nullptr, &axis, &angle);
  ExpectNear(axis, {0, 1, 0});
  EXPECT_EQ(angle, 0);

  // The driving step reads the scene's rotation relative to the vehicle and takes the axis's Z
  // component as its slope. That rotation undoes the vehicle's: facing +X with the nose up it
  // reads a negative Z, nose down a positive one, facing -X the reverse; facing +Z a pure pitch
  // reads none.
  auto slopeZ = [&](float heading, float pitch) {
    auto cam = Frame::Create(scene);
    cam->AddRotation(Combine::Before, 0, 1, 0, heading);
    cam->AddRotation(Combine::Before, 1, 0, 0, pitch);
    Vec3 ax;
    float an;
    scene->GetRotation(cam.get(), &ax, &an);
    return ax.z;
  };
  const float east = std::numbers::pi_v<float> / 2;
  EXPECT_NEAR(slopeZ(east, -0.1f), -std::sin(0.05f), 1e-4f);  // nose up
  EXPECT_NEAR(slopeZ(east, 0.1f), std::sin(0.05f), 1e-4f);    // nose down
  EXPECT_NEAR(slopeZ(-east, -0.1f), std::sin(0.05f), 1e-4f);  // facing -X, nose up
  EXPECT_NEAR(slopeZ(0, -0.1f), 0, 1e-6f);
  EXPECT_NEAR(slopeZ(east, 0), 0, 1e-6f);  // flat
}

TEST(MeshBuilderFaces, AddFacesKeepsOrderAndComputesNormals) {
  auto m = MeshBuilder::Create();
  // Two quads in the list layout the scenery uses: count, indices..., 0 at the end.
  std::vector<Vec3> v = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}, {9, 9, 9}};
  std::vector<int32_t> faces = {4, 0, 1, 2, 3, 4, 3, 2, 4, 5, 0};
  m->AddFaces(v, {}, faces);
  ASSERT_EQ(m->GetFaceCount(), 2);
  EXPECT_EQ(m->GetVertexCount(), 7);
  Face f = m->GetFace(1);
  ASSERT_EQ(f.GetVertexCount(), 4);
  Vec3 p, n;
  ASSERT_TRUE(f.GetVertex(2, &p, &n));
  EXPECT_EQ(p, (Vec3{2, 1, 0}));
  ExpectNear(n, {0, 0, -1});  // clockwise seen from -Z: the front faces -Z
  EXPECT_EQ(f.GetColor(), 0xFFFFFFFFu);

  // A second batch appends, with its own indices.
  std::vector<Vec3> w = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
  m->AddFaces(w, std::vector<Vec3>{{0, 0, 1}}, std::vector<int32_t>{3, 0, 0, 1, 0, 2, 0, 0});
  ASSERT_EQ(m->GetFaceCount(), 3);
  EXPECT_EQ(m->GetFace(2).GetVertexIndex(0), 7);
  ASSERT_TRUE(m->GetFace(2).GetVertex(1, &p, &n));
  ExpectNear(n, {0, 0, 1});  // given normals are kept

  EXPECT_THROW(m->AddFaces(w, {}, std::vector<int32_t>{3, 0, 1, 5, 0}), Error);
  EXPECT_THROW(m->AddFaces(w, {}, std::vector<int32_t>{3, 0, 1}), Error);
  EXPECT_EQ(m->GetFaceCount(), 3);  // nothing added by a refused list
}

TEST(MeshBuilderFaces, ScaleTranslateBoxColoursAndMerging) {
  auto m = MeshBuilder::Create();
  std::vector<Vec3> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  m->AddFaces(v, {}, std::vector<int32_t>{3, 0, 1, 2, 0});
  m->Scale(30, 30, 30);
  m->Translate(0, -2, -1);
  Vec3 lo, hi;
  ASSERT_TRUE(m->GetBox(&lo, &hi));
  EXPECT_EQ(lo, (Vec3{0, -2, -1}));
  EXPECT_EQ(hi, (Vec3{30, 28, -1}));
  EXPECT_EQ(m->GetVertex(1), (Vec3{0, 28, -1}));

  // Every k/255 set by code reads back as k.
  for (int k = 0; k < 256; ++k) {
    float c = float(k) / 255.0f;
    m->GetFace(0).SetColorRGB(c, 1.0f - c, c);
    ASSERT_EQ(m->GetFace(0).GetColor(), 0xFF000000u | uint32_t(k) << 16 | uint32_t(255 - k) << 8 | uint32_t(k)) << k;
  }
  m->SetColor(0x80123456u);
  EXPECT_EQ(m->GetFace(0).GetColor(), 0x80123456u);

  auto part = MeshBuilder::Create();
  part->AddFaces(std::vector<Vec3>{{5, 5, 5}, {5, 6, 5}, {6, 5, 5}, {6, 6, 5}}, {}, std::vector<int32_t>{3, 0, 1, 2, 3, 2, 1, 3, 0});
  part->GetFace(1).SetColor(0xFFFF0000u);
  m->AddMeshBuilder(*part);
  ASSERT_EQ(m->GetFaceCount(), 3);
  EXPECT_EQ(m->GetFace(0).GetColor(), 0x80123456u);
  EXPECT_EQ(m->GetFace(2).GetColor(), 0xFFFF0000u);
  EXPECT_EQ(m->GetFace(2).GetVertexIndex(0), 3 + 2);
  m->Optimize();
  EXPECT_EQ(m->GetFace(2).GetVertexIndex(2), 3 + 3);

  // A dent tilts the made normal of the faces on the moved vertex.
  Vec3 n0;
  ASSERT_TRUE(m->GetFace(1).GetVertex(0, &lo, &n0));
  ExpectNear(n0, {0, 0, -1});
  Vec3 moved = m->GetVertex(5);
  m->SetVertex(5, moved.x, moved.y, moved.z + 1);
  ASSERT_TRUE(m->GetFace(1).GetVertex(0, &lo, &n0));
  EXPECT_GT(std::fabs(n0.x) + std::fabs(n0.y), 0.1f);
  EXPECT_EQ(m->GetVertex(5), (Vec3{moved.x, moved.y, moved.z + 1}));

  // A face handle of a released mesh reads as empty and ignores changes.
  Face f = part->GetFace(0);
  part.reset();
  EXPECT_EQ(f.GetVertexCount(), 0);
  EXPECT_EQ(f.GetColor(), 0u);
  f.SetColor(1);
  EXPECT_FALSE(f.GetVertex(0, &lo));
}

TEST(MeshBuilderLoad, TexturesComeFromTheGivenFolderAndColoursFromMaterials) {
  test::TempDir dir;
  draw::Image img(2, 2, 0xFF000000u);
  img.At(1, 0) = 0xFFFFFFFFu;
  draw::SaveBmp(img, dir.path() / "BODY.BMP");
  XMesh x;
  x.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  x.faces = {{0, 1, 2, 3}, {0, 2, 3}};
  x.texCoords = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  XMaterial paint;
  paint.faceColor = {ColorChannelFloat(0x23), 0, ColorChannelFloat(0xAE), 1};
  XMaterial tex;
  tex.faceColor = {1, 1, 1, 1};
  tex.textureFile = "body.bmp";
  x.materials = {paint, tex};
  x.faceMaterials = {0, 1};
  SaveXFile(x, dir.path() / "car.x");

  auto rm = RM::Create();
  auto m = rm->LoadMesh(dir.path() / "car.x", dir.path());
  ASSERT_EQ(m->GetFaceCount(), 2);
  EXPECT_EQ(m->GetFace(0).GetColor(), 0xFF2300AEu);
  EXPECT_EQ(m->GetFace(0).GetTexture(), nullptr);
  auto t = m->GetFace(1).GetTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Image().At(1, 0), 0xFFFFFFFFu);
  float u, v;
  ASSERT_TRUE(m->GetFace(1).GetTextureCoordinates(1, &u, &v));
  EXPECT_EQ(u, 1);
  EXPECT_EQ(v, 0);
  Vec3 p, n;
  ASSERT_TRUE(m->GetFace(0).GetVertex(0, &p, &n));
  ExpectNear(n, {0, 0, -1});  // no normals in the file: the face's own

  // Two loads are two meshes: recolouring one leaves the other.
  auto m2 = rm->LoadMesh(dir.path() / "car.x", dir.path());
  m2->GetFace(0).SetColor(0xFF0000FFu);
  EXPECT_EQ(m->GetFace(0).GetColor(), 0xFF2300AEu);

  // What the mesh writes back reads the same.
  EXPECT_EQ(ParseXFile(WriteXFile(m->ToXMesh())).faces, x.faces);

  // A missing texture fails the load and leaves the mesh as it was.
  EXPECT_THROW(m->Load(dir.path() / "car.x", dir.path() / "nowhere"), Error);
  EXPECT_EQ(m->GetFace(0).GetColor(), 0xFF2300AEu);
}

TEST(Textures, DecalTransparencyComparesColourOnly) {
  draw::Image img(2, 1, 0xFF000000u);
  img.At(1, 0) = 0xFF102030u;
  Texture t(img);
  EXPECT_FALSE(t.IsTransparentTexel(0, 0));  // off by default
  t.SetDecalTransparency(true);
  EXPECT_TRUE(t.IsTransparentTexel(0, 0));  // black is the default colour
  EXPECT_FALSE(t.IsTransparentTexel(1, 0));
  t.SetDecalTransparentColor(0x00102030u);
  EXPECT_TRUE(t.IsTransparentTexel(1, 0));

  // An 8-bit palettised bitmap compares its texels' palette colours.
  test::TempDir dir;
  img.At(1, 0) = 0xFFFF0000u;
  draw::SaveBmp(img, dir.path() / "pal.bmp", draw::BmpDepth::k8);
  auto p = Texture::Load(dir.path() / "pal.bmp");
  p->SetDecalTransparency(true);
  EXPECT_TRUE(p->IsTransparentTexel(0, 0));
  EXPECT_FALSE(p->IsTransparentTexel(1, 0));
}

TEST(Wraps, CylinderRunsOnceAroundAndFromBottomToTop) {
  auto m = MeshBuilder::Create();
  // A band around the Y axis from y 0 to y 800.
  std::vector<Vec3> v = {{0, 0, 10}, {0, 800, 10}, {10, 800, 0}, {10, 0, 0}, {0, 0, -10}, {0, 800, -10}};
  m->AddFaces(v, {}, std::vector<int32_t>{4, 0, 1, 2, 3, 4, 3, 2, 5, 4, 0});
  Vec3 lo, hi;
  m->GetBox(&lo, &hi);
  float h = hi.y - lo.y;
  Wrap w(WrapType::Cylinder, nullptr, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, lo.y / h, 1, -1 / h);
  w.Apply(*m);
  float u, vv;
  Face f = m->GetFace(0);
  f.GetTextureCoordinates(0, &u, &vv);  // (0, 0, 10): on the up vector, at the bottom
  EXPECT_NEAR(u, 0, kEps);
  EXPECT_NEAR(vv, 0, kEps);
  f.GetTextureCoordinates(1, &u, &vv);  // top
  EXPECT_NEAR(vv, -1, kEps);
  f.GetTextureCoordinates(2, &u, &vv);  // a quarter turn
  EXPECT_NEAR(u, 0.25f, kEps);
  m->GetFace(1).GetTextureCoordinates(2, &u, &vv);  // half a turn
  EXPECT_NEAR(u, 0.5f, kEps);
}

// A face from just before a whole turn to just past it takes the corners past the seam one turn
// on, so it shows a thin slice of the picture, not all of it squeezed and mirrored.
TEST(Wraps, AFaceAcrossTheSeamRunsOnPastOneTurn) {
  auto m = MeshBuilder::Create();
  const float c = std::cos(0.2f) * 10, s = std::sin(0.2f) * 10;
  // Corners at -0.2 rad and +0.2 rad from the up vector (0, 0, 1), bottom and top.
  std::vector<Vec3> v = {{-s, 0, c}, {-s, 800, c}, {s, 800, c}, {s, 0, c}};
  m->AddFaces(v, {}, std::vector<int32_t>{4, 0, 1, 2, 3, 0});
  Wrap w(WrapType::Cylinder, nullptr, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0, 1, -1.0f / 800);
  w.Apply(*m);
  const float turn = 0.2f / (2 * std::numbers::pi_v<float>);
  float u[4], vv;
  for (int j = 0; j < 4; ++j) m->GetFace(0).GetTextureCoordinates(j, &u[j], &vv);
  EXPECT_NEAR(u[0], 1 - turn, 1e-5f);
  EXPECT_NEAR(u[1], 1 - turn, 1e-5f);
  EXPECT_NEAR(u[2], 1 + turn, 1e-5f);
  EXPECT_NEAR(u[3], 1 + turn, 1e-5f);
}

TEST(Shadows, ProjectFromThePointLightOntoAPlaneWithAnyNormalLength) {
  auto scene = Frame::Create(nullptr);
  auto sun = Frame::Create(scene);
  sun->SetPosition(nullptr, 0, 1000, 0);
  Mat4 lw = sun->WorldMatrix();
  // Straight below the light the point drops onto the plane; off to the side it moves outward.
  ExpectNear(Shadow::Project({0, 10, 0}, lw, LightType::Point, {0, 0, 0}, {0, 2, 0}), {0, 0, 0}, 1e-3f);
  ExpectNear(Shadow::Project({10, 10, 0}, lw, LightType::Point, {0, 0, 0}, {0, 2, 0}), {10 * 1000.0f / 990.0f, 0, 0}, 1e-3f);
  ExpectNear(Shadow::Project({10, 10, 0}, lw, LightType::Point, {0, 4.8f, 0}, {0, 0.5f, 0}), {10 * 995.2f / 990.0f, 4.8f, 0}, 1e-3f);
  // A directional light casts along its frame's Z axis.
  sun->AddRotation(Combine::Before, 1, 0, 0, std::numbers::pi_v<float> / 2);  // Z now points down
  ExpectNear(Shadow::Project({3, 10, 7}, sun->WorldMatrix(), LightType::Directional, {0, 1, 0}, {0, 1, 0}), {3, 1, 7}, 1e-3f);
}

}  // namespace
}  // namespace qv::rm
