// The spectator camera through the harness: the switch between the track's cameras, the racer
// followed and its keys, the two placements, the height, the panel, the choices off line and on a
// track without cameras, the state carried from race to race, and the camera's own pose through
// a police block on the race's real scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "game/data/mod_declare_var.h"
#include "game/race/camera_file.h"
#include "game/race/move_camera.h"
#include "game/race/track_path.h"
#include "game/vehicles/move_car.h"
#include "platform/draw/canvas.h"
#include "platform/rm/scene.h"
#include "platform/sys/numeric.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using qv::game::TrackCamera;
using qv::test::DownAtTick;
using qv::test::RaceHarness;
using qv::test::UpAtTick;

constexpr int kF1 = 112, kF2 = 113, kPgUp = 33, kPgDn = 34;

TrackCamera Cam(int point, long type, int switchDist, float offX = 0, float offY = 0, float offZ = 0, float a = 0, float b = 0) {
  TrackCamera c;
  c.PathPoint = static_cast<qv::Int>(point);
  c.CamType = type;
  c.SwitchDist = static_cast<qv::Int>(switchDist);
  c.OffX = offX;
  c.OffY = offY;
  c.OffZ = offZ;
  c.AngleA = a;
  c.AngleB = b;
  return c;
}

class SpectatorCamera : public ::testing::Test {
 protected:
  void SetUp() override { MoveCamera::ForgetTvCamera(); }
  void TearDown() override {
    h.reset();
    MoveCamera::ForgetTvCamera();
    MoveCamera::CamTable = {};
    CameraMode = 0;
  }

  // A camera-mode race on the harness's ring (point 3 at the origin, running along +X) with
  // these cameras (none: no camera file) and opponents 0 .. lastOpp, whose frames the test
  // places. The same run's camera state carries over from an earlier Start.
  void Start(const std::vector<TrackCamera>& cameras, int lastOpp) {
    h.reset();
    h = std::make_unique<RaceHarness>();
    CameraMode = -1;
    LastOpp = static_cast<qv::Int>(lastOpp);
    if (!cameras.empty())
      qv::game::WriteCameraFile(h->folder() / "Road&Track" / "Ring" / qv::game::CameraFileName("Ring.pth"), cameras);
    for (auto& f : racers) f = qv::rm::Frame::Create(nullptr);
    MoveCamera::UseRace(&h->platform(), [this](qv::Int r) { return racers.at(static_cast<size_t>(r)); });
    ASSERT_TRUE(h->Load());
  }
  void Place(int r, float x, float y, float z, float fx = 1, float fz = 0) {
    racers[static_cast<size_t>(r)]->SetPosition(nullptr, x, y, z);
    racers[static_cast<size_t>(r)]->SetOrientation(nullptr, fx, 0, fz, 0, 1, 0);
  }
  // Runs one tick; returns the panel it printed, its texts joined by "|".
  std::string Tick() {
    const size_t from = h->platform().log.size();
    h->RunTicks(1);
    std::string panel;
    for (size_t i = from; i < h->platform().log.size(); ++i) {
      const auto& e = h->platform().log[i];
      if (e.rfind("PrintCameraPanel(", 0) == 0) panel = e.substr(17, e.size() - 18);
    }
    return panel;
  }
  static std::string Panel(int camera, const std::string& distance, int racer) {
    return "Current Camera: " + std::to_string(camera) + "|Distance View mt.: " + distance +
           "|Camera follow Pilot n.: " + std::to_string(racer) + "|Laps 12/52";
  }
  const qv::race::Pose& Pose() { return h->platform().camera; }

  std::unique_ptr<RaceHarness> h;
  std::array<std::shared_ptr<qv::rm::Frame>, 11> racers;
};

TEST_F(SpectatorCamera, TheViewSwitchesTheTickAfterTheRacerPassesTheSwitchDistanceAndBack) {
  qv::SetDecimalSeparator('.');
  qv::SetThousandsSeparator(',');
  // Camera 1 at the start, camera 2 400 further along; the racer runs away along +X.
  Start({Cam(3, 0, 300), Cam(3, 0, 250, 400)}, 0);
  h->beforeTick = [&](long t) { Place(1, 10.0f * static_cast<float>(t), 5, 0); };
  std::vector<int> camera;
  for (int t = 1; t <= 67; ++t) {
    const std::string panel = Tick();
    camera.push_back(panel.rfind("Current Camera: 2", 0) == 0 ? 2 : 1);
    if (t == 30) {
      EXPECT_EQ(panel, Panel(1, "300.00", 1));
    }
    if (t == 31) {
      EXPECT_EQ(panel, Panel(1, "310.00", 1));  // past 300: camera 2 from the next tick
    }
    if (t == 32) {
      EXPECT_EQ(panel, Panel(2, "80.00", 1));
    }
  }
  // Camera 1 to tick 31, camera 2 from tick 32 while the racer is within 250 of it (650 at tick
  // 65 is not beyond), camera 1 again from tick 67.
  for (int t = 1; t <= 67; ++t) EXPECT_EQ(camera[static_cast<size_t>(t - 1)], (t >= 32 && t <= 66) ? 2 : 1) << "tick " << t;
  // A type 0 camera stands at its point and turns level to the racer: camera 1 at tick 67
  // looks along +X at the racer 670 ahead.
  EXPECT_NEAR(Pose().Pos.X, 0, 1e-4);
  EXPECT_NEAR(Pose().Pos.Y, 5, 1e-4);
  EXPECT_NEAR(Pose().Front.X, 1, 1e-5);
  EXPECT_NEAR(Pose().Front.Y, 0, 1e-5);
  // The pose is also the listener's (element 0) and the background rides under the camera.
  EXPECT_EQ(PosX[0], Pose().Pos.X);
  EXPECT_EQ(DirX[0], Pose().Front.X);
  EXPECT_FALSE(h->platform().Calls("PlaceBackground(-" + std::to_string(FarView / 2) + ")").empty());
  // The frame: the scene on the sky colour, then the panel at the top left.
  const auto order = h->platform().Calls("");
  const auto at = std::find(order.rbegin(), order.rend(), "RenderScene");
  ASSERT_NE(at, order.rend());
  EXPECT_EQ(*(at + 1), "ClearBackBuffer");
  EXPECT_EQ(*(at - 1), "DrawPicture(picCamera,0,0,0)");
}

TEST_F(SpectatorCamera, F1AndF2StepThroughTheRacersAndStayHeldAtTheEnds) {
  Start({Cam(3, 0, 30000)}, 2);  // racers 1 .. 3
  for (int r = 1; r <= 3; ++r) Place(r, 100.0f * static_cast<float>(r), 5, 50);
  struct Step {
    int key;
    int followed;
    int flagAfter;  // the key's flag after the tick
  };
  const Step steps[] = {{kF1, 1, 1}, {kF2, 2, 0}, {kF2, 3, 0}, {kF2, 3, 1}, {kF1, 2, 0}, {kF1, 1, 0}, {kF1, 1, 1}};
  int t = 0;
  for (const Step& s : steps) {
    ++t;
    // A held key's flag, as the window's key-down sets it.
    (s.key == kF1 ? KeyF1 : KeyF2) = 1;
    const std::string panel = Tick();
    EXPECT_EQ(MoveCamera::State().Followed, s.followed) << "step " << t;
    EXPECT_NE(panel.find("Camera follow Pilot n.: " + std::to_string(s.followed)), std::string::npos) << panel;
    EXPECT_EQ(s.key == kF1 ? KeyF1 : KeyF2, s.flagAfter) << "step " << t;
    KeyF1 = KeyF2 = 0;
  }
  // The camera turns to the racer followed; F2 never reaches the mirror in camera mode.
  const float dx = 100 - Pose().Pos.X, dz = 50 - Pose().Pos.Z;
  EXPECT_NEAR(Pose().Front.X, dx / std::hypot(dx, dz), 1e-5);
  EXPECT_TRUE(h->platform().Calls("ToggleMirror").empty());
}

TEST_F(SpectatorCamera, FixedCamerasLookAlongTheirAnglesAndAZeroAngleKeepsTheCameraBefore) {
  // Cameras switching every tick (the racer is always farther than 10): a level fixed camera,
  // one with both angles, one with angle A 0, and one of an unknown type.
  const float a = 0.5f, b = 0.3f;
  Start({Cam(3, 1, 10, 0, 7, 0, a, 0), Cam(3, 1, 10, 0, 8, 0, a, b), Cam(3, 1, 10, 0, 9, 0, 0, 1), Cam(3, 5, 10, 0, 10, 0)}, 0);
  Place(1, 1000, 5, 1000);
  Tick();
  EXPECT_NEAR(Pose().Front.X, std::cos(a), 1e-5);
  EXPECT_NEAR(Pose().Front.Z, std::sin(a), 1e-5);
  EXPECT_NEAR(Pose().Pos.Y, 5 + 7, 1e-4);
  Tick();
  const float l = std::sqrt(std::cos(b) * std::cos(b) + std::sin(b) * std::sin(b) + std::sin(a) * std::sin(a));
  EXPECT_NEAR(Pose().Front.X, std::cos(b) / l, 1e-5);
  EXPECT_NEAR(Pose().Front.Y, std::sin(b) / l, 1e-5);
  EXPECT_NEAR(Pose().Front.Z, std::sin(a) / l, 1e-5);
  const qv::race::Pose raised = Pose();
  Tick();
  // Angle A 0: moved to its place, still looking the way camera 2 looked.
  EXPECT_NEAR(Pose().Pos.Y, 5 + 9, 1e-4);
  EXPECT_NEAR(Pose().Front.X, raised.Front.X, 1e-6);
  EXPECT_NEAR(Pose().Front.Y, raised.Front.Y, 1e-6);
  EXPECT_NEAR(Pose().Front.Z, raised.Front.Z, 1e-6);
  Tick();
  // Another type leaves the camera where it was.
  EXPECT_NEAR(Pose().Pos.Y, 5 + 9, 1e-4);
  EXPECT_EQ(MoveCamera::State().Current, 1);
}

TEST_F(SpectatorCamera, PageUpHeldForTenTicksRaisesEveryCameraUntilPageDownLowersIt) {
  Start({Cam(3, 0, 100, 0, 30, 0), Cam(40, 0, 100, 0, 50, 0)}, 0);
  Place(1, 50, 5, 0);
  h->platform().script = {DownAtTick(kPgUp, 2), UpAtTick(kPgUp, 12), DownAtTick(kPgDn, 20), UpAtTick(kPgDn, 30)};
  for (int t = 1; t <= 12; ++t) Tick();
  EXPECT_EQ(MoveCamera::State().Height, 10);
  EXPECT_NEAR(Pose().Pos.Y, 5 + 30 + 10, 1e-4);
  // The racer far away: camera 2 takes over, raised as well.
  Place(1, 5000, 5, 0);
  Tick();
  Tick();
  EXPECT_EQ(MoveCamera::State().Current, 1);  // camera 2 shown in the second tick, and passed
  EXPECT_NEAR(Pose().Pos.Y, TrackPath[1][40] + 50 + 10, 1e-3);
  for (int t = 15; t <= 30; ++t) Tick();
  EXPECT_EQ(MoveCamera::State().Height, 0);
}

TEST_F(SpectatorCamera, ThePanelGroupsTheDistanceWithTheLocaleSeparators) {
  struct Case {
    char decimal, thousands;
    float distance;
    const char* text;
  };
  for (const Case& c : {Case{'.', ',', 1234.5f, "1,234.50"}, Case{'.', ',', 0, "0.00"}, Case{',', '.', 1234.5f, "1.234,50"},
                        Case{'.', ',', 1234567.25f, "1,234,567.25"}, Case{'.', ',', 0.004f, "0.00"}}) {
    qv::SetDecimalSeparator(c.decimal);
    qv::SetThousandsSeparator(c.thousands);
    const auto texts = MoveCamera::CameraPanelTexts(3, c.distance, 2);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].Text, std::string("Distance View mt.: ") + c.text);
    EXPECT_EQ(texts[0].Text, "Current Camera: 3");
    EXPECT_EQ(texts[2].Text, "Camera follow Pilot n.: 2");
    EXPECT_EQ(texts[3].Text, "Laps 12/52");
    EXPECT_EQ(std::make_pair(texts[3].X, texts[3].Y), std::make_pair(qv::Int(200), qv::Int(0)));
    EXPECT_EQ(std::make_pair(texts[1].X, texts[1].Y), std::make_pair(qv::Int(10), qv::Int(15)));
  }
  qv::SetDecimalSeparator('.');
  qv::SetThousandsSeparator(',');
}

TEST_F(SpectatorCamera, OffLineWithNoRacerTheCamerasTakeTurnsLookingAlongThePath) {
  qv::SetDecimalSeparator('.');
  Start({Cam(3, 0, 100, 0, 20, 0), Cam(50, 1, 100, 0, 20, 0, 1.0f, 0)}, -1);
  std::vector<std::string> panels;
  for (int t = 1; t <= 321; ++t) {
    panels.push_back(Tick());
    if (t == 1) {
      // A type 0 camera with no racer looks along the path at its point: +X at point 3.
      EXPECT_NEAR(Pose().Front.X, 1, 1e-5);
      EXPECT_NEAR(Pose().Front.Y, 0, 1e-5);
    }
  }
  EXPECT_EQ(panels[0], Panel(1, "0.00", 0));
  EXPECT_EQ(panels[159], Panel(1, "0.00", 0));
  EXPECT_EQ(panels[160], Panel(2, "0.00", 0));
  EXPECT_EQ(panels[319], Panel(2, "0.00", 0));
  EXPECT_EQ(panels[320], Panel(1, "0.00", 0));
  // Racer 0 is never followed, and F1 and F2 have no racer to step to.
  EXPECT_EQ(MoveCamera::FollowableRacers(), 0);
}

TEST_F(SpectatorCamera, OffLineTheComputerDrivenRacersAreFollowedUpToTen) {
  for (int lastOpp : {0, 3, 9, 12}) {
    LastOpp = static_cast<qv::Int>(lastOpp);
    NetSlots = 0;
    EXPECT_EQ(MoveCamera::FollowableRacers(), std::min(lastOpp + 1, 10));
  }
  NetSlots = 2;
  EXPECT_EQ(MoveCamera::FollowableRacers(), 2);
  NetSlots = 0;
}

TEST_F(SpectatorCamera, WithoutCamerasTheCameraRidesBehindAndAboveTheRacer) {
  Start({}, 0);
  ASSERT_EQ(MoveCamera::CamTable[0].CamCount, 0);
  Place(1, 100, 5, 0);
  Tick();
  // First the offset in the camera's own axes as they were (looking along +Z), then the racer's
  // way; from the second tick on 60 behind and 20 above along the racer's heading.
  EXPECT_NEAR(Pose().Pos.Z, -60, 1e-4);
  const std::string panel = Tick();
  EXPECT_NEAR(Pose().Pos.X, 40, 1e-4);
  EXPECT_NEAR(Pose().Pos.Y, 25, 1e-4);
  EXPECT_NEAR(Pose().Pos.Z, 0, 1e-4);
  EXPECT_NEAR(Pose().Front.X, 1, 1e-5);
  EXPECT_EQ(panel.substr(0, 42), "Current Camera: 0|Distance View mt.: 60.00");
  // Heading along +Z now: the camera comes round behind.
  Place(1, 100, 5, 0, 0, 1);
  Tick();
  Tick();
  EXPECT_NEAR(Pose().Pos.X, 100, 1e-3);
  EXPECT_NEAR(Pose().Pos.Z, -60, 1e-3);
  EXPECT_NEAR(Pose().Front.Z, 1, 1e-5);
}

TEST_F(SpectatorCamera, WithoutCamerasOrRacersTheCameraStandsAboveTheStart) {
  Start({}, -1);
  EXPECT_EQ(Tick(), Panel(0, "0.00", 0));
  EXPECT_NEAR(Pose().Pos.X, TrackPath[0][3], 1e-4);
  EXPECT_NEAR(Pose().Pos.Y, TrackPath[1][3] + 20, 1e-4);
  EXPECT_NEAR(Pose().Front.X, 1, 1e-5);
}

TEST_F(SpectatorCamera, TheStateCarriesIntoTheNextRaceAndIsBoundedByItsCamerasAndRacers) {
  // The racer is beyond cameras 1 and 2 at once: camera 3 from the third tick on.
  const std::vector<TrackCamera> three = {Cam(3, 0, 0), Cam(3, 0, 0), Cam(3, 0, 30000)};
  Start(three, 2);
  Place(1, 50, 5, 0);
  Place(2, 50, 5, 0);
  KeyF2 = 1;
  h->platform().script = {DownAtTick(kPgUp, 2), UpAtTick(kPgUp, 7)};
  for (int t = 1; t <= 8; ++t) Tick();
  EXPECT_EQ(MoveCamera::State().Current, 3);
  EXPECT_EQ(MoveCamera::State().Followed, 2);
  EXPECT_EQ(MoveCamera::State().Height, 5);
  h->platform().script = {DownAtTick(27, 9)};
  h->RunTicks(10);
  ASSERT_TRUE(h->Ended());

  // The next race on a track with the same cameras: camera 3, racer 2 and the height go on.
  Start(three, 2);
  Place(2, 50, 5, 0);
  EXPECT_EQ(Tick().substr(0, 17), "Current Camera: 3");
  EXPECT_EQ(MoveCamera::State().Followed, 2);
  EXPECT_NEAR(Pose().Pos.Y, 5 + 5, 1e-4);
  h->platform().script = {DownAtTick(27, 2)};
  h->RunTicks(10);
  ASSERT_TRUE(h->Ended());

  // A race with one camera and one racer: camera 1 and racer 1, the height kept.
  Start({Cam(3, 0, 30000)}, 0);
  Place(1, 10, 5, 0);
  EXPECT_EQ(Tick().substr(0, 17), "Current Camera: 1");
  EXPECT_EQ(MoveCamera::State().Followed, 1);
  EXPECT_EQ(MoveCamera::State().Height, 5);
}

TEST_F(SpectatorCamera, ACameraAboveTheTracksCountIsTakenAsCameraOne) {
  Start({Cam(3, 0, 1), Cam(3, 0, 1), Cam(3, 0, 1)}, 0);
  Place(1, 500, 5, 0);
  Tick();
  Tick();
  EXPECT_EQ(MoveCamera::State().Current, 3);  // the next tick would show camera 3
  h->platform().script = {DownAtTick(27, 3)};
  h->RunTicks(10);
  ASSERT_TRUE(h->Ended());
  Start({Cam(3, 0, 30000), Cam(3, 0, 30000)}, 0);
  Place(1, 500, 5, 0);
  EXPECT_EQ(Tick().substr(0, 17), "Current Camera: 1");
}

TEST(CameraDemo, TheDemoRacerWrapsAtTheEndOfThePath) {
  MoveCamera::ForgetTvCamera();
  const auto saved = TrackPath;
  const auto savedPilots = Pilots;
  TrackPath[0][0] = 200;
  for (int i = 1; i <= 200; ++i) {
    TrackPath[0][static_cast<size_t>(i)] = static_cast<float>(i);
    TrackPath[3][static_cast<size_t>(i)] = 1;
  }
  Pilots = {};
  // Before the first camera step the demo positions are 0: racer 4 starts at point 2.
  MoveCamera::AdvanceDemoVehicle(4);
  EXPECT_EQ(MoveCamera::State().DemoPos[4], 2);
  EXPECT_EQ(Pilots[4].PosX, 2);
  EXPECT_EQ(Pilots[4].Covered, 2);
  // On to point 198 two at a time; the next step passes 199 and wraps to point 1.
  qv::Long covered = 2;
  for (int k = 2; k <= 99; ++k) {
    MoveCamera::AdvanceDemoVehicle(4);
    covered += 2 * k;
  }
  EXPECT_EQ(Pilots[4].PosX, 198);
  MoveCamera::AdvanceDemoVehicle(4);
  EXPECT_EQ(MoveCamera::State().DemoPos[4], 1);
  EXPECT_EQ(Pilots[4].PosX, 1);
  EXPECT_EQ(Pilots[4].DirX, 1);
  EXPECT_EQ(Pilots[4].Covered, covered + 1);
  // No demo racer beyond 4.
  MoveCamera::AdvanceDemoVehicle(5);
  EXPECT_EQ(Pilots[5].Covered, 0);
  TrackPath = saved;
  Pilots = savedPilots;
  MoveCamera::ForgetTvCamera();
}

TEST(CameraDemo, TheTrackMapPlotsEveryFourthPointShiftedByTheRacesPlacement) {
  const auto saved = TrackPath;
  const auto savedRaces = Races;
  const auto savedRace = CurRace;
  qv::game::RaceTrack t;
  t.HudLeft = 20;
  t.HudTop = 30;
  Races = {qv::game::RaceTrack{}, t};
  CurRace = 1;
  TrackPath[0][0] = 12;
  for (int i = 1; i <= 12; ++i) {
    TrackPath[0][static_cast<size_t>(i)] = static_cast<float>(i * 3);
    TrackPath[2][static_cast<size_t>(i)] = static_cast<float>(i);
  }
  qv::draw::Canvas dc(100, 100);
  dc.FillRect(0, 0, 100, 100, 0);
  MoveCamera::DrawTrackMap(dc);
  int lit = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) lit += dc.GetPixel(x, y) != 0 ? 1 : 0;
  EXPECT_EQ(lit, 3);  // points 2, 6 and 10
  for (int i : {2, 6, 10}) EXPECT_EQ(dc.GetPixel(i * 3 + 20, i + 30), qv::draw::RGB(230, 230, 230)) << i;
  TrackPath = saved;
  Races = savedRaces;
  CurRace = savedRace;
}

// A camera-mode race on the real scene with opponents and police: what else moves the camera
// frame (the player's reset after a police block, during the computer-driven vehicles' step)
// does not reach the camera step's pose in any tick.
TEST(CameraScene, TheCameraKeepsItsOwnPoseThroughAPoliceBlock) {
  auto run = [](bool block) {
    MoveCamera::ForgetTvCamera();
    RaceHarness h({.scene = true, .race = 0});
    CameraMode = -1;
    LastOpp = 5;
    Police.Active = -1;
    Police.Qta = 1;
    Police.MaxBlocks = 99;
    auto moveTraffic = h.seams.MoveTraffic;
    h.seams.MoveTraffic = [&h, moveTraffic, block](qv::Int set) {
      moveTraffic(set);
      if (block && set == 0 && h.ticks % 40 == 20) {
        MoveCar::ResetPlayerOnTrack();
        frCamera->AddRotation(qv::rm::Combine::Before, 1, 1, 0, 0.7f);
        Police.Blocks = static_cast<qv::Int>(Police.Blocks + 1);
      }
    };
    std::vector<qv::race::Pose> poses;
    auto step = h.seams.MoveTvCamera;
    h.seams.MoveTvCamera = [&poses, step] {
      step();
      qv::rm::Vec3 dir, up;
      frCamera->GetOrientation(frScene.get(), &dir, &up);
      const auto pos = frCamera->GetPosition(frScene.get());
      poses.push_back({{pos.x, pos.y, pos.z}, {dir.x, dir.y, dir.z}, {up.x, up.y, up.z}});
    };
    EXPECT_TRUE(h.Load());
    h.RunTicks(200);
    EXPECT_FALSE(h.Ended());
    if (block) {
      EXPECT_EQ(Police.Blocks, 5);
    }
    CameraMode = 0;
    Police = {};
    return poses;
  };
  const auto plain = run(false);
  const auto blocked = run(true);
  ASSERT_EQ(plain.size(), 200u);
  ASSERT_EQ(blocked.size(), plain.size());
  for (size_t t = 0; t < plain.size(); ++t) {
    const auto &a = plain[t].Pos, &b = blocked[t].Pos;
    const auto &fa = plain[t].Front, &fb = blocked[t].Front;
    ASSERT_TRUE(a.X == b.X && a.Y == b.Y && a.Z == b.Z && fa.X == fb.X && fa.Y == fb.Y && fa.Z == fb.Z) << "tick " << t + 1;
  }
  MoveCamera::ForgetTvCamera();
}

}  // namespace
