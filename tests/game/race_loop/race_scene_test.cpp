// The race on its real scene: the engine's objects on the null renderer, the default game folder,
// silent sound, scripted keys and the fake clock.
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/engine_race_platform.h"
#include "platform/draw/canvas.h"
#include "platform/rm/device.h"
#include "platform/rm/scene.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;

TEST(RaceScene, ARaceOnTheDefaultTrackBuildsItsSceneRunsAndReleasesIt) {
  qv::test::RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load()) << (h.platform().log.empty() ? "" : h.platform().log.back());
  ASSERT_TRUE(frScene);
  ASSERT_TRUE(FrRacer[0]);
  ASSERT_TRUE(MbRacer[0]);
  // The player's body: its rear lights recorded, its brake faces whitened, on the mesh itself.
  const auto& lights = *h.window().LightFaces;
  ASSERT_GT(lights(0, 0, 0), 0);
  ASSERT_GT(lights(0, 1, 0), 0);
  EXPECT_EQ(MbRacer[0]->GetFace(lights(1, 0, 0)).GetColor(), 0xFF800000u);
  EXPECT_EQ(MbRacer[0]->GetFace(lights(1, 1, 0)).GetColor(), 0xFFFAFAFAu);
  for (int i = 2; i <= lights(0, 0, 0); ++i) EXPECT_LT(lights(i - 1, 0, 0), lights(i, 0, 0));

  h.platform().script = {qv::test::DownAtTick(33, 10), qv::test::UpAtTick(33, 11), qv::test::DownAtTick(27, 40)};
  h.RunUntilEnd(100);
  EXPECT_EQ(h.ticks, 40);
  EXPECT_TRUE(h.Ended());
  // The player stood on the grid all race: the car's frame where its stored pose says.
  EXPECT_FALSE(frScene) << "the scene is released at the end";
  EXPECT_TRUE(h.platform().Calls("MsgBox").empty());
  EXPECT_EQ(h.platform().Calls("DrawText(280,100,END RACE)").size(), 721u);
}

// A platform that serves a second race prints that race's intro on the picture as loaded: the
// same picture as a platform whose first race it is.
TEST(RaceScene, EachRaceStartsFromTheIntroPictureAsLoaded) {
  auto intro = [](qv::test::RaceHarness& h) {
    return dynamic_cast<qv::race::EngineRacePlatform&>(*h.platform().inner).IntroPicture().image().pixels;
  };
  qv::test::RaceHarness twice({.scene = true});
  NLap = 1;
  ASSERT_TRUE(twice.Load());
  twice.platform().script = {qv::test::DownAtTick(27, 1)};
  twice.RunUntilEnd(10);
  ASSERT_TRUE(twice.Ended());
  NLap = 8;
  ASSERT_TRUE(twice.Load());
  const auto second = intro(twice);

  qv::test::RaceHarness once({.scene = true});
  NLap = 8;
  ASSERT_TRUE(once.Load());
  EXPECT_TRUE(intro(once) == second) << "the first race's texts show through the second's";
}

TEST(RaceScene, TheCameraFollowsTheViewOffsetsOnTheRealFrames) {
  qv::test::RaceHarness h({.scene = true});
  ASSERT_TRUE(h.Load());
  h.RunTicks(2);
  const qv::rm::Vec3 racer = FrRacer[0]->GetPosition(frScene.get());
  const qv::rm::Vec3 cam = frCamera->GetPosition(frScene.get());
  const auto& cockpit = Vehicles[static_cast<size_t>(NCar[0])].CockpitPos;
  // Facing +X at the start: the cockpit offset's Z runs along X and its X along -Z.
  EXPECT_NEAR(cam.x - racer.x, cockpit[2], 1e-3);
  EXPECT_NEAR(cam.y - racer.y, cockpit[1], 1e-3);
  EXPECT_NEAR(cam.z - racer.z, -cockpit[0], 1e-3);
  EXPECT_FLOAT_EQ(dxViewport->GetBack(), 35) << "between ticks the picks look only as far as 35";
}

}  // namespace

namespace {

TEST(RaceScene, AFailedSetUpStepLeavesNoRaceObjectHeld) {
  for (const char* step : {"MakeOverlaySurfaces", "InitSound3D", "LoadRacerBody", "MakeWheels", "LoadTrack",
                           "MakeBackground", "WarmUpRender", "RenderFrame(-1)", "ShowIntro(0)"}) {
    SCOPED_TRACE(step);
    qv::test::RaceHarness h({.scene = true});
    h.platform().failOn = step;
    EXPECT_FALSE(h.Load());
    EXPECT_TRUE(h.Ended());
    bool held = ddRace || ddsPrimary || ddsBack || ddsMirror || ddsStrum || ddsMap || dxRM || dxDevice || dxViewport ||
                frScene || frCamera || frSun || frBackGround || dsSound;
    for (const auto& f : FrRacer) held = held || f;
    for (const auto& b : dsBuffer) held = held || b;
    EXPECT_FALSE(held);
    EXPECT_EQ(h.platform().Calls("ShowMessage").size(), 1u);
    EXPECT_EQ(TypeEndRace, -1);
  }
}

}  // namespace
