// The race set-up on the recording platform: its order, what it leaves, and its failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/data/mod_declare_var.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using Log = std::vector<std::string>;

Log WithoutIntroTexts(const Log& log) {
  Log out;
  for (const auto& l : log)
    if (l.rfind("IntroText", 0) != 0) out.push_back(l);
  return out;
}

TEST(RaceSetUp, BuildsTheRaceInItsOrderAndStartsTheTimer) {
  qv::test::RaceHarness h;
  KeyF12 = 1;  // held at the end of the last race
  KeyP = 1;
  ASSERT_TRUE(h.Load());
  const Log expected = {
      "ShowMouseCursor(0)", "InitDirectX(640,480,16,0)", "ChangeMusic(2)", "ShowIntro(1)", "MakeOverlaySurfaces",
      "InitSound3D(67)",
      "LoadRacerSounds(0,Car\\Test\\ENGINE.wav,Car\\Skid1.Wav,Car\\Test\\COLMUR.wav,Car\\Test\\COLPITO.wav,Car\\Skid2.Wav)",
      "SetFrontClip(1)", "AddLights(0.8,0.8,0.9)", "SetRacerMaterial(1,0.7,-0.1)", "LoadRacerBody(0,Test)",
      "MakeRacerFrame(0,shadow)", "LoadCarShadow", "MakeWheels", "MakeSun", "LoadTrack(Ring)", "LoadScenery(I-Serie.X)",
      "LoadScenery(II-Serie.X)", "ShowTrack", "MakeBackground(2500,300,kept)", "WarmUpRender", "SetBackClip(35)",
      "SetCameraPose", "SetRacerPose(0)", "RenderFrame(-1)", "ShowIntro(0)", "SetMediaVolume(8,-1000)"};
  EXPECT_EQ(WithoutIntroTexts(h.platform().log), expected);
  EXPECT_TRUE(h.window().TimerGame.Enabled);
  EXPECT_EQ(h.window().TimerGame.Interval, 31);
  EXPECT_EQ(h.window().StartLights, 1);
  EXPECT_EQ(h.window().View, 1);
  EXPECT_EQ(KeyF12, 0) << "a race starts with no key held over";
  EXPECT_EQ(KeyP, 0);
  // The player stands on slot 12 at path point 3, facing along the path.
  EXPECT_EQ(NumPilot, 1);
  EXPECT_FLOAT_EQ(PosX[0], TrackPath[0][3] + GridSlot[12].X);
  EXPECT_FLOAT_EQ(PosZ[0], TrackPath[2][3] + GridSlot[12].Z);
  EXPECT_FLOAT_EQ(DirX[0], 1);
  EXPECT_FLOAT_EQ(h.platform().racers[0].Pos.X, PosX[0]);
  // The body's lights: rear faces recorded as kind 0, brake faces as kind 1 and whitened; the
  // paint marker takes the body colour.
  auto* body = h.platform().bodies.at(0).get();
  EXPECT_EQ((*h.window().LightFaces)(0, 0, 0), 2);
  EXPECT_EQ((*h.window().LightFaces)(1, 0, 0), 1);
  EXPECT_EQ((*h.window().LightFaces)(2, 0, 0), 4);
  EXPECT_EQ((*h.window().LightFaces)(0, 1, 0), 2);
  EXPECT_EQ(body->colours()[2], 0xFFFAFAFAu);
  EXPECT_EQ(body->colours()[5], 0xFFFAFAFAu);
  EXPECT_EQ(body->colours()[1], 0xFF800000u);
  EXPECT_EQ(body->colours()[0], 0xFF000000u | static_cast<uint32_t>(ColorCar[0]));
}

TEST(RaceSetUp, IntroPanelShowsTheRace) {
  qv::test::RaceHarness h({.typeRace = 1});
  Police.Active = -1;
  h.seams.RaceTypeText = [](qv::Int t) { return t == 1 ? std::string("Time Trial") : std::string(); };
  ASSERT_TRUE(h.Load());
  const auto texts = h.platform().Calls("IntroText(340");
  EXPECT_EQ(texts, (Log{"IntroText(340,168,255,Test Ring)", "IntroText(340,200,255,0.200)", "IntroText(340,232,255,1)",
                        "IntroText(340,264,255,Circuito)", "IntroText(340,296,255,Time Trial)",
                        "IntroText(340,328,255,Asfalto)", "IntroText(340,360,255,Yes)", "IntroText(340,392,255,Yes)"}));
}

TEST(RaceSetUp, FogNightAndMotorbikeChangeTheScene) {
  qv::test::RaceHarness h({.vehicle = 50});
  FogOn = -1;
  FogDepth = 2;
  DayTime = 3;
  MirrorMode = 1;
  DetailMode = 0;
  ColorCar[0] = 0x123456;
  ASSERT_TRUE(h.Load());
  const Log log = WithoutIntroTexts(h.platform().log);
  auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
  EXPECT_TRUE(has("SetFog(16777215,1100)"));
  EXPECT_TRUE(has("ToggleMirror"));
  EXPECT_TRUE(has("AddLights(0.05,0.05,0.05)"));
  EXPECT_TRUE(has("MakeRacerFrame(0,no shadow)"));
  EXPECT_TRUE(has("MakeBackground(2500,300,removed)"));
  EXPECT_FALSE(has("MakeSun")) << "a night race has no sun";
  EXPECT_FALSE(has("LoadCarShadow")) << "a motorbike has no blob shadow";
  EXPECT_TRUE(h.platform().Calls("LoadScenery").empty());
  // While the race runs every reader sees its night and its missing sky.
  EXPECT_EQ(SkyMode, 0);
  EXPECT_TRUE(NightRace);
  // A motorbike's paint is its number among the motorbikes.
  EXPECT_EQ(h.platform().bodies.at(0)->colours()[0], 0xFF123456u);
  // After the race the options are the player's again.
  h.window().Form_KeyDown(27, 0);
  h.RunTicks(5);
  ASSERT_TRUE(h.Ended());
  EXPECT_EQ(SkyMode, 2);
  EXPECT_FALSE(NightRace);
}

// A fog race and a "Notte" race, each followed by a clear day race on the same track: the day
// races have their sky, their sun and their shadows.
TEST(RaceSetUp, AFogOrNightRaceLeavesTheNextDayRaceItsSkySunAndShadows) {
  struct Case {
    const char* name;
    qv::Int fogOn, dayTime;
  } cases[] = {{"fog", -1, 1}, {"Notte", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::test::RaceHarness h;
    FogOn = c.fogOn;
    DayTime = c.dayTime;
    ASSERT_TRUE(h.Load());
    h.window().Form_KeyDown(27, 0);
    h.RunTicks(5);
    ASSERT_TRUE(h.Ended());
    FogOn = 0;
    DayTime = 1;
    h.platform().log.clear();
    ASSERT_TRUE(h.Load());
    const auto& log = h.platform().log;
    auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
    EXPECT_EQ(SkyMode, 2) << "the sky canopy is built";
    EXPECT_FALSE(NightRace);
    EXPECT_TRUE(has("MakeBackground(2500,300,kept)"));
    EXPECT_TRUE(has("MakeSun"));
    EXPECT_TRUE(has("MakeRacerFrame(0,shadow)"));
  }
}

// A set-up that fails after the night and the fog were applied puts the options back as well.
TEST(RaceSetUp, AFailedSetUpPutsTheNightAndTheSkyBack) {
  qv::test::RaceHarness h;
  FogOn = -1;
  DayTime = 3;
  h.platform().failOn = "LoadTrack";
  EXPECT_FALSE(h.Load());
  EXPECT_EQ(SkyMode, 2);
  EXPECT_FALSE(NightRace);
}

TEST(RaceSetUp, ATrackWithFewerThanThreePathPointsIsRefused) {
  for (int points : {0, 2}) {
    qv::test::RaceHarness h({.pathPoints = points});
    EXPECT_FALSE(h.Load());
    const auto messages = h.platform().Calls("ShowMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("fewer than 3 points"), std::string::npos) << messages[0];
    EXPECT_TRUE(h.Ended());
  }
}

// The first frame fails as the engine's frame does: it has shown its own box and given the
// display back, so the set-up hands back without a second box.
TEST(RaceSetUp, AFailedFirstFrameShowsOneMessageBox) {
  qv::test::RaceHarness h;
  h.platform().failOn = "RenderFrame(-1)";
  h.platform().failReported = true;
  EXPECT_FALSE(h.Load());
  EXPECT_TRUE(h.Ended());
  EXPECT_EQ(h.platform().Calls("MsgBox").size(), 1u);
  EXPECT_TRUE(h.platform().Calls("ShowMessage").empty());
  EXPECT_FALSE(h.platform().displayOpen);
  EXPECT_EQ(h.platform().log.back(), "ChangeMusic(0)");
}

// Every platform call of the set-up, in turn, fails: the player is back at the start window with
// nothing held, one message shown and the menu music playing.
TEST(RaceSetUp, AFailureAtAnyStepReleasesEverythingAndHandsBack) {
  Log steps;
  {
    qv::test::RaceHarness h;
    ASSERT_TRUE(h.Load());
    for (const auto& l : h.platform().log) {
      const std::string name = l.substr(0, l.find('('));
      if (name != "ShowMouseCursor" && std::find(steps.begin(), steps.end(), name) == steps.end()) steps.push_back(name);
    }
  }
  ASSERT_GT(steps.size(), 20u);
  for (const auto& step : steps) {
    SCOPED_TRACE(step);
    int calledBack = 0;
    qv::test::RaceHarness h;
    h.seams.InitCarSelect = [&] { ++calledBack; };
    h.seams.SetPropCar = [&] { ++calledBack; };
    h.seams.TimerView = [&](bool on) { calledBack += on ? 1 : 0; };
    h.platform().failOn = step;
    TypeEndRace = 3;
    EXPECT_FALSE(h.Load());
    EXPECT_TRUE(h.Ended());
    EXPECT_FALSE(h.window().TimerGame.Enabled);
    EXPECT_FALSE(h.platform().displayOpen);
    EXPECT_GE(h.platform().closes, 1);
    EXPECT_EQ(h.platform().Calls("ShowMessage").size(), 1u);
    EXPECT_EQ(h.platform().Calls("ShowMouseCursor(1)").size() >= 1, true);
    EXPECT_EQ(h.platform().log.back(), "ChangeMusic(0)");
    EXPECT_EQ(calledBack, 3);
    EXPECT_EQ(TypeEndRace, -1);
    EXPECT_FALSE(frScene);
    EXPECT_EQ(ScreenW, 0);
  }
}

}  // namespace
