// One rendered race frame of a track of the default game folder: the track, the horizon band,
// the ground and the sky (and, in the second picture, fog instead of scenery, as the race has
// it), with the whole overlay. Written to the artifacts folder for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/engine/background.h"
#include "game/engine/directx_init.h"
#include "game/engine/frame_render.h"
#include "game/engine/mesh_helpers.h"
#include "game/engine/mod_get_drv.h"
#include "game/engine/surfaces.h"
#include "platform/draw/bmp.h"
#include "platform/draw/display.h"
#include "platform/rm/rm.h"
#include "support/hud_surfaces.h"
#include "support/png_file.h"
#include "support/skip_or_fail.h"


namespace {

namespace dv = modDeclareVar;
using qv::draw::Display;

class RaceFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Kept open for the whole run, as the game keeps it.
    ASSERT_TRUE(Display::Get().Open()) << Display::Get().last_error();
  }
  void SetUp() override {
    game = QV_GAME_DIR;
    if (!std::filesystem::exists(game / "TrackCount.trk")) QV_SKIP_OR_FAIL("no default game folder at " + game.string());
    dv::AppPath = qv::game::AppPathFor(game);
    qv::game::LoadTrackList(game / "TrackCount.trk");
    dv::CurRace = 0;
    modDirectxInit::DisplayBackend = qv::draw::DirectDraw::Backend::kDisplay;
    modGetDrv::D3DDrivers = {};
    modGetDrv::D3DDriverCount = 0;
    modGetDrv::GetDrivers();
    dv::DistView = 3000;
    dv::FarView = 1000;
    dv::QualityMode = 2;
    dv::MirrorMode = 1;
    dv::ShowStrum = {1, 1, 1};
    dv::TypeRace = 1;
    dv::TypeEndRace = -1;
    dv::TimeTrial = {};
    dv::TimeTrial.LeftM = 1;
    dv::TimeTrial.LeftS = 30;
    dv::TimeTrial.ShowCheck = qv::kTrue;
    dv::TimeTrial.NCheck = 4;
    dv::TimeTrial.CurCheck = 1;
    dv::TimeTrial.Checks[0].Bonus = 5;
    dv::HudSpeed = 123.45f;
    dv::HudRpm = 80;
    dv::HudGear = 3;
    dv::HudClock = 83.4f;
    dv::HudDistance = 2500;
    dv::RacePos[0] = 2;
    dv::LastOpp = 2;
    dv::LapsDone[0] = 1;
    dv::NLap = 3;
    dv::MaxDamage = 1;
    dv::Damage = 0;
  }
  void TearDown() override {
    modDirectxInit::CloseDirectX();
    dv::frSky.reset();
    modBackGround::picDig = {};
    modRoutine::CurrentDir.clear();
    dv::TypeRace = 0;
    dv::TimeTrial = {};
    dv::ShowStrum = {};
    dv::MirrorMode = 0;
    dv::Races.clear();
    dv::AppPath.clear();
  }

  // What the race set-up prepares before its first frame, as far as the frame needs it.
  void PrepareRace(bool fog, float backgroundHeight = 0) {
    modDirectxInit::InitDirectX(640, 480, 16, 0);
    const auto& race = dv::Races[0];
    const std::string folder = dv::AppPath + "Road&Track\\" + race.Folder + "\\";

    auto light = dv::dxRM->CreateLightRGB(qv::rm::LightType::Ambient, 0.5f, 0.5f, 0.5f);
    dv::frScene->AddLight(light);
    dv::frSun = dv::dxRM->CreateFrame(dv::frScene);
    dv::frSun->AddLight(dv::dxRM->CreateLightRGB(qv::rm::LightType::Directional, 0.8f, 0.8f, 0.8f));
    dv::frSun->SetOrientation(dv::frScene.get(), 0.3f, -1, 0.5f, 0, 1, 0);

    modRoutine::ChDir(folder);
    auto track = modRoutine::LoadMesh(race.MeshFile.empty() ? race.Folder + ".x" : race.MeshFile);
    auto trackFrame = dv::dxRM->CreateFrame(dv::frScene);
    trackFrame->AddVisual(track);

    // The driving view: the camera frame is the vehicle's body at the start, looking along +X.
    dv::frCamera->SetPosition(dv::frScene.get(), -20, 12, 0);
    dv::frCamera->SetOrientation(dv::frScene.get(), 1, -0.12f, 0, 0, 1, 0);
    dv::dxViewport->SetBack(static_cast<float>(dv::DistView));

    if (fog) {
      dv::SkyMode = 0;
      modRoutine::SetFog(dv::frScene, {qv::Long(0xFFFFFF), qv::Long(0xF5F5F5), 1, 500, 1, -1});
    } else {
      dv::SkyMode = 2;
      dv::frBackGround = dv::dxRM->CreateFrame(dv::frScene);
      dv::frBackGround->AddVisual(modBackGround::BuildBackground(static_cast<qv::Int>(dv::DistView - 500), dv::FarView));
      dv::frBackGround->SetPosition(dv::frCamera.get(), 0, backgroundHeight, 0);
    }

    qv::test::MakeHudSurfaces(game);
    modDirectxInit::ToggleMirror();
    modBackGround::RenderFrame(-1);
  }

  std::filesystem::path game;
};

bool Sky(uint32_t p) { return p == (qv::rm::CreateColorRGB(0.8f, 1, 1) | 0xFF000000u); }

TEST_F(RaceFrame, TrackScenerySkyAndOverlay) {
  // The driving step's placement of the scenery.
  PrepareRace(false, 600 - dv::FarView / 2.0f);
  ASSERT_TRUE(modBackGround::RenderFrame(0));
  const qv::draw::Image& img = dv::ddsBack->Composite();
  ASSERT_TRUE(qv::test::WritePng(img, std::filesystem::path(QV_ARTIFACTS_DIR) / "engine" / "race_frame.png"));
  // The horizon band fills the top of the view (its foot lies 100 units above the camera, so the
  // background colour shows only in the strip between the track's end and the band).
  int bare = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 440; ++x) bare += Sky(img.At(x, y));
  EXPECT_EQ(bare, 0);
  // The mirror image shows the rear view, not an empty corner.
  int mirrored = 0;
  for (int y = 20; y < 96; ++y)
    for (int x = 440; x < 640; ++x) mirrored += !Sky(img.At(x, y)) && img.At(x, y) != 0xFF000000u;
  EXPECT_GT(mirrored, 5000);
  // The overlay in its places: a yellow digit in the position field, the mirror at the top right.
  int yellow = 0;
  for (int y = 10; y < 46; ++y)
    for (int x = 10; x < 36; ++x) {
      uint32_t p = img.At(x, y);
      yellow += ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 90;
    }
  EXPECT_GT(yellow, 20);
  EXPECT_FALSE(dv::ddsBack->dc_held());
}

TEST_F(RaceFrame, PartOfTheFrameReadsAsTheWholeFrameThere) {
  // The mirror pass reads only its corner of the rendered frame.
  PrepareRace(true);
  ASSERT_TRUE(modBackGround::RenderFrame(0));
  const auto& frame = dv::ddsBack->frame();
  ASSERT_TRUE(frame && frame->reads_regions());
  qv::draw::Image whole;
  frame->ReadPixels(whole);
  struct Part {
    int x, y, w, h;
  };
  for (Part p : {Part{0, 0, 200, 100}, Part{437, 211, 50, 30}, Part{-10, -5, 30, 20}, Part{600, 450, 100, 100}}) {
    qv::draw::Image part;
    frame->ReadRegion(part, p.x, p.y, p.w, p.h);
    ASSERT_EQ(part.width, whole.width);
    ASSERT_EQ(part.height, whole.height);
    int wrong = 0;
    for (int y = std::max(0, p.y); y < std::min(whole.height, p.y + p.h); ++y)
      for (int x = std::max(0, p.x); x < std::min(whole.width, p.x + p.w); ++x) wrong += part.At(x, y) != whole.At(x, y);
    EXPECT_EQ(wrong, 0) << p.x << "," << p.y;
  }
}

TEST_F(RaceFrame, SpectatorViewEnclosedByGroundBandAndSky) {
  // The spectator camera's placement, half the band's height below the camera, looking a
  // little up: ground, band and sky meet all round, so the background colour shows nowhere.
  PrepareRace(false, -(dv::FarView / 2.0f));
  dv::frCamera->AddRotation(qv::rm::Combine::Before, 1, 0, 0, -0.35f);
  dv::ShowStrum = {};
  dv::TimeTrial.ShowCheck = qv::kFalse;
  ASSERT_TRUE(modBackGround::RenderFrame(0));
  const qv::draw::Image& img = dv::ddsBack->Composite();
  ASSERT_TRUE(qv::test::WritePng(img, std::filesystem::path(QV_ARTIFACTS_DIR) / "engine" / "race_frame_spectator.png"));
  int bare = 0;
  for (uint32_t p : img.pixels) bare += Sky(p);
  EXPECT_EQ(bare, 0);
}

TEST_F(RaceFrame, FogInsteadOfScenery) {
  PrepareRace(true);
  ASSERT_TRUE(modBackGround::RenderFrame(0));
  const qv::draw::Image& img = dv::ddsBack->Composite();
  ASSERT_TRUE(qv::test::WritePng(img, std::filesystem::path(QV_ARTIFACTS_DIR) / "engine" / "race_frame_fog.png"));
  // Far away (the top of the view, above the horizon): the fog's white background.
  EXPECT_EQ(img.At(320, 130) & 0xFFFFFFu, 0xFFFFFFu);
}

}  // namespace
