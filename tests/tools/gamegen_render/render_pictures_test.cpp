// Pictures of the default game folder drawn by the real renderer: every track from its first
// camera and every body mesh on a plain ground, written as PNGs for a person to look at, with a
// few checks that each picture shows what it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/race/camera_file.h"
#include "game/race/mesh_resources.h"
#include "game/race/track_path.h"
#include "platform/rm/rm.h"
#include "platform/sys/paths.h"
#include "platform/sys/resources.h"
#include "support/gl_test_context.h"
#include "support/skip_or_fail.h"
#include "support/png_file.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::rm;

// The offscreen target, the viewport and the pixel loops share this size, so picture coordinates
// in the checks can be worked out from it.
constexpr int kW = 640, kH = 480;
constexpr float kRideHeight = 5.15f;  // the road lies this far below a vehicle's frame

const fs::path kGame = QV_GAME_DIR;
const fs::path kOut = fs::path(QV_ARTIFACTS_DIR) / "gamegen_render";

// Plain ints, so that channel differences can go negative and sums over many pixels don't wrap.
struct Rgb {
  int r, g, b;
};
// Takes 0xAARRGGBB and drops the top byte: 0xFF8098C0 gives {128, 152, 192}.
Rgb Split(uint32_t p) { return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)}; }
// Sum of the three channel differences, from 0 to 765: {96, 128, 160} against {144, 144, 136} is
// 48 + 16 + 24 = 88.
int Dist(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Looks at every second pixel both ways, so the result is a lower bound on the colours present.
// The top byte is masked off so that it can't split one colour into several.
size_t DistinctColours(const qv::draw::Image& img) {
  std::set<uint32_t> s;
  for (int y = 0; y < img.height; y += 2)
    for (int x = 0; x < img.width; x += 2) s.insert(img.At(x, y) & 0xFFFFFFu);
  return s.size();
}

class GameRender : public ::testing::Test {
 public:
  // The GL context is checked before the target is created. The paths set here are globals that
  // LoadVehicleSetup, which takes no argument, runs after.
  void SetUp() override {
    if (!qv::test::GLTestContext::Get()) QV_SKIP_OR_FAIL("no GL context: " + qv::test::GLTestContext::Error());
    modDeclareVar::AppPath = kGame.string() + "/";
    modDeclareVar::VehicleDir = {"Car\\", "Moto\\", ""};
    target = OffscreenTarget::Create(kW, kH);
  }
  struct Scene {
    std::shared_ptr<RM> rm;
    std::shared_ptr<Frame> scene, camera;
    std::shared_ptr<Device> device;
    std::shared_ptr<Viewport> view;
  };
  // The camera frame is a child of the scene frame, and each scene gets its own device on the
  // fixture's shared target. `back` is the far limit of the view, so it must exceed the distances
  // to be shown.
  Scene MakeScene(uint32_t background, float back) {
    Scene s;
    s.rm = RM::Create();
    s.scene = s.rm->CreateFrame(nullptr);
    s.camera = s.rm->CreateFrame(s.scene);
    s.device = s.rm->CreateDevice(target, BackendKind::OpenGL);
    s.view = s.rm->CreateViewport(s.device, s.camera, 0, 0, kW, kH);
    s.view->SetBack(back);
    s.scene->SetSceneBackground(background);
    return s;
  }
  // Ends the scene's use: the pixels are read first, then the viewport is dropped and the device
  // released. A Scene therefore serves for one picture, and the next one needs a new MakeScene.
  qv::draw::Image Draw(Scene& s) {
    s.view->Clear(kClearAll);
    s.view->Render(s.scene);
    s.device->Update();
    auto img = target->ReadPixels();
    s.view.reset();
    s.device->Release();
    return img;
  }
  // The orientation is the difference of the two points with +y as up, so they must differ and
  // must not lie straight above one another.
  static void Aim(Frame& cam, Vec3 from, Vec3 at) {
    cam.SetPosition(nullptr, from.x, from.y, from.z);
    cam.SetOrientation(nullptr, at.x - from.x, at.y - from.y, at.z - from.z, 0, 1, 0);
  }
  std::shared_ptr<OffscreenTarget> target;
};

TEST_F(GameRender, EveryTrackFromItsFirstCameraShowsTheRoadInTheLowerHalf) {
  qv::game::LoadTrackList(kGame / "TrackCount.trk");
  const auto& races = modDeclareVar::Races;
  ASSERT_EQ(races.size(), 19u);
  for (size_t i = 0; i < races.size(); ++i) {
    const auto& t = races[i];
    SCOPED_TRACE(t.NameRace);
    const fs::path folder = qv::sys::ResolvePath(kGame, "Road&Track\\" + t.Folder);
    const auto road = qv::game::ReadRoadFile(qv::sys::ResolvePath(folder, t.RoadFile));
    const auto cams = qv::game::ReadCameraFile(qv::sys::ResolvePath(folder, qv::game::CameraFileName(t.RoadFile)));
    ASSERT_FALSE(road.Points.empty());
    ASSERT_FALSE(cams.Cameras.empty());
    const auto& cam = cams.Cameras[0];
    // Base points count from 1, so a 0 is clamped to 1 and reads Points[0]. The clamp needs at
    // least one point, which the assertion above ensures.
    const int base = std::clamp(qv::game::CameraBasePoint(cam), 1, int(road.Points.size()));
    const auto& p = road.Points[size_t(base - 1)];

    Scene s = MakeScene(0xFF8098C0u, 6000);
    // Full white ambient is the only light, so slopes and banks don't shade the road and its
    // colour stays comparable across the picture.
    s.scene->AddLight(s.rm->CreateLightRGB(LightType::Ambient, 1, 1, 1));
    auto mesh = MeshBuilder::Create();
    auto bytes = qv::sys::FindResource("RACE", t.MeshFile);
    ASSERT_TRUE(bytes.has_value()) << t.MeshFile;
    mesh->LoadFromMemory(*bytes, folder, t.MeshFile);
    mesh->Scale(t.ScaleX, t.ScaleY, t.ScaleZ);
    auto track = s.rm->CreateFrame(s.scene);
    track->AddVisual(mesh);
    for (const char* detail : {"Sfondi\\I-Serie.X", "Sfondi\\II-Serie.X"}) {
      auto d = MeshBuilder::Create();
      d->Load(qv::sys::ResolvePath(folder, detail), qv::sys::ResolvePath(folder, "Sfondi"));
      // As the race shows scenery: black in its pictures is see-through.
      for (int f = 0; f < d->GetFaceCount(); ++f)
        if (auto tex = d->GetFace(f).GetTexture()) {
          tex->SetDecalTransparentColor(0xFF000000u);
          tex->SetDecalTransparency(true);
        }
      // The same scale as the track mesh, or the scenery would shift against the road.
      d->Scale(t.ScaleX, t.ScaleY, t.ScaleZ);
      track->AddVisual(d);
    }
    // A camera of type 0 turns toward the racer it follows; the racer passing it stands on its
    // base point, so that is where the picture looks.
    Aim(*s.camera, {p.X + cam.OffX, p.Y + cam.OffY, p.Z + cam.OffZ}, {p.X, p.Y - kRideHeight, p.Z});
    auto img = Draw(s);
    char name[64];
    std::snprintf(name, sizeof name, "track%02zu.png", i);
    ASSERT_TRUE(qv::test::WritePng(img, kOut / name));

    EXPECT_GT(DistinctColours(img), 50u) << name;
    // The camera looks at the middle of the road under its base point (the centre line), so a
    // little below the middle of the picture is road; a road without holes then fills much of
    // the lower half in about that colour.
    long r = 0, g = 0, b = 0;
    // Rows 332 to 340 and columns 316 to 324: 9 x 9 = 81 pixels, the divisor of the average below.
    for (int y = kH * 7 / 10 - 4; y <= kH * 7 / 10 + 4; ++y)
      for (int x = kW / 2 - 4; x <= kW / 2 + 4; ++x) {
        Rgb c = Split(img.At(x, y));
        r += c.r, g += c.g, b += c.b;
      }
    const Rgb roadColour{int(r / 81), int(g / 81), int(b / 81)};
    long roadPixels = 0, lower = 0;
    for (int y = kH / 2; y < kH; ++y)
      for (int x = 0; x < kW; ++x, ++lower)
        if (Dist(Split(img.At(x, y)), roadColour) < 60) ++roadPixels;
    const double share = double(roadPixels) / double(lower);
    // Of the 640 x 240 = 153600 lower pixels, more than 46080 must be near the road colour. The
    // upper limit rejects a half filled with a single colour.
    EXPECT_GT(share, 0.3) << name;
    EXPECT_LT(share, 0.995) << name;
  }
}

TEST_F(GameRender, EveryBodyStandsLitOnAPlainGround) {
  ASSERT_NO_THROW(modRoutine::LoadVehicleSetup());
  // Keys are upper case because records and resources are matched regardless of case. Where
  // several records share a body, the first one's folder is kept.
  std::map<std::string, fs::path> folders;  // body name (upper case) -> its texture folder
  for (const auto& v : modDeclareVar::Vehicles) {
    if (v.Files.MeshFile.empty()) continue;
    std::string key = v.Files.MeshFile;
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    if (!folders.count(key)) folders[key] = qv::race::VehicleFolder(v);
  }
  const uint32_t sky = 0xFF6080A0u;
  int drawn = 0;
  for (const auto& r : qv::sys::RegisteredResources()) {
    // Motorbike bodies are stored under this type too, so the loop covers them along with the
    // cars.
    if (std::string(r.type) != "CAR") continue;
    SCOPED_TRACE(r.name);
    std::string key = r.name;
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    ASSERT_TRUE(folders.count(key)) << "no vehicle record uses " << r.name;
    Scene s = MakeScene(sky, 2000);
    s.scene->AddLight(s.rm->CreateLightRGB(LightType::Ambient, 0.45f, 0.45f, 0.45f));
    auto lf = s.rm->CreateFrame(s.scene);
    lf->SetOrientation(nullptr, -0.4f, -1.0f, 0.6f, 0, 1, 0);
    // Adds to the ambient 0.45 on faces turned to the light, while those turned away keep the
    // ambient alone, so the body's shape shows.
    lf->AddLight(s.rm->CreateLightRGB(LightType::Directional, 0.7f, 0.7f, 0.7f));
    auto body = MeshBuilder::Create();
    body->LoadFromMemory(r.bytes, folders[key], r.name);
    body->Scale(30, 30, 30);
    // Must follow the scaling: moved first, the offset would be multiplied by 30 to (0, -60, -30).
    body->Translate(0, -2, -1);
    auto ground = MeshBuilder::Create();
    const float g = -kRideHeight;
    const Vec3 corners[] = {{-200, g, -200}, {-200, g, 200}, {200, g, 200}, {200, g, -200}};
    // The list is a corner count, that many indices, then a closing 0. This order runs clockwise
    // seen from above, which makes the upper side the front face.
    ground->AddFaces(corners, {}, std::vector<int32_t>{4, 0, 1, 2, 3, 0});
    ground->SetColor(0xFF909088u);
    s.rm->CreateFrame(s.scene)->AddVisual(ground);
    s.rm->CreateFrame(s.scene)->AddVisual(body);
    // Looks at z = -11, the middle of a car body that reaches from about -29 to 7.
    Aim(*s.camera, {45, 22, 30}, {0, 0, -11});
    auto img = Draw(s);
    std::string file = std::string("body_") + r.name;
    file = file.substr(0, file.find('.')) + ".png";
    ASSERT_TRUE(qv::test::WritePng(img, kOut / file));
    ++drawn;

    EXPECT_GT(DistinctColours(img), 8u) << file;
    // What is neither sky nor ground is the body.
    const Rgb skyRgb = Split(sky), groundRgb = Split(img.At(2, kH - 3));
    long bodyPixels = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        Rgb c = Split(img.At(x, y));
        // Body pixels within 6 of either colour are missed, so the count is an estimate and the
        // limits below are wide: about 3072 to 215040 of 307200 pixels.
        if (Dist(c, skyRgb) > 6 && Dist(c, groundRgb) > 6) ++bodyPixels;
      }
    const double share = double(bodyPixels) / double(kW * kH);
    EXPECT_GT(share, 0.01) << file;
    EXPECT_LT(share, 0.7) << file;
  }
  // Also catches an empty resource list, with which the loop would check nothing. Adding or
  // removing a body means changing this count.
  EXPECT_EQ(drawn, 30);
}

}  // namespace
