/*
 * Draws small scenes through the OpenGL backend into an offscreen target, reads the pixels back
 * and compares them with colours worked out by hand. The fixture builds one scene, camera, device
 * and viewport; a test hangs meshes and lights in frames under the scene, then clears, renders and
 * updates before it reads. Mesh helpers fix which side of a face is its front, and colour helpers
 * turn expected fractions into bytes with a small tolerance. Tests that run through several
 * lighting cases rebuild the fixture for each one, so no light or mesh carries over. The last test
 * also saves its picture as a PNG.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "platform/rm/rm.h"
#include "support/gl_test_context.h"
#include "support/png_file.h"
#include "support/skip_or_fail.h"

namespace qv::rm {
namespace {

// Sample points depend on this size. The default field puts 160 pixels on one unit at depth 1, so
// a unit covers 16 pixels at depth 10 and 8 at depth 20.
constexpr int kW = 160, kH = 120;

// A quad with its front toward `facing` (the corners are reordered to be clockwise from there).
std::shared_ptr<MeshBuilder> Quad(std::array<Vec3, 4> c, Vec3 facing, uint32_t color) {
  // Swapping corners 1 and 3 reverses the winding and keeps corner 0 first. Callers therefore
  // can't rely on corner order afterwards and must go by position.
  if (Dot(Cross(c[1] - c[0], c[2] - c[0]), facing) < 0) std::swap(c[1], c[3]);
  auto m = MeshBuilder::Create();
  m->AddFaces(c, {}, std::vector<int32_t>{4, 0, 1, 2, 3, 0});
  m->SetColor(color);
  return m;
}
// Square across the view at depth z, facing the camera at the origin.
std::shared_ptr<MeshBuilder> Wall(float z, float half, uint32_t color) {
  return Quad({Vec3{-half, -half, z}, {-half, half, z}, {half, half, z}, {half, -half, z}}, {0, 0, -1}, color);
}
// An axis-aligned box with centre c and half extents h. Each of the six sides is a quad with four
// vertices of its own, merged into one mesh, so no corner is shared between sides.
std::shared_ptr<MeshBuilder> Box(Vec3 c, Vec3 h, uint32_t color) {
  auto m = MeshBuilder::Create();
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      Vec3 n{};
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = float(sign);
      // u is an axis at right angles to n and v the third one. For the top side n is (0, 1, 0), u
      // (1, 0, 0) and v (0, 0, -1); the sign of v doesn't matter, since Quad corrects the winding.
      Vec3 u = axis == 0 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
      Vec3 v = Cross(n, u);
      Vec3 hn{n.x * h.x, n.y * h.y, n.z * h.z};
      Vec3 hu{u.x * h.x, u.y * h.y, u.z * h.z}, hv{v.x * h.x, v.y * h.y, v.z * h.z};
      auto q = Quad({c + hn - hu - hv, c + hn - hu + hv, c + hn + hu + hv, c + hn + hu - hv}, n, color);
      m->AddMeshBuilder(*q);
    }
  return m;
}

// Without the light flag a face shows its plain colour, so expected pixels don't depend on the
// lights in the scene.
void Unlit(MeshBuilder& m) { m.SetQuality(kRenderGouraud & ~kRenderLightOn); }

struct Rgb {
  int r, g, b;
};
// Pixels are 0xAARRGGBB and alpha is dropped: 0xFF2300AE gives (35, 0, 174).
Rgb At(const draw::Image& img, int x, int y) {
  uint32_t p = img.At(x, y);
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}
::testing::AssertionResult Near(Rgb got, Rgb want, int tol = 2) {
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", " << want.g << ", "
                                       << want.b << ")";
}
// Clamps before scaling, as the drawn colour must: 1.46 gives 255, -0.1 gives 0 and 0.56 gives
// 143.
int Byte(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

class Render : public ::testing::Test {
 public:
  void SetUp() override {
    if (!test::GLTestContext::Get()) QV_SKIP_OR_FAIL("no GL context: " + test::GLTestContext::Error());
    target = OffscreenTarget::Create(kW, kH);
    rm = RM::Create();
    scene = rm->CreateFrame(nullptr);
    camera = rm->CreateFrame(scene);
    device = rm->CreateDevice(target, BackendKind::OpenGL);
    view = rm->CreateViewport(device, camera, 0, 0, kW, kH);
    scene->SetSceneBackground(0xFF000000u);
  }
  void TearDown() override {
    view.reset();
    // The device is null if SetUp never got as far as making it. It is released outright because
    // the member goes on holding it until the next SetUp assigns a new one.
    if (device) device->Release();
  }
  std::shared_ptr<Frame> Show(const std::shared_ptr<Visual>& v) {
    auto f = rm->CreateFrame(scene);
    f->AddVisual(v);
    return f;
  }
  // One whole picture for a test with a single viewport. Tests with a second viewport repeat these
  // steps by hand, since both must be drawn before the one Update.
  draw::Image DrawFrame() {
    view->Clear(kClearAll);
    view->Render(scene);
    device->Update();
    return target->ReadPixels();
  }

  // Members are destroyed in reverse order, so the viewport and device go before the scene, rm and
  // the target they draw to.
  std::shared_ptr<OffscreenTarget> target;
  std::shared_ptr<RM> rm;
  std::shared_ptr<rm::Frame> scene, camera;
  std::shared_ptr<Device> device;
  std::shared_ptr<Viewport> view;
};

// Expected colour: the face colour times the sum of ambient and facing light, plus emissive, plus
// specular times the light colour, each channel clamped to 0..1.
TEST_F(Render, ALitFaceHasTheColourOfTheLightingEquation) {
  const Vec3 c{0.8f, 0.4f, 0.2f};
  const uint32_t color = CreateColorRGB(c.x, c.y, c.z);
  struct Case {
    const char* name;
    std::function<void(Render&, MeshBuilder&)> setup;
    Rgb want;
  };
  const Case cases[] = {
      {"ambient and a directional light head on",
       [](Render& t, MeshBuilder&) {
         // Ambient 0.2 and head-on light 0.5 add to 0.7, so red is 0.8 * 0.7 = 0.56, or 143.
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 0.2f, 0.2f, 0.2f));
         t.Show(rm::Frame::Create(nullptr));  // an empty frame shown as a visual changes nothing
         auto lf = t.rm->CreateFrame(t.scene);  // shines along +Z, onto the wall's front
         lf->AddLight(t.rm->CreateLightRGB(LightType::Directional, 0.5f, 0.5f, 0.5f));
       },
       {Byte(c.x * 0.7f), Byte(c.y * 0.7f), Byte(c.z * 0.7f)}},
      {"a light from behind adds nothing",
       [](Render& t, MeshBuilder&) {
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 0.2f, 0.2f, 0.2f));
         auto lf = t.rm->CreateFrame(t.scene);
         // Half a turn about Y makes the light shine along -Z, onto the wall's back. Its share
         // must stop at zero, not go negative, which leaves ambient alone: red 0.16, or 41.
         lf->AddRotation(Combine::Before, 0, 1, 0, std::numbers::pi_v<float>);
         lf->AddLight(t.rm->CreateLightRGB(LightType::Directional, 0.5f, 0.5f, 0.5f));
       },
       {Byte(c.x * 0.2f), Byte(c.y * 0.2f), Byte(c.z * 0.2f)}},
      {"emissive, negative included",
       [](Render& t, MeshBuilder& m) {
         // Full ambient gives the plain face colour, and emissive is added to it: red falls from
         // 0.8 to 0.6, green rises from 0.4 to 0.5.
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 1, 1, 1));
         auto mat = t.rm->CreateMaterial(0);
         mat->SetEmissive(-0.2f, 0.1f, 0);
         m.SetMaterial(mat);
       },
       {Byte(c.x - 0.2f), Byte(c.y + 0.1f), Byte(c.z)}},
      {"specular toward the camera, clamped",
       [](Render& t, MeshBuilder& m) {
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 0.2f, 0.2f, 0.2f));
         // Light and camera both look along +Z from the origin, so the highlight is at full
         // strength at the centre whatever the power. Red reaches 0.96 + 0.5 and clamps to 255;
         // green is 0.48 + 0.5 = 0.98, or 250.
         t.rm->CreateFrame(t.scene)->AddLight(t.rm->CreateLightRGB(LightType::Directional, 1, 1, 1));
         auto mat = t.rm->CreateMaterial(10);
         mat->SetSpecular(0.5f, 0.5f, 0.5f);
         m.SetMaterial(mat);
       },
       {255, Byte(c.y * 1.2f + 0.5f), Byte(c.z * 1.2f + 0.5f)}},
      {"specular scaled by the light colour",
       [](Render& t, MeshBuilder& m) {
         // At half light both parts halve: red is 0.8 * 0.5 + 0.5 * 0.5 = 0.65, or 166.
         t.rm->CreateFrame(t.scene)->AddLight(t.rm->CreateLightRGB(LightType::Directional, 0.5f, 0.5f, 0.5f));
         auto mat = t.rm->CreateMaterial(10);
         mat->SetSpecular(0.5f, 0.5f, 0.5f);
         m.SetMaterial(mat);
       },
       {Byte(c.x * 0.5f + 0.25f), Byte(c.y * 0.5f + 0.25f), Byte(c.z * 0.5f + 0.25f)}},
      {"a point light with linear attenuation",
       [](Render& t, MeshBuilder&) {
         auto light = t.rm->CreateLightRGB(LightType::Point, 1, 1, 1);
         light->SetLinearAttenuation(0.1f);  // 1 / (1 + 0.1 * 10) at the wall
         // The camera frame stands at the origin, so this light is 10 units from the wall's centre
         // and meets it head on.
         t.camera->AddLight(light);
       },
       {Byte(c.x * 0.5f), Byte(c.y * 0.5f), Byte(c.z * 0.5f)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // gtest has already run SetUp once. Starting over for each case drops the previous lights,
    // which would otherwise add up; the setup functions take the fixture by reference because its
    // members are replaced here.
    TearDown();
    SetUp();
    auto wall = Wall(10, 0.5f, color);  // small, so each vertex sees the light as the centre does
    k.setup(*this, *wall);
    Show(wall);
    draw::Image img = DrawFrame();
    EXPECT_TRUE(Near(At(img, kW / 2, kH / 2), k.want));
    // The wall reaches only about 8 pixels from the centre, so this corner must still show the
    // black background.
    EXPECT_TRUE(Near(At(img, 2, 2), {0, 0, 0}));
  }
}

// A folded strip of faces of different colours and tilts (two triangles, a quad, a pentagon,
// a quad) that share their corners, against the same faces given a normal of their own on
// every corner: under a directional light each face has one colour, under a near point light
// its colour runs across it, and both must be drawn the same either way.
TEST_F(Render, FacesSharingCornersDrawAsFacesWithCornersOfTheirOwn) {
  std::vector<Vec3> v;
  // Five pairs of points, 2.25 apart in x, whose depth alternates between 10 and 11.2; this folds
  // the strip so that neighbouring faces tilt opposite ways.
  for (int i = 0; i <= 4; ++i) {
    float x = -4.5f + 2.25f * float(i), z = 10 + 1.2f * float(i % 2);
    v.push_back({x, -2, z});  // bottom, 2 i
    v.push_back({x, 2, z});   // top, 2 i + 1
  }
  v.push_back((v[5] + v[7]) * 0.5f);  // 10: on the pentagon's top edge
  // The first three corners of each face decide its winding and its normal, so they must not lie
  // on one line. The pentagon may not start 5, 10, 7 for that reason.
  std::vector<std::vector<int32_t>> faces = {{0, 1, 3}, {0, 3, 2}, {2, 3, 5, 4}, {4, 5, 10, 7, 6}, {6, 7, 9, 8}};
  for (auto& f : faces)  // clockwise as the camera at the origin sees them
    if (Dot(Cross(v[size_t(f[1])] - v[size_t(f[0])], v[size_t(f[2])] - v[size_t(f[0])]), {0, 0, -1}) < 0) std::reverse(f.begin(), f.end());
  const uint32_t colors[] = {0xFFE03020u, 0xFF30E020u, 0xFF2040E0u, 0xFFE0E020u, 0xFFC0C0C0u};
  auto shared = MeshBuilder::Create();
  auto own = MeshBuilder::Create();
  for (size_t k = 0; k < faces.size(); ++k) {
    // Two list layouts: a holds plain vertex indices, b holds pairs of vertex and normal index.
    // For the first face a is 3, 0, 1, 3, 0 and b is 3, 0, 0, 1, 1, 3, 2, 0.
    std::vector<int32_t> a{int32_t(faces[k].size())}, b{int32_t(faces[k].size())};
    std::vector<Vec3> normals;
    Vec3 p0 = v[size_t(faces[k][0])];
    Vec3 n = Normalize(Cross(v[size_t(faces[k][1])] - p0, v[size_t(faces[k][2])] - p0));
    for (int32_t c : faces[k]) {
      a.push_back(c);
      b.insert(b.end(), {c, int32_t(normals.size())});
      normals.push_back(n);
    }
    a.push_back(0), b.push_back(0);
    shared->AddFaces(v, {}, a);
    own->AddFaces(v, normals, b);
    shared->FaceAt(int(k))->color = own->FaceAt(int(k))->color = colors[k];
  }
  struct Case {
    const char* name;
    std::function<void(Render&)> lights;
  };
  const Case cases[] = {
      {"ambient and a directional light",
       [](Render& t) {
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 0.2f, 0.2f, 0.2f));
         auto lf = t.rm->CreateFrame(t.scene);
         // Turned 0.4 rad, the light meets the two tilts at different angles, so a wrong normal
         // shows up as a wrong brightness.
         lf->AddRotation(Combine::Before, 0, 1, 0, 0.4f);
         lf->AddLight(t.rm->CreateLightRGB(LightType::Directional, 0.7f, 0.7f, 0.7f));
       }},
      {"a near point light",
       [](Render& t) {
         t.scene->AddLight(t.rm->CreateLightRGB(LightType::Ambient, 0.1f, 0.1f, 0.1f));
         auto lf = t.rm->CreateFrame(t.scene);
         // Only 2 to 3.2 units in front of the strip's depths, near enough for the angle of the
         // light to change strongly across one face.
         lf->SetPosition(nullptr, 1, 0.5f, 8);
         lf->AddLight(t.rm->CreateLightRGB(LightType::Point, 1, 1, 1));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    draw::Image img[2];
    for (int which = 0; which < 2; ++which) {
      TearDown();
      SetUp();
      k.lights(*this);
      Show(which == 0 ? shared : own);
      img[which] = DrawFrame();
    }
    int lit = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // ASSERT stops at the first differing pixel instead of reporting up to 19200 of them.
        ASSERT_TRUE(Near(At(img[0], x, y), At(img[1], x, y), 1)) << "at " << x << ", " << y;
        lit += img[0].At(x, y) != 0xFF000000u;
      }
    // Two empty pictures would match as well, so more than a quarter of the pixels must be lit.
    EXPECT_GT(lit, kW * kH / 4);
  }
}

TEST_F(Render, LinearFogFromItsStartToItsEnd) {
  scene->SetSceneFogEnable(true);
  scene->SetSceneFogMode(FogMode::Linear);
  scene->SetSceneFogColor(0xFFFFFFFFu);
  scene->SetSceneFogParams(10, 30, 1);
  // Fog grows evenly between 10 and 30: at 20 it is (20 - 10) / (30 - 10) = 0.5, which mixes red
  // with white to (255, 128, 128). At 5, before the start, it stays at zero.
  for (auto [z, want] : {std::pair{10.0f, Rgb{255, 0, 0}}, {20.0f, {255, 128, 128}}, {30.0f, {255, 255, 255}}, {5.0f, {255, 0, 0}}}) {
    SCOPED_TRACE(z);
    auto wall = Wall(z, 100, 0xFFFF0000u);
    Unlit(*wall);
    auto f = Show(wall);
    EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), want));
    // The wall must go before the next depth is tried, or a nearer one would hide those behind it;
    // after the last round only the background is left.
    scene->DeleteChild(f);
  }
  // The background is not fogged.
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {0, 0, 0}));
}

TEST_F(Render, DecalTransparentTexelsShowWhatIsBehindAndTexturesKeepTheirOrientation) {
  draw::Image img(2, 2);
  img.At(0, 0) = 0xFF000000u, img.At(1, 0) = 0xFFFF0000u;  // top row: black, red
  img.At(0, 1) = 0xFF000000u, img.At(1, 1) = 0xFF0000FFu;  // bottom row: black, blue
  auto tex = std::make_shared<Texture>(img);
  auto m = Wall(10, 5, 0xFFFFFFFFu);
  Unlit(*m);
  // Corner order of Wall: (-,-), (-,+), (+,+), (+,-).
  Face f = m->GetFace(0);
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  // Coordinates are chosen by position, not by corner number, because Quad may reorder corners.
  // The left edge gets u 0 and the top edge v 0, which puts the image's first row at the top.
  for (int j = 0; j < 4; ++j) {
    Vec3 p;
    f.GetVertex(j, &p);
    f.SetTextureCoordinates(j, p.x < 0 ? 0.0f : 1.0f, p.y > 0 ? 0.0f : 1.0f);
  }
  (void)uv;
  m->SetTexture(tex);
  // With nearest sampling each sample point shows one texel's exact colour rather than a blend
  // with its neighbours.
  device->SetTextureQuality(kTextureNearest);
  Show(m);
  auto back = Wall(20, 100, 0xFF00FF00u);
  Unlit(*back);
  Show(back);

  // Twenty pixels are 1.25 units at depth 10, so on a wall 10 units wide the samples fall at 0.375
  // and 0.625, one in each texel.
  const int left = kW / 2 - 20, right = kW / 2 + 20, top = kH / 2 - 20, bottom = kH / 2 + 20;
  draw::Image a = DrawFrame();
  EXPECT_TRUE(Near(At(a, left, top), {0, 0, 0}));  // decal transparency off: black is drawn
  EXPECT_TRUE(Near(At(a, right, top), {255, 0, 0}));
  EXPECT_TRUE(Near(At(a, right, bottom), {0, 0, 255}));
  // Black is the transparent colour until another is set, so both left texels now let the green
  // wall through. The texture has been drawn once already, so the change must reach the next
  // frame.
  tex->SetDecalTransparency(true);
  draw::Image b = DrawFrame();
  EXPECT_TRUE(Near(At(b, left, top), {0, 255, 0}));
  EXPECT_TRUE(Near(At(b, left, bottom), {0, 255, 0}));
  EXPECT_TRUE(Near(At(b, right, top), {255, 0, 0}));
  // Another transparent colour.
  tex->SetDecalTransparentColor(0xFFFF0000u);
  // Now red is the hole and black is drawn again: just one colour is transparent at a time.
  draw::Image c = DrawFrame();
  EXPECT_TRUE(Near(At(c, left, top), {0, 0, 0}));
  EXPECT_TRUE(Near(At(c, right, top), {0, 255, 0}));
}

TEST_F(Render, BlendedSmokeTakesItsAlphaFromTheMeshColour) {
  auto smoke = Wall(10, 100, 0x80FFFFFFu);
  Unlit(*smoke);
  smoke->SetRenderMode(kRenderModeBlendedTransparency);
  smoke->Enable(kEnableRender);
  // The smoke enters the scene before the wall behind it, yet the expected blend needs the wall's
  // colour in place first, so blended faces have to be drawn after opaque ones.
  Show(smoke);
  auto wall = Wall(20, 100, 0xFF0000FFu);
  Unlit(*wall);
  Show(wall);
  // Alpha 0x80 is 128 / 255, about 0.502. White smoke over blue gives red and green 128, while
  // blue stays 255 because both layers have it in full.
  const float a = 128 / 255.0f;
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {Byte(a), Byte(a), Byte(a + (1 - a))}));
  // Without the blended mode the colour is opaque.
  smoke->SetRenderMode(0);
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {255, 255, 255}));
}

TEST_F(Render, CullModesViewportsAndBackgrounds) {
  // The front faces +Z, away from the camera, so the wall appears only when culling is off.
  auto away = Quad({Vec3{-100, -100, 10}, {-100, 100, 10}, {100, 100, 10}, {100, -100, 10}}, {0, 0, 1}, 0xFFFFFFFFu);
  Unlit(*away);
  Show(away);
  scene->SetSceneBackgroundRGB(0.8f, 1, 1);
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {204, 255, 255}));  // back face culled by default
  device->RenderStateChange(kRenderStateCullMode, uint32_t(kCullingOnMode));
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {204, 255, 255}));
  device->RenderStateChange(kRenderStateCullMode, uint32_t(CullMode::None));
  EXPECT_TRUE(Near(At(DrawFrame(), kW / 2, kH / 2), {255, 255, 255}));

  // A second viewport in the top-left corner draws only there (the mirror).
  auto mirrorScene = rm->CreateFrame(nullptr);
  mirrorScene->SetSceneBackground(0xFFFF0000u);
  auto mirrorCam = rm->CreateFrame(mirrorScene);
  auto mirror = rm->CreateViewport(device, mirrorCam, 0, 0, 40, 20);
  // The main view is cleared and drawn first, since its area includes the mirror's corner and
  // clearing it later would wipe the mirror out.
  view->Clear(kClearAll);
  view->Render(scene);
  mirror->Clear(kClearAll);
  mirror->Render(mirrorScene);
  device->Update();
  draw::Image all = target->ReadPixels();
  EXPECT_TRUE(Near(At(all, 5, 5), {255, 0, 0}));
  // Pixel (39, 19) is the last inside the 40 x 20 mirror; columns from 40 and rows from 20 on
  // still belong to the main view.
  EXPECT_TRUE(Near(At(all, 39, 19), {255, 0, 0}));
  EXPECT_TRUE(Near(At(all, 40, 19), {255, 255, 255}));
  EXPECT_TRUE(Near(At(all, 39, 20), {255, 255, 255}));
  draw::Image corner = target->ReadPixels(0, 0, 40, 20);
  EXPECT_EQ(corner.width, 40);
  EXPECT_EQ(corner.height, 20);
  EXPECT_TRUE(Near(At(corner, 39, 19), {255, 0, 0}));

  // A background picture is stretched over the viewport.
  scene->DeleteChild(scene->Children().back());
  draw::Image bg(2, 1);
  bg.At(0, 0) = 0xFF00FF00u, bg.At(1, 0) = 0xFF0000FFu;
  scene->SetSceneBackgroundImage(std::make_shared<Texture>(bg));
  draw::Image b = DrawFrame();
  // Samples lie near the outer edges, well away from the middle, where the two stretched texels
  // may blend.
  EXPECT_TRUE(Near(At(b, 10, kH / 2), {0, 255, 0}));
  EXPECT_TRUE(Near(At(b, kW - 10, kH / 2), {0, 0, 255}));
}

TEST_F(Render, ShadowsFallBlackOnTheGround) {
  // From 20 units up, ground points are at depth 20, where a unit covers 8 pixels.
  camera->SetPosition(nullptr, 0, 20, 0);
  ASSERT_TRUE(camera->SetOrientation(nullptr, 0, -1, 0, 0, 0, 1));  // looking down, +X to the right
  auto ground = Quad({Vec3{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}}, {0, 1, 0}, 0xFFFFFFFFu);
  Unlit(*ground);
  Show(ground);
  auto object = Box({0, 5, 0}, {2, 0.5f, 2}, 0xFF808080u);
  Unlit(*object);
  auto sunFrame = rm->CreateFrame(scene);
  sunFrame->SetPosition(nullptr, 20, 40, 0);
  auto sun = rm->CreateLightRGB(LightType::Point, 1, 1, 1);
  sunFrame->AddLight(sun);
  auto holder = Show(object);
  // The shadow is a visual of its own, cast by the sun onto the plane through the origin with
  // normal (0, 2, 0); the normal's length has no effect.
  holder->AddVisual(rm->CreateShadow(object, sun, 0, 0, 0, 0, 2, 0));
  // World (x, 0, 0) is at pixel (80 + 8x, 60): the shadow runs from x -5.7 to -0.6.
  draw::Image img = DrawFrame();
  // This pixel is world x -4. The line from there to the sun passes height 5 at x -4 + 24 * 5 / 40
  // = -1, inside the box. From x 6 it passes at 7.75, clear of the box, and pixel 80 shows the box
  // itself.
  EXPECT_TRUE(Near(At(img, 80 - 8 * 4, 60), {0, 0, 0}));
  EXPECT_TRUE(Near(At(img, 80 + 8 * 6, 60), {255, 255, 255}));
  EXPECT_TRUE(Near(At(img, 80, 60), {128, 128, 128}));
}

TEST_F(Render, ADemoSceneForAPersonToLookAt) {
  const int w = 640, h = 480;
  // Replaces the fixture's target, device and viewport with larger ones and keeps its scene and
  // camera.
  target = OffscreenTarget::Create(w, h);
  device = rm->CreateDevice(target, BackendKind::OpenGL);
  view = rm->CreateViewport(device, camera, 0, 0, w, h);
  view->SetBack(400);
  scene->SetSceneBackgroundRGB(0.8f, 1, 1);
  scene->SetSceneFogEnable(true);
  scene->SetSceneFogColor(0xFFD0E0E0u);
  scene->SetSceneFogParams(60, 300, 1);
  scene->AddLight(rm->CreateLightRGB(LightType::Ambient, 0.4f, 0.4f, 0.45f));
  auto sunFrame = rm->CreateFrame(scene);
  sunFrame->SetPosition(nullptr, 100, 300, -50);
  sunFrame->SetOrientation(nullptr, -0.3f, -1, 0.4f, 0, 0, 1);
  auto sun = rm->CreateLightRGB(LightType::Directional, 0.7f, 0.7f, 0.6f);
  sunFrame->AddLight(sun);
  // A black point light adds nothing to the picture; it serves only as the position the car
  // shadows are cast from.
  auto shadowLight = rm->CreateLightRGB(LightType::Point, 0, 0, 0);
  sunFrame->AddLight(shadowLight);

  // A checkered road and grass.
  draw::Image check(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) check.At(x, y) = ((x + y) % 2) ? 0xFF505050u : 0xFF707070u;
  auto roadTex = std::make_shared<Texture>(check);
  auto road = Quad({Vec3{-15, 0, -50}, {-15, 0, 400}, {15, 0, 400}, {15, 0, -50}}, {0, 1, 0}, 0xFFFFFFFFu);
  for (int j = 0; j < 4; ++j) {
    Vec3 p;
    road->GetFace(0).GetVertex(j, &p);
    // The picture repeats every 15 units: x from -15 to 15 gives -1 to 1. GetFace returns a handle
    // to the mesh's own face, so setting through a temporary is enough.
    road->GetFace(0).SetTextureCoordinates(j, p.x / 30 * 2, p.z / 30 * 2);
  }
  road->SetTexture(roadTex);
  Show(road);
  // The grass lies 0.1 below the road so that the two surfaces don't compete for the same depth.
  auto grass = Quad({Vec3{-400, -0.1f, -50}, {-400, -0.1f, 400}, {400, -0.1f, 400}, {400, -0.1f, -50}}, {0, 1, 0}, 0xFF3C8C32u);
  Show(grass);
  // Cars of a few colours with their shadows.
  const uint32_t colors[] = {0xFF2300AEu, 0xFFFF0000u, 0xFFFFD700u, 0xFF20A040u, 0xFFFFFFFFu};
  for (int i = 0; i < 5; ++i) {
    auto car = Box({0, 0, 0}, {3, 2, 6}, colors[i]);
    auto mat = rm->CreateMaterial(8);
    mat->SetSpecular(0.6f, 0.6f, 0.6f);
    car->SetMaterial(mat);
    auto f = Show(car);
    // Cars alternate between x -6 and 6, at depths 25, 47, 69, 91 and 113. The turn that follows
    // is combined before, so it spins each car in place, from -0.3 to 0.3 rad.
    f->SetPosition(nullptr, i % 2 ? 6.0f : -6.0f, 2.5f, 25.0f + 22.0f * float(i));
    f->AddRotation(Combine::Before, 0, 1, 0, 0.15f * float(i - 2));
    // The shadow plane is 0.02 above the road, for the same reason the grass is below it.
    f->AddVisual(rm->CreateShadow(car, shadowLight, 0, 0.02f, 0, 0, 2, 0));
  }
  // A puff of smoke.
  auto smoke = Wall(0, 3, 0x70FFFFFFu);
  smoke->SetRenderMode(kRenderModeBlendedTransparency);
  smoke->Enable(kEnableRender);
  Show(smoke)->SetPosition(nullptr, -2, 4, 18);
  camera->SetPosition(nullptr, 0, 9, 0);
  // A positive turn about X tips the view down, by 0.12 rad.
  camera->AddRotation(Combine::Before, 1, 0, 0, 0.12f);

  // A mirror viewport looking back, as the race shows it.
  auto rear = rm->CreateFrame(scene);
  rear->SetPosition(nullptr, 0, 30, 200);
  // Looks back along -Z and slightly down; the up vector needn't be perpendicular, as it is
  // adjusted to the direction.
  rear->SetOrientation(nullptr, 0, -0.4f, -1, 0, 1, 0);
  auto mirror = rm->CreateViewport(device, rear, 0, 0, 200, 100);
  mirror->SetBack(500);

  // Both viewports show the same scene through different cameras, the mirror last because it lies
  // over the main view's corner.
  view->Clear(kClearAll);
  view->Render(scene);
  mirror->Clear(kClearAll);
  mirror->Render(scene);
  device->Update();
  draw::Image img = target->ReadPixels();
  EXPECT_TRUE(test::WritePng(img, std::filesystem::path(QV_ARTIFACTS_DIR) / "rm_demo_scene.png"));
  // The sky at the top right, the road under the camera.
  EXPECT_TRUE(Near(At(img, w - 5, 5), {204, 255, 255}, 40));
  Rgb roadPx = At(img, w / 2, h - 5);
  // The road's texture is grey, so red and blue should stay close even under slightly tinted
  // lights; the wide margin allows for them.
  EXPECT_NEAR(roadPx.r, roadPx.b, 30);
}

}  // namespace
}  // namespace qv::rm
