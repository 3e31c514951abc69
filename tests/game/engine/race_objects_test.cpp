// The race's objects on the null renderer with the display in memory: set-up, teardown, the
// mirror view, surfaces, fog, the scenery, wheels, picks and the frame render.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/background.h"
#include "game/engine/directx_init.h"
#include "game/engine/frame_render.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine/mod_rout_vert.h"
#include "game/engine/picks.h"
#include "game/engine/surfaces.h"
#include "game/engine/wheels.h"
#include "game/sound/mod_sound3d.h"
#include "platform/draw/bmp.h"
#include "platform/draw/message_box.h"
#include "platform/rm/rm.h"
#include "platform/rm/xfile.h"
#include "platform/sys/cursor.h"
#include "support/temp_dir.h"

namespace {

namespace dv = modDeclareVar;
using qv::rm::Vec3;

// Tells whether the teardown has emptied the globals that hold the race's objects, including each
// slot of the racer, shadow and wheel arrays. frSky, FrSteer and the sound objects are not looked
// at, so tests that care about those must check them separately.
bool NoRaceObjectLeft() {
  bool any = dv::ddRace || dv::ddsPrimary || dv::ddsBack || dv::ddsMirror || dv::ddsStrum || dv::ddsMap || dv::dxRM ||
             dv::dxDevice || dv::dxViewport || dv::dxMirrorView || dv::frScene || dv::frCamera || dv::frRearCamera ||
             dv::frSun || dv::frBackGround;
  for (const auto& f : dv::FrRacer) any = any || f;
  for (const auto& s : dv::ShRacer) any = any || s;
  for (const auto& w : dv::FrWheel)
    for (const auto& f : w) any = any || f;
  return !any;
}

// Gives each test the in-memory display, a freshly enumerated driver table, known option values
// and a temporary folder as the application path. These settings are globals that outlive a test,
// so SetUp assigns them afresh and TearDown puts back the backend, the hooks and the message box
// handler. SetUp does not make the race objects: a test calls Init when its options are in place.
class RaceObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kHeadless;
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
    modGetDrv::GetDrivers();
    qv::sys::ResetCursor();
    dv::UseVideoMem = -1;
    dv::CullingOn = 0;
    dv::Shades = 256;
    dv::MirrorMode = 0;
    dv::QualityMode = 0;
    dv::DistView = 3000;
    dv::SkyMode = 2;
    dv::ShowStrum = {};
    dv::TypeRace = 0;
    dv::TimeTrial = {};
    dv::AppPath = qv::game::AppPathFor(dir.path());
    dv::Races.assign(1, {});
    dv::CurRace = 0;
    dv::Races[0].Folder = "Monza";
    dv::Races[0].HudDiv = 1;
    modBackGround::LastClockSecond = -1;
    modBackGround::CheckMessageFrames = 0;
    // Keeps the requests instead of showing a box. on_box runs while the request is being handled,
    // so a test can look at the state at that very moment. The handler holds this fixture's
    // address, which is why TearDown must put the previous one back.
    previous_boxes = qv::draw::SetMessageBoxHandler([this](const qv::draw::MessageBoxRequest& r) {
      boxes.push_back(r);
      if (on_box) on_box();
    });
  }
  void TearDown() override {
    // The teardown comes before the hooks are cleared, so a hook that is still set runs here. A
    // test whose hook refers to its own local variables must clear it before it returns.
    modDirectxInit::CloseDirectX();
    modDirectxInit::StepProbe = nullptr;
    modDirectxInit::ReleaseSound = nullptr;
    modDirectxInit::ClearRacePicture = nullptr;
    modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
    qv::draw::SetMessageBoxHandler(previous_boxes);
    modRoutine::CurrentDir.clear();
    dv::Races.clear();
    dv::AppPath.clear();
    dv::frSky.reset();
    qv::sys::ResetCursor();
  }
  void Init() { modDirectxInit::InitDirectX(640, 480, 16, 0); }
  void WriteBmp(const std::filesystem::path& p, uint32_t pixel = 0xFF808080u) {
    std::filesystem::create_directories(p.parent_path());
    qv::draw::SaveBmp(qv::draw::Image(4, 4, pixel), p);
  }
  // The folder has to match Races[0].Folder from SetUp, as the scenery's pictures are looked up
  // under the current race's name.
  void WriteTrackTextures() {
    for (const char* n : {"Orizzont.bmp", "Earth.bmp", "Sky.bmp"}) WriteBmp(dir.path() / "Road&Track" / "Monza" / n);
  }

  qv::test::TempDir dir;
  std::vector<qv::draw::MessageBoxRequest> boxes;
  std::function<void()> on_box;
  qv::draw::MessageBoxHandler previous_boxes;
};

TEST_F(RaceObjects, SetUpMakesTheRaceObjects) {
  dv::Shades = 64;
  Init();
  EXPECT_EQ(dv::ScreenW, 640);
  EXPECT_EQ(dv::ScreenH, 480);
  // The rectangle holds the last column and row, not the size, so 640 x 480 ends at 639 and 479.
  EXPECT_EQ(dv::ScreenRect.Right, 639);
  EXPECT_EQ(dv::ScreenRect.Bottom, 479);
  ASSERT_TRUE(dv::ddRace && dv::ddsPrimary && dv::ddsBack && dv::dxRM && dv::dxDevice && dv::dxViewport);
  EXPECT_TRUE(dv::ddRace->in_race_mode());
  EXPECT_TRUE(dv::ddRace->asked_video_memory());
  // The back buffer is the surface attached to the primary one, not a separately created surface.
  EXPECT_EQ(dv::ddsBack, dv::ddsPrimary->GetAttachedSurface());
  EXPECT_EQ(dv::frCamera->GetParent(), dv::frScene);
  EXPECT_EQ(dv::frRearCamera->GetParent(), dv::frScene);
  EXPECT_EQ(dv::frScene->GetParent(), nullptr);
  EXPECT_EQ(dv::dxViewport->GetWidth(), 640);
  EXPECT_EQ(dv::dxViewport->GetHeight(), 480);
  EXPECT_EQ(dv::dxViewport->GetCamera(), dv::frCamera);
  EXPECT_EQ(dv::dxDevice->GetQuality(), 137u);
  EXPECT_EQ(dv::dxDevice->GetTextureQuality(), qv::rm::kTextureLinear);
  EXPECT_EQ(dv::dxDevice->GetRenderMode(), 0u);
  EXPECT_EQ(dv::frScene->Scene().background, qv::rm::CreateColorRGB(0.8f, 1, 1));
  // The mirror view does not come with the set-up; ToggleMirror makes it.
  EXPECT_FALSE(dv::dxMirrorView);
}

TEST_F(RaceObjects, SystemMemoryAndCullingOptions) {
  dv::UseVideoMem = 0;
  dv::CullingOn = -1;
  Init();
  EXPECT_FALSE(dv::ddRace->asked_video_memory());
  EXPECT_EQ(dv::dxDevice->GetCullMode(), qv::rm::kCullingOnMode);
}

TEST_F(RaceObjects, CameraModeAsksForAnEntryThatFewDevicesLeaveEmpty) {
  modGetDrv::D3DDrivers = {};
  modGetDrv::D3DDriverCount = 0;
  // The table now holds just what this callback adds for the OpenGL device, and the set-up with 2
  // as its last argument must still end with a working viewport.
  modGetDrv::EnumDevicesCallback(modGetDrv::OpenGLDevice(), "", "", 0);
  modDirectxInit::InitDirectX(800, 600, 32, 2);
  EXPECT_TRUE(dv::dxViewport);
  EXPECT_EQ(dv::ScreenW, 800);
}

TEST_F(RaceObjects, AFailingStepLeavesNothingTaken) {
  for (int failing = 1; failing <= 13; ++failing) {
    // A second reference keeps the display object alive after the globals are emptied, so that its
    // mode can still be checked. It stays null when the failing step comes before the display
    // object exists.
    std::shared_ptr<qv::draw::DirectDraw> seen;
    qv::sys::ResetCursor();
    qv::sys::ShowCursor(false);  // the race set-up hides it
    // The probe is called with the number of each step, and throwing from it stands for a failure
    // of that step. Whatever the earlier steps made must then be released again, whichever of the
    // 13 it was.
    modDirectxInit::StepProbe = [&](int step) {
      if (dv::ddRace) seen = dv::ddRace;
      if (step == failing) throw qv::Error(qv::kErrInvalidCall, "step failed");
    };
    EXPECT_THROW(Init(), qv::Error) << failing;
    EXPECT_TRUE(NoRaceObjectLeft()) << failing;
    EXPECT_TRUE(qv::sys::CursorVisible()) << failing;
    if (seen) {
      EXPECT_FALSE(seen->in_race_mode()) << failing;
    }
    EXPECT_TRUE(boxes.empty());  // the race set-up makes the one report
  }
  // The probe refers to variables of the loop above, which are gone by now, so it must be cleared
  // before Init runs again.
  modDirectxInit::StepProbe = nullptr;
  // With no device at all the set-up fails the same way.
  modGetDrv::D3DDrivers = {};
  modGetDrv::D3DDriverCount = 0;
  EXPECT_THROW(Init(), qv::Error);
  EXPECT_TRUE(NoRaceObjectLeft());
}

TEST_F(RaceObjects, TeardownGivesTheDesktopBackFirstAndTwiceIsHarmless) {
  Init();
  // Held here so that the mode can be asked for after the teardown has emptied the global.
  auto dd = dv::ddRace;
  // Slot 10 is far from the player's slot 0, so the teardown must go through the arrays to release
  // these two.
  dv::FrRacer[10] = dv::dxRM->CreateFrame(dv::frScene);
  dv::ShRacer[10] = std::make_shared<qv::rm::Shadow>(nullptr, nullptr, Vec3{}, Vec3{0, 1, 0});
  std::vector<std::string> order;
  modDirectxInit::ReleaseSound = [&] {
    // The text records the state at the moment of the call: the sound has to be released while the
    // display is still in race mode and the scene still exists, and the picture is cleared after
    // that.
    order.push_back(std::string("sound") + (dd->in_race_mode() ? " in mode" : "") + (dv::frScene ? " with scene" : ""));
  };
  modDirectxInit::ClearRacePicture = [&] { order.push_back("picture"); };
  qv::sys::ShowCursor(false);
  modDirectxInit::CloseDirectX();
  EXPECT_EQ(order, (std::vector<std::string>{"sound in mode with scene", "picture"}));
  EXPECT_FALSE(dd->in_race_mode());
  EXPECT_TRUE(NoRaceObjectLeft());
  EXPECT_TRUE(qv::sys::CursorVisible());
  EXPECT_NO_THROW(modDirectxInit::CloseDirectX());
  EXPECT_TRUE(NoRaceObjectLeft());
  // Both hooks refer to local variables of this test, and TearDown closes once more after those
  // are gone.
  modDirectxInit::ReleaseSound = nullptr;
  modDirectxInit::ClearRacePicture = nullptr;
}

TEST_F(RaceObjects, TeardownReleasesTheSoundObjects) {
  modSound3D::InitSound3D(2);
  // Without this check the test would also pass if no sound object had been made in the first
  // place. No ReleaseSound hook is set here, so the teardown itself has to let go of the sound.
  ASSERT_TRUE(dv::dsSound);
  Init();
  modDirectxInit::CloseDirectX();
  EXPECT_FALSE(dv::dsSound);
  for (const auto& b : dv::dsBuffer) EXPECT_FALSE(b);
}

TEST_F(RaceObjects, MirrorSwitchTable) {
  // With no view, a press makes one in the stored mode, taking 0 as 1. With a view, a press drops
  // it and sets the mode to 0. From mode 2, three presses thus go 2, 0, 1. The width is 100, 150
  // or 200 for quality 0, 1 or 2, with half of that as the height. The back plane is at 500 in
  // mode 1 and 3000 in mode 2.
  struct Case {
    int startMode, quality, presses;
    int wantMode;
    bool on;
    int w, h;
    float back;
  } cases[] = {
      {0, 0, 1, 1, true, 100, 50, 500},   {1, 1, 1, 1, true, 150, 75, 500},   {2, 2, 1, 2, true, 200, 100, 3000},
      {2, 2, 2, 0, false, 0, 0, 0},       {2, 0, 3, 1, true, 100, 50, 500},   {1, 0, 2, 0, false, 0, 0, 0},
  };
  Init();
  for (const auto& c : cases) {
    // A view left by the previous row would turn this row's first press into a switch-off.
    dv::dxMirrorView.reset();
    dv::MirrorMode = static_cast<qv::Int>(c.startMode);
    dv::QualityMode = static_cast<qv::Int>(c.quality);
    for (int i = 0; i < c.presses; ++i) modDirectxInit::ToggleMirror();
    EXPECT_EQ(dv::MirrorMode, c.wantMode);
    ASSERT_EQ(static_cast<bool>(dv::dxMirrorView), c.on);
    if (!c.on) continue;
    EXPECT_EQ(dv::dxMirrorView->GetWidth(), c.w);
    EXPECT_EQ(dv::dxMirrorView->GetHeight(), c.h);
    EXPECT_EQ(dv::dxMirrorView->GetX(), 0);
    EXPECT_EQ(dv::dxMirrorView->GetFront(), 1);
    EXPECT_EQ(dv::dxMirrorView->GetBack(), c.back);
    EXPECT_EQ(dv::dxMirrorView->GetCamera(), dv::frRearCamera);
  }
}

TEST_F(RaceObjects, OverlaySurfacesAndFills) {
  Init();
  auto s = modCreateFromBMP::CreateSurface(200, 270, 8);
  EXPECT_EQ(s->Width(), 200);
  EXPECT_EQ(s->Height(), 270);
  modBackGround::FillSurface(*s, 0, 0, 0);
  // The last pixel of the last row shows that the fill reaches the far corner.
  EXPECT_EQ(s->Composite().At(199, 269), 0xFF000000u);
  modBackGround::FillSurface(*s, 1, 0, 0);
  EXPECT_EQ(s->Composite().At(0, 0), 0xFFFF0000u);
  modBackGround::ClearBackBuffer(0.2f, 0.8f, 1);
  EXPECT_EQ(dv::ddsBack->Composite().At(10, 10), qv::draw::CreateColorRGB(0.2f, 0.8f, 1) | 0xFF000000u);
  // Surfaces are made through the race's display object, so without it the call must throw instead
  // of returning an empty pointer.
  dv::ddRace.reset();
  EXPECT_THROW(modCreateFromBMP::CreateSurface(2, 2, 16), qv::Error);
}

TEST_F(RaceObjects, FogIsSetEvenWhenDisabled) {
  Init();
  // In order: background colour, fog colour, start, end, density and the enable flag. The two
  // colours differ so that a mix-up between them would show.
  modRoutine::FogSet fog{0x00F5F5F5, 0x00FFFFFF, 1, 700, 1, 0};
  modRoutine::SetFog(dv::frScene, fog);
  const auto& sc = dv::frScene->Scene();
  EXPECT_FALSE(sc.fogEnable);
  EXPECT_EQ(sc.fogMode, qv::rm::FogMode::Linear);
  EXPECT_EQ(sc.background & 0xFFFFFFu, 0xF5F5F5u);
  EXPECT_EQ(sc.fogColor & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(sc.fogStart, 1);
  EXPECT_EQ(sc.fogEnd, 700);
  EXPECT_EQ(sc.fogDensity, 1);
  // Any nonzero flag would read as true in C++; -1 is the form in which these options hold true.
  fog.FogEnable = -1;
  modRoutine::SetFog(dv::frScene, fog);
  EXPECT_TRUE(dv::frScene->Scene().fogEnable);
}

TEST_F(RaceObjects, LightMakers) {
  Init();
  auto d = modRoutine::MakeDirectionalLight(0.1f, 0.2f, 0.3f);
  EXPECT_EQ(d->GetParent(), dv::frScene);
  ASSERT_EQ(d->Lights().size(), 1u);
  const Vec3 c = d->Lights()[0]->Color();
  EXPECT_FLOAT_EQ(c.x, 0.1f);  // red, then the third argument as green and the second as blue
  EXPECT_FLOAT_EQ(c.y, 0.3f);
  EXPECT_FLOAT_EQ(c.z, 0.2f);
  auto s = modRoutine::MakeSpotLight({1, 1, 1, 0.2f, 0.4f, 0.05f, 300});
  // The spot light hangs from the camera frame, so it follows the view, whereas the directional
  // light belongs to the scene.
  EXPECT_EQ(s->GetParent(), dv::frCamera);
  const auto& l = *s->Lights().at(0);
  EXPECT_EQ(l.Type(), qv::rm::LightType::Spot);
  EXPECT_FLOAT_EQ(l.Umbra(), 0.2f);
  EXPECT_FLOAT_EQ(l.Penumbra(), 0.4f);
  EXPECT_FLOAT_EQ(l.LinearAttenuation(), 0.05f);
  // This value is not among the arguments: MakeSpotLight sets the constant part itself, while the
  // linear part of 0.05 is passed in.
  EXPECT_FLOAT_EQ(l.ConstantAttenuation(), 0.01f);
  EXPECT_FLOAT_EQ(l.QuadraticAttenuation(), 0);
  EXPECT_FLOAT_EQ(l.Range(), 300);
  auto p = modRoutine::MakeParallelPointLight({0.5f, 1, 0, 0});
  EXPECT_EQ(p->Lights().at(0)->Type(), qv::rm::LightType::ParallelPoint);
  EXPECT_FLOAT_EQ(p->Lights().at(0)->LinearAttenuation(), 0.5f);
}

TEST_F(RaceObjects, BuiltMeshUsesTheFirstVerticesAndTheWrapRunsBottomToTop) {
  Init();
  // Five vertices are filled in, but BuildMesh(4) takes the first four. The point at 99 must
  // therefore stay out of the mesh.
  modRoutVert::ReserveMesh(4, 1, 0);
  const float box[5][3] = {{0, 0, 10}, {10, 0, 0}, {0, 800, -10}, {-10, 800, 0}, {99, 99, 99}};
  for (int n = 0; n < 5; ++n) modRoutVert::SetVertex(static_cast<qv::Int>(n), box[n][0], box[n][1], box[n][2]);
  modRoutVert::SetFace(0, 0, 1, 2, 3);
  auto mesh = modRoutVert::BuildMesh(4);
  ASSERT_EQ(mesh->GetVertexCount(), 4);
  ASSERT_EQ(mesh->GetFaceCount(), 1);
  WriteBmp(dir.path() / "Wrap.bmp");
  modRoutVert::WrapTexture(mesh, dv::AppPath + "Wrap.bmp");
  qv::rm::Face f = mesh->GetFace(0);
  float u = 0, v = 0;
  ASSERT_TRUE(f.GetTextureCoordinates(0, &u, &v));
  // Corner 0 is at height 0 and corner 2 at height 800, so v goes from 0 at the bottom to -1 at
  // the top.
  EXPECT_FLOAT_EQ(v, 0);
  ASSERT_TRUE(f.GetTextureCoordinates(2, &u, &v));
  EXPECT_FLOAT_EQ(v, -1);
  EXPECT_TRUE(f.GetTexture());
  // Vertex 4 has been set but lies outside the first four, so a face that uses it makes the build
  // fail.
  modRoutVert::SetFace(0, 0, 1, 2, 4);
  EXPECT_THROW(modRoutVert::BuildMesh(4), qv::Error);
}

// The horizon picture goes once around the ring: walking the band's faces from each face's
// corner at vertex k + 1 to its corner at vertex k, u rises by the face's share of the turn,
// each face going on where its neighbour ends, the face across the seam included.
TEST_F(RaceObjects, TheHorizonBandsPictureRunsOnceAroundTheRingWithoutASeam) {
  WriteTrackTextures();
  Init();
  dv::SkyMode = 1;
  dv::frBackGround = dv::dxRM->CreateFrame(dv::frScene);
  auto band = modBackGround::BuildBackground(2500, 1000);
  const float kTurn = 2 * std::numbers::pi_v<float>;
  double total = 0;
  float previousEnd = 0;
  // The walk runs from the closing face down to face 0, because u rises towards lower vertex
  // numbers. Face 17 ends at vertex 17, which is where face 16 begins.
  for (int k = 17; k >= 0; --k) {
    SCOPED_TRACE(k);
    // Face k is (18 + k, k, k + 1, 19 + k): corner 1 at vertex k, corner 2 at vertex k + 1 (0 for
    // the closing face), both on the ground.
    qv::rm::Face f = band->GetFace(k);
    float uk = 0, unext = 0, v = 0, utopK = 0, utopNext = 0;
    ASSERT_TRUE(f.GetTextureCoordinates(1, &uk, &v));
    ASSERT_TRUE(f.GetTextureCoordinates(2, &unext, &v));
    ASSERT_TRUE(f.GetTextureCoordinates(0, &utopK, &v));
    ASSERT_TRUE(f.GetTextureCoordinates(3, &utopNext, &v));
    // The upper corners have the same u as the lower ones below them, so the picture stands
    // upright.
    EXPECT_FLOAT_EQ(utopK, uk);
    EXPECT_FLOAT_EQ(utopNext, unext);
    // Seventeen faces span 0.35 radians each, 5.95 in all. The closing face gets what is left of
    // the turn, about 0.333, and so a slightly smaller share of the picture.
    const float span = k == 17 ? kTurn - 17 * 0.35f : 0.35f;
    EXPECT_NEAR(uk - unext, span / kTurn, 2e-4) << "rises by the face's share of the turn";
    const float gap = unext - previousEnd;
    // The first face walked has no predecessor. For the others a whole-number jump in u is
    // allowed, since a repeating texture looks the same one full width further on.
    if (k < 17) {
      EXPECT_NEAR(gap - std::round(gap), 0, 2e-4) << "goes on where the last face ended";
    }
    previousEnd = uk;
    total += uk - unext;
  }
  // The sum closes the ring: after one whole picture, the end of face 0 meets the start of face 17
  // at vertex 0.
  EXPECT_NEAR(total, 1.0, 1e-3) << "once around";
  modDirectxInit::CloseDirectX();
}

TEST_F(RaceObjects, ScenerySkyOnlyAtTheHighestSettingAndNeverPicked) {
  WriteTrackTextures();
  for (int sky : {1, 2}) {
    Init();
    dv::SkyMode = static_cast<qv::Int>(sky);
    // Empties the global first, so that a sky found after the build is one that this build made.
    dv::frSky.reset();
    // The sky is attached to this frame during the build, so the frame has to exist before
    // BuildBackground is called.
    dv::frBackGround = dv::dxRM->CreateFrame(dv::frScene);
    auto band = modBackGround::BuildBackground(2500, 1000);
    dv::frBackGround->AddVisual(band);
    EXPECT_EQ(band->GetFaceCount(), 19);  // 18 band quads and the ground
    // The render flag stands alone here, without the pick flag, and that is what makes Pick pass
    // the scenery by.
    EXPECT_EQ(band->GetEnable(), qv::rm::kEnableRender);
    EXPECT_EQ(band->GetQuality(), 137u);
    EXPECT_TRUE(band->GetPerspective());
    ASSERT_EQ(static_cast<bool>(dv::frSky), sky == 2);
    if (sky == 2) {
      EXPECT_EQ(dv::frSky->GetParent(), dv::frBackGround);
      ASSERT_EQ(dv::frSky->Visuals().size(), 1u);
      auto m = std::dynamic_pointer_cast<qv::rm::MeshBuilder>(dv::frSky->Visuals()[0]);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->GetFaceCount(), 9);
      EXPECT_EQ(m->GetEnable(), qv::rm::kEnableRender);
    }
    // Looking down at the ground and out at the band from the middle: nothing to hit.
    dv::dxViewport->SetBack(20000);
    // With the back plane at 20000 the scenery is well within range, so an empty result comes from
    // its flags and not from its distance.
    dv::frCamera->SetPosition(dv::frScene.get(), 0, 500, 0);
    for (int look = 0; look < 2; ++look) {
      if (look == 0)
        dv::frCamera->SetOrientation(dv::frScene.get(), 0, -1, 0, 0, 0, 1);
      else
        dv::frCamera->SetOrientation(dv::frScene.get(), 0, 0, 1, 0, 1, 0);
      for (auto [x, y] : {std::pair{320, 240}, {0, 0}, {639, 479}}) EXPECT_TRUE(dv::dxViewport->Pick(x, y).empty());
    }
    modDirectxInit::CloseDirectX();
  }
}

TEST_F(RaceObjects, SceneryWithoutItsTextureFails) {
  Init();
  // The frame is in place, so what stops the build is the missing picture files, which this test
  // does not write.
  dv::frBackGround = dv::dxRM->CreateFrame(dv::frScene);
  EXPECT_THROW(modBackGround::BuildBackground(2500, 1000), qv::Error);
}

// Adds wheel files to the race fixture. They go into the temporary folder as real mesh files, so
// MakeWheels finds and loads them by the names in the vehicle's record.
class Wheels : public RaceObjects {
 protected:
  // A one-quad mesh, textured or not.
  void WriteWheel(const std::string& name, bool textured) {
    // The quad is one unit wide and high, so after loading its box shows directly by how much it
    // was scaled.
    qv::rm::XMesh m;
    m.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    m.faces = {{0, 1, 2, 3}};
    if (textured) {
      qv::rm::XMaterial mat;
      mat.faceColor = {1, 1, 1, 1};
      mat.textureFile = "Tyre.bmp";
      m.materials = {mat};
      m.faceMaterials = {0};
      m.texCoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    }
    qv::rm::SaveXFile(m, dir.path() / "Car" / "Kart" / name);
  }
};

TEST_F(Wheels, CarAndMotorbike) {
  WriteBmp(dir.path() / "Car" / "Kart" / "Tyre.bmp");
  WriteWheel("W1.x", true);
  WriteWheel("W2.x", false);
  WriteWheel("W3.x", false);
  dv::VehicleDir[0] = dv::AppPath + "Car\\";
  dv::VehicleDir[1] = dv::AppPath + "Car\\";  // the motorbike's files in the same folder
  for (int kind : {0, 1}) {
    Init();
    auto& v = dv::Vehicles[7];
    v = {};
    v.Kind = static_cast<qv::Int>(kind);
    // The folder and file names differ in case from those on disk and use a backslash, so the
    // lookup has to cope with both.
    v.Files.Dir = "kart\\";
    v.Files.Wheel1File = "w1.X";
    v.Files.Wheel2File = kind == 0 ? "W2.x" : "Missing.x";  // a motorbike never reads it
    v.Files.Wheel3File = "W3.x";
    // Three positions of x, y and z: (1, 2, 3) for the first front wheel, (4, 5, 6) for the second
    // and (7, 8, 9) for the rear.
    v.WheelPos = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    dv::NCar[0] = 7;
    dv::NetSlots = 0;
    dv::FrRacer[0] = dv::dxRM->CreateFrame(dv::frScene);
    // Away from the origin, a position relative to the racer differs from one in the scene: the
    // first front wheel is at x 1 in the racer's frame and at 101 in the scene.
    dv::FrRacer[0]->SetPosition(dv::frScene.get(), 100, 0, 0);
    ASSERT_NO_THROW(modRoutine::MakeWheels());
    const bool car = kind == 0;
    ASSERT_TRUE(dv::FrSteer[0][0] && dv::FrWheel[0][0] && dv::FrWheel[2][0]);
    EXPECT_EQ(static_cast<bool>(dv::FrSteer[1][0]), car);
    EXPECT_EQ(static_cast<bool>(dv::FrWheel[1][0]), car);
    EXPECT_FALSE(dv::FrSteer[0][1]);  // offline: the player's vehicle only
    EXPECT_EQ(dv::FrSteer[0][0]->GetParent(), dv::FrRacer[0]);
    // The front wheel hangs from its steering frame, so turning that frame takes the wheel along.
    // The rear wheel has no such frame and hangs straight from the racer.
    EXPECT_EQ(dv::FrWheel[0][0]->GetParent(), dv::FrSteer[0][0]);
    EXPECT_EQ(dv::FrWheel[2][0]->GetParent(), dv::FrRacer[0]);
    Vec3 p = dv::FrSteer[0][0]->GetPosition(dv::FrRacer[0].get());
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.z, 3);
    p = dv::FrWheel[2][0]->GetPosition(dv::FrRacer[0].get());
    EXPECT_FLOAT_EQ(p.y, 8);
    if (car) {
      p = dv::FrSteer[1][0]->GetPosition(dv::FrRacer[0].get());
      EXPECT_FLOAT_EQ(p.x, 4);
    }
    auto front = std::dynamic_pointer_cast<qv::rm::MeshBuilder>(dv::FrWheel[0][0]->Visuals().at(0));
    auto rear = std::dynamic_pointer_cast<qv::rm::MeshBuilder>(dv::FrWheel[2][0]->Visuals().at(0));
    ASSERT_TRUE(front && rear);
    Vec3 lo{}, hi{};
    front->GetBox(&lo, &hi);
    // The file's quad is 1 wide, so this is the scale itself: 30 for a car and 35 for a motorbike.
    EXPECT_FLOAT_EQ(hi.x, car ? 30 : 35);
    auto tex = front->GetFace(0).GetTexture();
    ASSERT_TRUE(tex);
    EXPECT_TRUE(tex->DecalTransparency());
    // Black is the transparent colour, so black parts of the tyre picture are not drawn.
    EXPECT_EQ(tex->DecalTransparentColor() & 0xFFFFFFu, 0u);
    // The rear file has no material. Preparing its texture must be skipped without an error.
    EXPECT_FALSE(rear->GetFace(0).GetTexture());
    modDirectxInit::CloseDirectX();
  }
}

TEST_F(RaceObjects, WarmUpLeavesTheCameraAtTheStartLookingAlongMinusX) {
  Init();
  modRoutine::WarmUpRender();
  EXPECT_EQ(dv::dxViewport->GetBack(), 3000);
  Vec3 p = dv::frCamera->GetPosition(dv::frScene.get());
  EXPECT_NEAR(p.x, 0, 1e-4);
  EXPECT_NEAR(p.y, 4, 1e-4);
  EXPECT_NEAR(p.z, 0, 1e-4);
  Vec3 d{}, u{};
  dv::frCamera->GetOrientation(dv::frScene.get(), &d, &u);
  EXPECT_NEAR(d.x, -1, 1e-3);
  EXPECT_NEAR(d.y, 0, 1e-3);
  EXPECT_NEAR(d.z, 0, 1e-3);
  // The up vector is checked as well, because the direction alone would not show a camera rolled
  // about its line of sight.
  EXPECT_NEAR(u.y, 1, 1e-3);
}

// Lays a flat ground 200 units wide at height 0 and puts the camera 10 above its middle, looking
// straight down. Pixel (320, 240) is the centre of the screen and so points at the ground directly
// below.
class Picks : public RaceObjects {
 protected:
  void SetUp() override {
    RaceObjects::SetUp();
    Init();
    // FillGround writes the shared vertex and face arrays, and BuildMesh turns them into a mesh. A
    // later FillGround therefore needs its own BuildMesh, and the mesh kept here is not changed by
    // it.
    modBackGround::FillGround(100);
    ground = modRoutVert::BuildMesh(4);
    auto f = dv::dxRM->CreateFrame(dv::frScene);
    f->AddVisual(ground);
    // Ground at a depth of more than 35 cannot be hit. At height 10 it is well within range; at
    // height 36 the point straight below is out of reach.
    dv::dxViewport->SetBack(35);
    LookDownFrom(10);
  }
  void LookDownFrom(float height) {
    dv::frCamera->SetPosition(dv::frScene.get(), 0, height, 0);
    // The up vector is along Z because the camera looks along Y, and up must not be parallel to
    // the view.
    dv::frCamera->SetOrientation(dv::frScene.get(), 0, -1, 0, 0, 0, 1);
  }
  std::shared_ptr<qv::rm::MeshBuilder> ground;
};

TEST_F(Picks, HitStraightBelowAndItsEdge) {
  dv::PathReach = 7;
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1, 0), qv::kTrue);
  EXPECT_LT(dv::PickDist, 0.05f);
  EXPECT_EQ(dv::PathReach, 200);
  // The face (3, 2, 1, 0): its second and third vertices are (-100, 0, -100) and (-100, 0, 100).
  EXPECT_EQ(dv::PickEdge, 200);
  ground->Scale(0.0125f, 1, 0.0125f);  // an edge of 2.5 rounds to 2
  dv::frCamera->SetPosition(dv::frScene.get(), 0, 10, 0);
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1, 0), qv::kTrue);
  EXPECT_EQ(dv::PickEdge, 2);
}

TEST_F(Picks, ShadowsAreLookedThrough) {
  // A car-sized quad's shadow cast onto a plane between the camera and the ground.
  modBackGround::FillGround(3);
  auto body = modRoutVert::BuildMesh(4);
  auto sun = dv::dxRM->CreateLightRGB(qv::rm::LightType::Directional, 1, 1, 1);
  auto holder = dv::dxRM->CreateFrame(dv::frScene);
  holder->AddLight(sun);
  auto shadowFrame = dv::dxRM->CreateFrame(dv::frScene);
  shadowFrame->AddVisual(dv::dxRM->CreateShadow(body, sun, 0, 5, 0, 0, 1, 0));
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1, 0), qv::kTrue);
  // FillGround(3) makes a quad with edges of 6, so an edge of 200 can come from nothing but the
  // ground.
  EXPECT_EQ(dv::PickEdge, 200);  // the ground's edge, not the body's
}

TEST_F(Picks, TheGroundProbeLooksThroughVehiclesAndWhatTheyCarry) {
  // A car-sized quad halfway between the camera and the ground, carried by a child frame as
  // wheels, riders and rotors are.
  modBackGround::FillGround(3);
  auto body = modRoutVert::BuildMesh(4);
  auto vehicle = dv::dxRM->CreateFrame(dv::frScene);
  vehicle->SetPosition(dv::frScene.get(), 0, 5, 0);
  dv::dxRM->CreateFrame(vehicle)->AddVisual(body);
  // Unmarked, the quad is in the way of every probe.
  EXPECT_EQ(modRoutine::PickGroundWithin(320, 240, 1, 0), qv::kTrue);
  EXPECT_EQ(dv::PickEdge, 6);
  // The mark is on the vehicle's frame while the quad hangs from a child of it, so the ground
  // probe has to take the frames above the hit into account.
  vehicle->SetAppData(modRoutine::kVehicleFrame);
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1, 2), qv::kTrue);
  EXPECT_EQ(dv::PickEdge, 6) << "the wall probes still meet a vehicle";
  EXPECT_EQ(modRoutine::PickGroundWithin(320, 240, 1, 1), qv::kTrue);
  EXPECT_EQ(dv::PickEdge, 200) << "the ground probes see the ground beneath it";
  // With no ground within the back plane, a vehicle alone is a miss for the ground probes.
  LookDownFrom(36);
  // The vehicle is now 5 below the camera and the ground 36 below it, so just the vehicle is
  // within the back plane at 35.
  vehicle->SetPosition(dv::frScene.get(), 0, 31, 0);
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1000, 0), qv::kTrue);
  EXPECT_EQ(modRoutine::PickGroundWithin(320, 240, 1000, 0), qv::kFalse);
  EXPECT_EQ(dv::PickEdge, -1);
  EXPECT_EQ(dv::PickDist, 0);
}

TEST_F(Picks, LimitIsInclusive) {
  // An off-centre pixel is needed, since straight below the horizontal distance is close to 0 and
  // leaves no room to test a limit.
  ASSERT_EQ(modRoutine::PickWithin(600, 400, 1000, 0), qv::kTrue);
  const float d = dv::PickDist;
  ASSERT_GT(d, 1);
  EXPECT_EQ(modRoutine::PickWithin(600, 400, d, 0), qv::kTrue);
  // This limit is the nearest float below the distance. The pick fails, yet the measured distance
  // is still stored.
  EXPECT_EQ(modRoutine::PickWithin(600, 400, std::nextafter(d, 0.0f), 0), qv::kFalse);
  EXPECT_EQ(dv::PickDist, d);
}

TEST_F(Picks, BeyondTheBackPlaneIsAMiss) {
  LookDownFrom(36);
  dv::PathReach = 7;
  // The limit of 1000 rules nothing out here, so the miss comes from the back plane. Unlike a hit
  // beyond the limit, a miss leaves PathReach as it was.
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1000, 0), qv::kFalse);
  EXPECT_EQ(dv::PickEdge, -1);
  EXPECT_EQ(dv::PickDist, 0);
  EXPECT_EQ(dv::PathReach, 7);
}

TEST_F(Picks, NothingToHitOnceTheRaceObjectsAreGone) {
  // With the viewport gone a pick has to report a miss instead of failing.
  modDirectxInit::CloseDirectX();
  EXPECT_EQ(modRoutine::PickWithin(320, 240, 1000, 0), qv::kFalse);
  EXPECT_EQ(dv::PickEdge, -1);
}

// Adds the surfaces a frame draws from: the mirror image, the gauges, the map and the digit
// glyphs. InitDirectX does not make these, and the plain yellow glyphs make a drawn digit easy to
// recognise by its colour.
class Frames : public RaceObjects {
 protected:
  void SetUp() override {
    RaceObjects::SetUp();
    Init();
    dv::ddsMirror = modCreateFromBMP::CreateSurface(200, 100, 16);
    dv::ddsStrum = modCreateFromBMP::CreateSurface(116, 80, 8);
    dv::ddsMap = modCreateFromBMP::CreateSurface(200, 270, 8);
    for (auto& g : modBackGround::picDig) g = std::make_shared<qv::draw::Canvas>(26, 36, 0xFFFFFF00u);
  }
  void TearDown() override {
    // The glyphs are a global outside the race objects, so they are emptied here and not left to
    // the teardown.
    modBackGround::picDig = {};
    RaceObjects::TearDown();
  }
};

TEST_F(Frames, AFrameDrawsTheOverlayAndKeepsTheObjects) {
  dv::MirrorMode = 1;
  // There is no view yet, so this press makes one and keeps mode 1.
  modDirectxInit::ToggleMirror();
  dv::ShowStrum[0] = dv::ShowStrum[1] = dv::ShowStrum[2] = 1;
  EXPECT_TRUE(modBackGround::RenderFrame(-1));
  EXPECT_TRUE(modBackGround::RenderFrame(0));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(dv::ddRace);
  // Text is drawn through a device context, which has to be released again before the frame ends.
  EXPECT_FALSE(dv::ddsBack->dc_held());
  EXPECT_EQ(dv::ddsBack->overlay().At(10, 10), 0xFFFFFF00u);  // the position digits
}

TEST_F(Frames, MirrorPassCopiesTheCornerMirroredAndPlacesTheRearCamera) {
  // A rendered frame stand-in under the back buffer: pixel (x, y) holds x and y.
  qv::draw::Image pattern(640, 480);
  // Within the 100 x 50 corner both numbers fit into a byte each, so x and y can be read back
  // separately. Further right, x passes 255 and runs into the bits of y.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pattern.At(x, y) = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
  dv::ddsBack->AttachFrame(std::make_shared<qv::draw::ImageFrame>(pattern));
  dv::frCamera->SetPosition(dv::frScene.get(), 0, 4, 0);
  dv::frCamera->SetOrientation(dv::frScene.get(), 1, 0, 0, 0, 1, 0);
  // The camera stands at (0, 4, 0) looking along X. In mode 1 the rear camera is 30 behind it and
  // looks back, and the image is flipped: its first column shows column 99. In mode 2 it is 50
  // ahead and 350 higher, looks straight down, and the image is not flipped.
  struct Case {
    int mode;
    uint32_t left, right;  // what the mirror image's first and last columns show from the corner
    Vec3 at, looking;
  } cases[] = {
      {1, 99, 0, {-30, 4, 0}, {-1, 0, 0}},
      {2, 0, 99, {50, 354, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    dv::dxMirrorView.reset();
    dv::MirrorMode = static_cast<qv::Int>(c.mode);
    dv::QualityMode = 0;  // a 100 x 50 corner
    modDirectxInit::ToggleMirror();
    ASSERT_TRUE(modBackGround::RenderFrame(0));
    // The 100 x 50 corner is stretched to the 200 x 100 surface, so its last pixel (199, 99) comes
    // from row 49. On the back buffer the image starts at column 640 - 200 = 440.
    const auto& m = dv::ddsMirror->Composite();
    EXPECT_EQ(m.At(0, 0) & 0xFFFFu, c.left) << c.mode;
    EXPECT_EQ(m.At(199, 99) & 0xFFu, c.right) << c.mode;
    EXPECT_EQ((m.At(199, 99) >> 8) & 0xFFu, 49u) << c.mode;
    Vec3 p = dv::frRearCamera->GetPosition(dv::frScene.get());
    Vec3 d{}, u{};
    dv::frRearCamera->GetOrientation(dv::frScene.get(), &d, &u);
    EXPECT_NEAR(p.x, c.at.x, 0.05) << c.mode;
    EXPECT_NEAR(p.y, c.at.y, 0.05) << c.mode;
    EXPECT_NEAR(p.z, c.at.z, 0.05) << c.mode;
    EXPECT_NEAR(d.x, c.looking.x, 1e-3) << c.mode;
    EXPECT_NEAR(d.y, c.looking.y, 1e-3) << c.mode;
    // The mirror image goes to the top right, without its top CLng(480 / 20) rows.
    EXPECT_EQ(dv::ddsBack->overlay().At(440, 20), m.At(0, 24)) << c.mode;
  }
}

TEST_F(Frames, AFailedFrameTearsDownThenReportsOnce) {
  dv::ShowStrum[0] = 1;
  dv::ddsStrum.reset();  // the gauges have nothing to draw from
  bool torn_down_first = false;
  // Runs when the box is asked for, so it catches the order: looking after RenderFrame has
  // returned could not tell whether the teardown came before the message or after it.
  on_box = [&] { torn_down_first = NoRaceObjectLeft(); };
  EXPECT_FALSE(modBackGround::RenderFrame(0));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, qv::draw::MsgIcon::kCritical);
  EXPECT_TRUE(torn_down_first);
  EXPECT_TRUE(NoRaceObjectLeft());
  // Nothing is left to draw through: a further frame fails without a second message.
  EXPECT_FALSE(modBackGround::RenderFrame(0));
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
