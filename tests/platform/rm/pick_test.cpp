#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/rm/rm.h"

namespace qv::rm {
namespace {

// A quad of the given corners, clockwise from the side it faces.
std::shared_ptr<MeshBuilder> Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  auto m = MeshBuilder::Create();
  std::vector<Vec3> v = {a, b, c, d};
  m->AddFaces(v, {}, std::vector<int32_t>{4, 0, 1, 2, 3, 0});
  return m;
}
// A wall across the view at depth z, facing the camera (-Z) or away from it.
std::shared_ptr<MeshBuilder> Wall(float z, bool facingCamera = true) {
  if (facingCamera) return Quad({-50, -50, z}, {-50, 50, z}, {50, 50, z}, {50, -50, z});
  return Quad({50, -50, z}, {50, 50, z}, {-50, 50, z}, {-50, -50, z});
}
std::shared_ptr<MeshBuilder> Road() { return Quad({-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}); }

struct PickScene : ::testing::Test {
  std::shared_ptr<RM> rm = RM::Create();
  std::shared_ptr<Frame> scene = rm->CreateFrame(nullptr);
  std::shared_ptr<Frame> camera = rm->CreateFrame(scene);
  std::shared_ptr<Device> device = rm->CreateDevice(std::make_shared<NullTarget>(640, 480), BackendKind::Null);
  std::shared_ptr<Viewport> view = rm->CreateViewport(device, camera, 0, 0, 640, 480);

  std::shared_ptr<Frame> Show(const std::shared_ptr<Visual>& v) {
    auto f = rm->CreateFrame(scene);
    f->AddVisual(v);
    return f;
  }
};

TEST_F(PickScene, TheGroundProbeHitsTheRoadWhereTheProjectionSays) {
  auto road = Road();
  Show(road);
  camera->SetPosition(nullptr, 0, 5.5f, 0);
  view->SetBack(35);
  // The ground-ahead probe's pixel at 640 x 480. The field 0.5 spans half of the 640 pixels.
  const int px = 319, py = 351;
  float scale = 320 / 0.5f;
  float z = 5.5f / ((py + 0.5f - 240) / scale);
  float x = (px + 0.5f - 320) / scale * z;
  EXPECT_GT(z, 30);
  EXPECT_LT(z, 34);
  auto hits = view->Pick(px, py);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].visual, road);
  EXPECT_EQ(hits[0].face, 0);
  EXPECT_NEAR(hits[0].world.z, z, 1e-3f);
  EXPECT_NEAR(hits[0].world.x, x, 1e-4f);
  EXPECT_NEAR(hits[0].world.y, 0, 1e-4f);
  EXPECT_FLOAT_EQ(hits[0].sx, px + 0.5f);
  EXPECT_FLOAT_EQ(hits[0].sy, py + 0.5f);
  // The screen position and depth of the hit lead back to the world point.
  Vec3 back = view->InverseTransform({hits[0].sx, hits[0].sy, hits[0].depth, 1});
  EXPECT_NEAR(back.x, hits[0].world.x, 1e-3f);
  EXPECT_NEAR(back.y, hits[0].world.y, 1e-3f);
  EXPECT_NEAR(back.z, hits[0].world.z, 1e-2f);
  Vec4 s = view->Transform(hits[0].world);
  EXPECT_NEAR(s.x, hits[0].sx, 1e-3f);
  EXPECT_NEAR(s.y, hits[0].sy, 1e-3f);
  EXPECT_NEAR(s.z, hits[0].depth, 1e-5f);

  // The same probe from a vehicle turned right and moved keeps the distance.
  camera->AddRotation(Combine::Before, 0, 1, 0, 1.0f);
  camera->AddTranslation(Combine::Before, 0, 0, 20);
  hits = view->Pick(px, py);
  ASSERT_EQ(hits.size(), 1u);
  Vec3 cam = camera->GetPosition(nullptr);
  EXPECT_NEAR(std::hypot(hits[0].world.x - cam.x, hits[0].world.z - cam.z), std::hypot(x, z), 1e-3f);

  // Above the horizon nothing is hit.
  EXPECT_TRUE(view->Pick(px, 100).empty());
  EXPECT_TRUE(view->Pick(-1, 300).empty());
  EXPECT_TRUE(view->Pick(640, 300).empty());
}

TEST_F(PickScene, ClippingPlanesBoundTheViewDepth) {
  Show(Wall(20));
  view->SetBack(19.99f);
  EXPECT_TRUE(view->Pick(100, 100).empty());
  view->SetBack(20.01f);
  ASSERT_EQ(view->Pick(100, 100).size(), 1u);
  EXPECT_NEAR(view->Pick(100, 100)[0].viewZ, 20, 1e-4f);
  view->SetFront(20.01f);
  view->SetBack(100);
  EXPECT_TRUE(view->Pick(100, 100).empty());
}

TEST_F(PickScene, BackFacesRenderOnlyMeshesAndShadowsAreNotHit) {
  auto away = Show(Wall(10, false));
  EXPECT_TRUE(view->Pick(320, 240).empty());
  device->RenderStateChange(kRenderStateCullMode, uint32_t(CullMode::None));
  EXPECT_TRUE(view->Pick(320, 240).empty());  // whatever the device draws

  auto smoke = Wall(5);
  smoke->Enable(kEnableRender);
  Show(smoke);
  auto shadowed = Wall(7);
  auto light = rm->CreateLightRGB(LightType::Point, 1, 1, 1);
  Show(rm->CreateShadow(shadowed, light, 0, 0, 0, 0, 2, 0));
  EXPECT_TRUE(view->Pick(320, 240).empty());

  auto wall = Wall(30);
  Show(wall);
  auto hits = view->Pick(320, 240);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].visual, wall);
}

TEST_F(PickScene, HitsComeNearestFirstWithFaceAndFramePath) {
  auto far = Wall(40);
  auto track = rm->CreateFrame(nullptr);  // a frame without parent, shown as a visual
  track->AddVisual(far);
  track->AddTranslation(Combine::Before, 0, 0, -10);  // puts the wall at 30
  scene->AddVisual(track);

  // Three faces side by side: the pick names the face in the mesh's own order.
  auto strip = MeshBuilder::Create();
  std::vector<Vec3> v;
  std::vector<int32_t> faces;
  for (int i = 0; i < 3; ++i) {
    float x0 = -6 + 4.0f * float(i), x1 = x0 + 4;
    int b = int(v.size());
    v.insert(v.end(), {{x0, -30, 20}, {x0, 30, 20}, {x1, 30, 20}, {x1, -30, 20}});
    faces.insert(faces.end(), {4, b, b + 1, b + 2, b + 3});
  }
  faces.push_back(0);
  strip->AddFaces(v, {}, faces);
  auto holder = Show(strip);

  auto hits = view->Pick(320, 240);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].visual, strip);
  EXPECT_EQ(hits[0].face, 1);
  ASSERT_EQ(hits[0].frames.size(), 2u);
  EXPECT_EQ(hits[0].frames[0], scene);
  EXPECT_EQ(hits[0].frames[1], holder);
  EXPECT_EQ(hits[1].visual, far);
  EXPECT_NEAR(hits[1].world.z, 30, 1e-3f);
  ASSERT_EQ(hits[1].frames.size(), 2u);
  EXPECT_EQ(hits[1].frames[1], track);
  EXPECT_EQ(view->Pick(320 + 100, 240)[0].face, 2);
  // A frame shown inside itself is walked once.
  holder->AddVisual(scene);
  holder->AddVisual(holder);
  EXPECT_EQ(view->Pick(320, 240).size(), 2u);
  holder->DeleteVisual(scene);  // x = 100.5 / 640 * 20 = 3.1
  EXPECT_EQ(view->Pick(320 - 100, 240)[0].face, 0);

  // Moving vertices (a dent) is seen by the next pick.
  for (int i = 4; i < 8; ++i) {
    Vec3 p = strip->GetVertex(i);
    strip->SetVertex(i, p.x, p.y, 35);
  }
  hits = view->Pick(320, 240);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].visual, far);
  EXPECT_EQ(hits[1].face, 1);
  EXPECT_NEAR(hits[1].viewZ, 35, 1e-3f);
}

TEST_F(PickScene, TheNullBackendClearsItsPictureToTheBackground) {
  auto target = std::make_shared<NullTarget>(64, 48);
  auto d = rm->CreateDevice(target, BackendKind::Null);
  auto corner = rm->CreateViewport(d, camera, 0, 0, 20, 10);
  scene->SetSceneBackgroundRGB(0.8f, 1, 1);
  uint64_t before = target->Version();
  corner->Clear(kClearAll);
  corner->Render(scene);
  EXPECT_NE(target->Version(), before);
  EXPECT_EQ(target->Image().At(19, 9), 0xFFCCFFFFu);
  EXPECT_EQ(target->Image().At(20, 9), 0xFF000000u);
}

TEST_F(PickScene, AReleasedDeviceDrawsAndPicksNothing) {
  Show(Wall(10));
  ASSERT_EQ(view->Pick(320, 240).size(), 1u);
  rm.reset();  // the race's objects are torn down; the viewport is still held
  EXPECT_TRUE(device->Released());
  EXPECT_TRUE(view->Pick(320, 240).empty());
  view->Clear(kClearAll);
  view->Render(scene);
  device->Update();
  EXPECT_EQ(device->GetWidth(), 0);
}

}  // namespace
}  // namespace qv::rm
