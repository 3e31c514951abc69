// The vehicle preview on the default game folder: its models (loaded once, painted, posed), the
// colour-keyed repaint, the turns and the close on the null target; a target that cannot be
// made; and pictures of the preview drawn with GL into an offscreen framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/frontend/preview.h"
#include "game/race/mesh_resources.h"
#include "platform/draw/bmp.h"
#include "platform/rm/rm_math.h"
#include "platform/sys/error.h"
#include "platform/sys/paths.h"
#include "platform/ui/ui.h"
#include "support/gl_test_context.h"
#include "support/png_file.h"
#include "support/skip_or_fail.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
namespace pv = modDX6Windowed;
using qv::rm::Mat4;

// Paints are 0xRRGGBB without alpha, as ColorCar holds them; face colours carry alpha, so
// comparisons add 0xFF000000.
constexpr uint32_t kYellow = 0xFFFF00, kBlue = 0x1920DF, kBlack = 0x000000;

class frmView : public qv::ui::Window {
 public:
  frmView() : Window("frmView") {
    Move(0, 0, 400, 300);
    MainView.Move(0, 0, 320, 240);
  }
  // This initializer runs before the constructor's body, so MainView is already bound when the
  // body moves it. Its 320 by 240 size is the size the preview pictures must have.
  qv::ui::HostArea& MainView = Add<qv::ui::HostArea>("MainView");
};

// Counts faces of one colour (0xAARRGGBB).
int FacesOf(const qv::rm::MeshBuilder& m, uint32_t argb) {
  int n = 0;
  for (const auto& f : m.Faces()) n += f.color == argb ? 1 : 0;
  return n;
}

// The tolerance leaves room for the rounding that gathers when a pose is turned in many small
// steps.
bool Near(const Mat4& a, const Mat4& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.m[r][c] - b.m[r][c]) > 2e-4f) return false;
  return true;
}
Mat4 Rx(float a) { return Mat4::Rotation({1, 0, 0}, a); }
Mat4 Ry(float a) { return Mat4::Rotation({0, 1, 0}, a); }

// Runs each test on the default game folder with freshly loaded vehicle data and a known paint
// table. Cars are numbered from 0 and motorbikes from 50, and both kinds share the paint entries:
// car 3 and motorbike 53 both use entry 3.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    v::AppPath = qv::game::AppPathFor(QV_GAME_DIR);
    v::VehicleDir[0] = v::AppPath + "Car\\";
    v::VehicleDir[1] = v::AppPath + "Moto\\";
    v::ExtractRes = -1;
    modRoutine::LoadVehicleSetup();
    // Even entries are yellow and odd ones blue. As 50 is even, a vehicle's own number has the
    // same parity as its entry, so n % 2 gives the expected paint for both kinds.
    for (size_t i = 0; i < v::ColorCar.size(); ++i) v::ColorCar[i] = i % 2 ? kBlue : kYellow;
    // With no maker set the preview uses the null target. TearDown clears it again, so a maker set
    // by one test does not reach the next.
    pv::MakePreviewTarget = nullptr;
  }
  void TearDown() override {
    pv::ClosePreview();
    pv::MakePreviewTarget = nullptr;
  }
  // A fresh load of vehicle n's body and parts, unpainted, for counting faces.
  static int PartsFaces(int n) {
    const auto& car = v::Vehicles[size_t(n)];
    const auto folder = qv::race::VehicleFolder(car);
    auto body = qv::rm::MeshBuilder::Create();
    body->LoadFromMemory(qv::race::MeshResourceBytes("CAR", car.Files.MeshFile, folder), folder);
    int faces = body->GetFaceCount();
    // The third wheel file counts only for Kind 0. A merged model must have exactly the faces of
    // the body plus these parts.
    std::vector<std::string> parts{car.Files.Wheel3File, car.Files.Wheel1File};
    if (car.Kind == 0) parts.push_back(car.Files.Wheel2File);
    for (const auto& p : parts) {
      // An empty name means the vehicle has no such part, and there is no file to load.
      if (p.empty()) continue;
      auto m = qv::rm::MeshBuilder::Create();
      m->Load(qv::sys::ResolvePath(folder, p), folder);
      faces += m->GetFaceCount();
    }
    return faces;
  }
  frmView window;
};

TEST_F(Preview, EachModelLoadsOnceWithItsPartsPaintedAndItsBrakeFacesLit) {
  pv::InitPreview(window.MainView);
  ASSERT_TRUE(pv::PreviewOpen());
  std::vector<int> shown;
  // Both upper bounds are inclusive: MaxCar and MaxMoto are the last valid numbers, not counts.
  for (int n = 0; n <= v::MaxCar; ++n) shown.push_back(n);
  for (int n = 50; n <= 50 + v::MaxMoto; ++n) shown.push_back(n);
  std::map<int, qv::rm::MeshBuilder*> first;
  for (int n : shown) {
    pv::ShowPreviewVehicle(qv::Int(n));
    ASSERT_TRUE(pv::pvCarMesh[size_t(n)]) << "vehicle " << n;
    first[n] = pv::pvCarMesh[size_t(n)].get();
    // Only the shown vehicle's frame is in the scene.
    ASSERT_EQ(pv::pvScene->Children().size(), 2u) << "camera and vehicle " << n;
    EXPECT_EQ(pv::pvScene->Children()[1], pv::pvCarFrame[size_t(n)]);
  }
  // The second round shows the same vehicles again; an unchanged mesh address means that the
  // stored model was reused.
  for (int n : shown) {
    pv::ShowPreviewVehicle(qv::Int(n));
    EXPECT_EQ(pv::pvCarMesh[size_t(n)].get(), first[n]) << "vehicle " << n << " loaded again";
  }
  for (int n : {0, 3, 50, 53}) {
    const auto& m = *pv::pvCarMesh[size_t(n)];
    EXPECT_EQ(m.GetFaceCount(), PartsFaces(n)) << "vehicle " << n << ": body and its wheels merged";
    // Neither this colour nor the one on the next line may remain on a face once the model is
    // loaded and painted.
    EXPECT_EQ(FacesOf(m, 0xFF2300AEu), 0) << n;
    EXPECT_EQ(FacesOf(m, 0xFFFF0000u), 0) << n;
    const uint32_t body = 0xFF000000u | (n % 2 ? kBlue : kYellow);
    EXPECT_GT(FacesOf(m, body), 0) << "vehicle " << n << " carries its body colour";
  }
  // The motorbikes come last in the list, so the highest one is the vehicle left showing.
  EXPECT_EQ(pv::ShownCar, 50 + v::MaxMoto);
}

TEST_F(Preview, TheFramesPoseTurnsAndTheCloseReleaseEverything) {
  pv::InitPreview(window.MainView);
  pv::ShowPreviewVehicle(3);
  ASSERT_TRUE(pv::pvCarFrame[3]);
  EXPECT_TRUE(Near(pv::pvCarFrame[3]->GetTransform(), Ry(2.5f) * Rx(-0.4f)));
  // Each render turns the vehicle by 0.01 radians, so 25 of them add 0.25. The turn goes into the
  // Y angle while the tilt of -0.4 stays as it was, so the vehicle spins about its own tilted axis
  // instead of wobbling.
  for (int k = 0; k < 25; ++k) pv::RenderPreview(3);
  EXPECT_TRUE(Near(pv::pvCarFrame[3]->GetTransform(), Ry(2.5f + 0.25f) * Rx(-0.4f)));
  // A vehicle not loaded is neither turned nor made.
  pv::RenderPreview(7);
  EXPECT_FALSE(pv::pvCarFrame[7]);
  EXPECT_EQ(pv::pvCamera->GetPosition(pv::pvScene.get()).z, -45.0f);
  EXPECT_EQ(pv::pvCamera->GetPosition(pv::pvScene.get()).y, -5.0f);
  // The null target is cleared with the scene's black (the background picture is GL's to draw).
  const auto picture = pv::PreviewPicture();
  ASSERT_EQ(picture.width, 320);
  EXPECT_EQ(picture.At(160, 120), 0xFF000000u);

  pv::ClosePreview();
  // Closing twice must be harmless, because TearDown closes once more whatever the test has done.
  pv::ClosePreview();
  EXPECT_FALSE(pv::PreviewOpen());
  EXPECT_FALSE(pv::pvRM || pv::pvScene || pv::pvCamera || pv::pvCarMesh[3] || pv::pvCarFrame[3] || pv::pvTarget);
  EXPECT_EQ(pv::ShownCar, 3) << "kept over the close";
  // A closed preview shows, renders and repaints nothing, and its view is black.
  pv::ShowPreviewVehicle(5);
  pv::RenderPreview(5);
  pv::SetPreviewColor(5, kYellow);
  // Still 3: the call for vehicle 5 must return before it records a new shown vehicle.
  EXPECT_EQ(pv::ShownCar, 3);
  EXPECT_TRUE(pv::PreviewPicture().Empty());
  const qv::draw::Image* black = window.MainView.Picture();
  ASSERT_TRUE(black);
  EXPECT_EQ(black->At(10, 10), 0xFF000000u);
  // Built again, the vehicle comes back with a model of its own.
  pv::InitPreview(window.MainView);
  // Loading ahead of showing must not put a second frame in the scene, hence the two children,
  // camera and vehicle, expected below.
  pv::LoadPreviewVehicle(3);
  pv::ShowPreviewVehicle(3);
  EXPECT_TRUE(pv::pvCarFrame[3]);
  EXPECT_EQ(pv::pvScene->Children().size(), 2u);
}

TEST_F(Preview, TheColourKeyedRepaintAlsoReachesTheOtherKindSharingTheEntry) {
  pv::InitPreview(window.MainView);
  pv::ShowPreviewVehicle(53);
  pv::ShowPreviewVehicle(3);
  // Both counts are taken before the colour changes, as the baseline for the checks that follow.
  const int painted3 = FacesOf(*pv::pvCarMesh[3], 0xFF000000u | kBlue);
  const int painted53 = FacesOf(*pv::pvCarMesh[53], 0xFF000000u | kBlue);
  ASSERT_GT(painted53, 0);
  // A colour step on car 3: entry 3 becomes yellow and the shown model is repainted.
  v::ColorCar[3] = kYellow;
  // The second argument is the old colour, which is how the faces to repaint are found. The new
  // one is read from ColorCar, so the entry must be changed before this call.
  pv::SetPreviewColor(3, kBlue);
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[3], 0xFF000000u | kBlue), 0);
  // At least as many, not equal, since a model may have yellow faces that were never paint.
  EXPECT_GE(FacesOf(*pv::pvCarMesh[3], 0xFF000000u | kYellow), painted3);
  // Motorbike 53 keeps its old paint until it is shown again.
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[53], 0xFF000000u | kBlue), painted53);
  // Showing the motorbike brings it up to date with entry 3, although SetPreviewColor was never
  // called for it.
  pv::ShowPreviewVehicle(53);
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[53], 0xFF000000u | kBlue), 0);
  EXPECT_GE(FacesOf(*pv::pvCarMesh[53], 0xFF000000u | kYellow), painted53);
}

TEST_F(Preview, AStepThroughBlackRepaintsEveryBlackFace) {
  pv::InitPreview(window.MainView);
  pv::ShowPreviewVehicle(0);
  auto& m = *pv::pvCarMesh[0];
  const int painted = FacesOf(m, 0xFF000000u | kYellow);
  // A black face that is no paint (the default cars have none of their own).
  for (int f = 0; f < m.GetFaceCount(); ++f)
    if (m.GetFace(f).GetColor() != (0xFF000000u | kYellow)) {
      // One face is enough: from here on it has the same colour as the paint will have after the
      // step to black.
      m.GetFace(f).SetColor(0xFF000000u);
      break;
    }
  const int blackBefore = FacesOf(m, 0xFF000000u);
  ASSERT_EQ(blackBefore, 1);
  v::ColorCar[0] = kBlack;
  pv::SetPreviewColor(0, kYellow);
  // The repaint knows faces only by colour, so the single black face and the painted ones are now
  // indistinguishable. With 100 painted faces there would be 101 black ones here, and all 101 turn
  // blue in the next step.
  EXPECT_EQ(FacesOf(m, 0xFF000000u), blackBefore + painted);
  v::ColorCar[0] = kBlue;
  pv::SetPreviewColor(0, kBlack);
  EXPECT_EQ(FacesOf(m, 0xFF000000u), 0);
  EXPECT_EQ(FacesOf(m, 0xFF000000u | kBlue), blackBefore + painted);
}

TEST_F(Preview, AVehicleWhoseMeshIsMissingIsNotShownAndTheOthersAre) {
  pv::InitPreview(window.MainView);
  const std::string kept = v::Vehicles[4].Files.MeshFile;
  v::Vehicles[4].Files.MeshFile = "NoSuchBody.x";
  // Showing swallows the load error and leaves only the camera in the scene, whereas
  // LoadPreviewVehicle, called directly below, passes the same error on.
  pv::ShowPreviewVehicle(4);
  EXPECT_FALSE(pv::pvCarFrame[4]);
  EXPECT_EQ(pv::pvScene->Children().size(), 1u);
  EXPECT_THROW(pv::LoadPreviewVehicle(4), qv::Error);
  v::Vehicles[4].Files.Wheel1File = "..\\..\\Escape.x";
  // The body name is put back so that the wheel's path is the only thing left that can stop the
  // load.
  v::Vehicles[4].Files.MeshFile = kept;
  pv::ShowPreviewVehicle(4);
  EXPECT_FALSE(pv::pvCarFrame[4]) << "a part name leaving the folder ends the load";
  // Reads the setup again to undo both changed names.
  modRoutine::LoadVehicleSetup();
  pv::ShowPreviewVehicle(2);
  EXPECT_TRUE(pv::pvCarFrame[2]);
  // Numbers outside the table load nothing, but vehicle 2 still leaves the scene, so only the
  // camera remains.
  pv::ShowPreviewVehicle(101);
  pv::ShowPreviewVehicle(-1);
  EXPECT_EQ(pv::pvScene->Children().size(), 1u);
}

TEST_F(Preview, ATargetThatCannotBeMadeLeavesThePreviewClosedAndItsViewBlack) {
  // Stands in for a machine where the framebuffer cannot be created. InitPreview must let the
  // error through, yet first release what it had built and keep the message for PreviewFailure.
  pv::MakePreviewTarget = [](int, int) -> pv::PreviewTargetChoice {
    throw qv::Error(qv::kErrInvalidCall, "no framebuffer here");
  };
  EXPECT_THROW(pv::InitPreview(window.MainView), qv::Error);
  EXPECT_FALSE(pv::PreviewOpen());
  EXPECT_FALSE(pv::pvRM);
  EXPECT_EQ(pv::PreviewFailure(), "no framebuffer here");
  pv::ShowPreviewVehicle(0);
  pv::RenderPreview(0);
  EXPECT_TRUE(pv::PreviewPicture().Empty());
  // The view holds a black picture instead of nothing, and has no texture, so there is still
  // something to draw in its place.
  ASSERT_TRUE(window.MainView.Picture());
  EXPECT_EQ(window.MainView.Picture()->At(0, 0), 0xFF000000u);
  EXPECT_EQ(window.MainView.Texture(), 0u);
}

struct Rgb {
  int r, g, b;
};
// Splits a 0xAARRGGBB pixel into its channels and drops the alpha.
Rgb At(const qv::draw::Image& im, int x, int y) {
  const uint32_t p = im.At(x, y);
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

TEST_F(Preview, DrawnWithGLItShowsTheVehicleInItsBodyColourOnTheBackgroundTurning) {
  if (!qv::test::GLTestContext::Get()) QV_SKIP_OR_FAIL("no GL context: " + qv::test::GLTestContext::Error());
  // The maker returns the target together with the backend that draws into it; the two have to
  // match.
  pv::MakePreviewTarget = [](int w, int h) {
    return pv::PreviewTargetChoice{qv::rm::OffscreenTarget::Create(w, h), qv::rm::BackendKind::OpenGL};
  };
  pv::InitPreview(window.MainView);
  ASSERT_TRUE(pv::PreviewOpen());
  EXPECT_NE(window.MainView.Texture(), 0u);
  const auto back = qv::draw::LoadBmp(qv::sys::ResolvePath(QV_GAME_DIR, "BackPreview.bmp"));
  for (int n : {0, 50}) {
    pv::ShowPreviewVehicle(qv::Int(n));
    pv::RenderPreview(qv::Int(n));
    const qv::draw::Image a = pv::PreviewPicture();
    ASSERT_EQ(a.width, 320);
    ASSERT_EQ(a.height, 240);
    const std::string name = n == 0 ? "car0" : "moto50";
    qv::test::WritePng(a, std::string(QV_ARTIFACTS_DIR) + "/preview_" + name + ".png");
    // The background picture at the corners, stretched over the view.
    for (auto [x, y, bx, by] : {std::array<int, 4>{2, 2, 1, 1}, {317, 237, 254, 254}, {2, 237, 1, 254}}) {
      // Each row pairs a view pixel with the matching one in the unstretched picture, such as
      // 317,237 with 254,254. Scaling blends neighbouring pixels, hence the tolerance of 12 per
      // channel.
      const Rgb got = At(a, x, y), want = At(back, bx, by);
      EXPECT_NEAR(got.r, want.r, 12) << name << " corner " << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 12) << name << " corner " << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 12) << name << " corner " << x << "," << y;
    }
    // Body paint about the centre: yellow, entry 0, which motorbike 50 shares with car 0.
    auto yellow = [](Rgb p) { return p.r > 140 && p.g > 140 && std::min(p.r, p.g) - p.b > 50; };
    int paint = 0;
    for (int y = 30; y < 200; ++y)
      for (int x = 40; x < 280; ++x) paint += yellow(At(a, x, y)) ? 1 : 0;
    // The motorbike shows far less body paint than the car, so its limit is much lower.
    EXPECT_GT(paint, n == 0 ? 4000 : 300) << name << ": yellow body faces";
    if (n == 0) {
      int centre = 0;
      for (int y = 90; y < 150; ++y)
        for (int x = 100; x < 220; ++x) centre += yellow(At(a, x, y)) ? 1 : 0;
      EXPECT_GT(centre, 2000) << "the car's body about the centre";
    }
    // Sixty steps of 0.01 make 0.6 radians, about 34 degrees, enough to change well over 500
    // pixels.
    for (int k = 0; k < 60; ++k) pv::RenderPreview(qv::Int(n));
    const qv::draw::Image b = pv::PreviewPicture();
    qv::test::WritePng(b, std::string(QV_ARTIFACTS_DIR) + "/preview_" + name + "_turned.png");
    size_t differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i] ? 1 : 0;
    EXPECT_GT(differ, 500u) << name << " turns";
  }
}

}  // namespace

namespace {

TEST_F(Preview, WithoutItsBackgroundPictureThePreviewIsBlackBehindTheVehicle) {
  if (!qv::test::GLTestContext::Get()) QV_SKIP_OR_FAIL("no GL context: " + qv::test::GLTestContext::Error());
  // Links everything in the default folder except the background picture, so its absence is the
  // only difference.
  qv::test::GameFolder game({"BackPreview.bmp"});
  // SetUp pointed these paths at the default folder, so they are moved to the linked one before
  // InitPreview looks for the picture.
  v::AppPath = qv::game::AppPathFor(game.path());
  v::VehicleDir[0] = v::AppPath + "Car\\";
  v::VehicleDir[1] = v::AppPath + "Moto\\";
  pv::MakePreviewTarget = [](int w, int h) {
    return pv::PreviewTargetChoice{qv::rm::OffscreenTarget::Create(w, h), qv::rm::BackendKind::OpenGL};
  };
  pv::InitPreview(window.MainView);
  EXPECT_FALSE(pv::pvScene->Scene().backgroundImage);
  pv::ShowPreviewVehicle(0);
  pv::RenderPreview(0);
  const qv::draw::Image a = pv::PreviewPicture();
  qv::test::WritePng(a, std::string(QV_ARTIFACTS_DIR) + "/preview_no_background.png");
  for (auto [x, y] : {std::pair<int, int>{2, 2}, {317, 2}, {2, 237}, {317, 237}}) EXPECT_EQ(a.At(x, y), 0xFF000000u) << x << "," << y;
  // Closed here because game is destroyed at the end of this body, before TearDown runs.
  pv::ClosePreview();
}

}  // namespace
