// The rules of the race set-up over the shared state: dirt re-tuning, the race map, sounds, fog.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "game/data/mod_declare_var.h"
#include "game/race/mesh_resources.h"
#include "game/race/race_setup_rules.h"
#include "platform/sys/error.h"
#include "support/race_harness.h"

namespace {

using namespace modDeclareVar;
using qv::Single;

// GoogleTest builds a new fixture, and so a new harness, for each test. The tables and flags the
// tests change are shared globals, so tests put back flags such as RoadEarth, TypeRace and
// ExtractRes at their end.
class SetupRules : public ::testing::Test {
 protected:
  qv::test::RaceHarness h;  // a game folder with its tables loaded
};

// The expected numbers fit f = (top speed - 99) / 20, k1 = f / 3 and k2 = f / 1.5. For a top speed
// of 300 that is 201 / 20 = 10.05, then 3.35 and 6.7.
TEST_F(SetupRules, DirtRetuningFollowsTheTopSpeedFactor) {
  // Record 0: 8000 / 80 x 30 / 10 = 300, f = 10.05, k1 = 3.35, k2 = 6.7.
  Vehicles[0].SlideMax = 30;
  // Record 1: gear 7 wins; 8000 / 160 x 3 = 150, f = 2.55. Record 2 has no top ratio and
  // keeps record 1's.
  Vehicles[1].GearRatio = {0, 0, 0, 0, 0, 80, 0, 160};
  Vehicles[2].GearRatio = {};
  // Record 3: top 12, f below 0. Record 4: top 99, f = 0. Both would turn or lose the grip.
  Vehicles[3].GearRatio = {0, 0, 0, 0, 0, 0, 2000, 0};
  // 3300 / 100 x 30 / 10 = 99, the exact speed at which f is 0 and a division by k1 or k2 has no
  // result.
  Vehicles[4].Giri = 3300;
  Vehicles[4].GearRatio = {0, 0, 0, 0, 0, 100, 0, 0};
  // This one copy serves for records 3 and 4 below. The two differ in Giri and GearRatio, which
  // are not compared.
  const auto untouched = Vehicles[3];
  RoadEarth = 2;
  qv::race::DirtRetune();
  EXPECT_EQ(Vehicles[0].SlideMax, 30) << "only RoadEarth 1 is a dirt race";
  RoadEarth = 1;
  qv::race::DirtRetune();
  // 30 x 6.7 would be 201, so the expected 160 shows an upper bound. A record that starts from 20
  // gets 20 x 6.7 = 134 and stays below it.
  EXPECT_FLOAT_EQ(Vehicles[0].SlideMax, 160);
  // 10 / 3.35 = 2.985, rounded to the whole number 3.
  EXPECT_EQ(Vehicles[0].SlideMinStep, 3);
  EXPECT_FLOAT_EQ(Vehicles[0].GripLimit, 4 / 6.7f);
  EXPECT_FLOAT_EQ(Vehicles[0].SlideDecay, 2 / 3.35f);
  EXPECT_FLOAT_EQ(Vehicles[0].Brake, 3 / 3.35f);
  // Both records expect the same result because record 2 is tuned with the top speed carried over
  // from record 1: f = 2.55, so k1 = 0.85 and k2 = 1.7.
  for (int v : {1, 2}) {
    EXPECT_FLOAT_EQ(Vehicles[static_cast<size_t>(v)].SlideMax, 20 * 1.7f) << v;
    EXPECT_EQ(Vehicles[static_cast<size_t>(v)].SlideMinStep, 12) << v;  // CInt(10 / 0.85)
  }
  for (int v : {3, 4}) {
    EXPECT_EQ(Vehicles[static_cast<size_t>(v)].SlideMax, untouched.SlideMax) << v;
    EXPECT_EQ(Vehicles[static_cast<size_t>(v)].SlideMinStep, untouched.SlideMinStep) << v;
    EXPECT_EQ(Vehicles[static_cast<size_t>(v)].Brake, untouched.Brake) << v;
  }
  EXPECT_FLOAT_EQ(Vehicles[99].SlideMax, 134) << "every record, not only the raced ones";
  RoadEarth = 0;
}

// Top speed 100 gives f = 0.05: 1000 / (f / 3) does not fit an Int. That record keeps all its
// values and is named once; the others are re-tuned and the race can start.
TEST_F(SetupRules, ARecordWhoseSlideStepWouldOverflowIsLeftWhollyUnchanged) {
  // 1000 / 10 x 10 / 10 = 100. With f = 0.05, k1 is about 0.0167 and the step would be 1000 /
  // 0.0167 = 60000, above the Int limit of 32767.
  Vehicles[5].Giri = 1000;
  Vehicles[5].Cilinder = 10;
  Vehicles[5].GearRatio = {0, 0, 0, 0, 0, 10, 0, 0};
  Vehicles[5].SlideMinStep = 1000;
  // Eight letters and 24 spaces make a 32-character name. The log is expected to show it without
  // the padding, as "(Slow Car)".
  Vehicles[5].NameCar = "Slow Car" + std::string(24, ' ');
  const auto untouched = Vehicles[5];
  RoadEarth = 1;
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(qv::race::DirtRetune());
  const std::string log = testing::internal::GetCapturedStderr();
  RoadEarth = 0;
  const auto& r = Vehicles[5];
  // All five tuned fields are compared, so a record changed in part before the overflow was
  // noticed would fail here.
  EXPECT_EQ(r.SlideMax, untouched.SlideMax);
  EXPECT_EQ(r.SlideMinStep, untouched.SlideMinStep);
  EXPECT_EQ(r.GripLimit, untouched.GripLimit);
  EXPECT_EQ(r.SlideDecay, untouched.SlideDecay);
  EXPECT_EQ(r.Brake, untouched.Brake);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("vehicle 5 (Slow Car)"), std::string::npos) << log;
  // The neighbours on both sides get 20 x 6.7 = 134, which shows that the loop goes on after the
  // skipped record.
  EXPECT_FLOAT_EQ(Vehicles[4].SlideMax, 134);
  EXPECT_FLOAT_EQ(Vehicles[6].SlideMax, 134);
}

// Later records without a ratio take over the speed of the record before. Record 0 has none before
// it, so its 20 must stay.
TEST_F(SetupRules, TheFirstRecordWithNoTopRatioIsLeftAlone) {
  Vehicles[0].GearRatio = {};
  RoadEarth = 1;
  qv::race::DirtRetune();
  EXPECT_EQ(Vehicles[0].SlideMax, 20);
  EXPECT_FLOAT_EQ(Vehicles[1].SlideMax, 134);
  RoadEarth = 0;
}

// A straight path along +X at z = 0, point i at x = 20 i.
void StraightPath(int n) {
  // Element 0 of the first row holds the number of points and the coordinates start at element 1.
  // Clearing the whole array first leaves the other rows at 0 and removes a longer path from an
  // earlier call.
  TrackPath = {};
  TrackPath[0][0] = static_cast<Single>(n);
  for (int i = 1; i <= n; ++i) TrackPath[0][static_cast<size_t>(i)] = static_cast<Single>(i);
}

struct Dot {
  int x, y;
  qv::Long c;
};

// Collects the pixels in drawing order. PointColours relies on this order when one pixel is drawn
// more than once.
std::vector<Dot> Map() {
  std::vector<Dot> dots;
  qv::race::DrawRaceMap([&](qv::Int x, qv::Int y, qv::Long c) { dots.push_back({x, y, c}); });
  return dots;
}

// The colour of map point n (its centre pixel x = Z / HudDiv + HudLeft, y = X / HudDiv + Y0).
std::map<int, qv::Long> PointColours(const std::vector<Dot>& dots, int n) {
  std::map<int, qv::Long> out;
  // A later dot on the same pixel replaces the earlier one, so the result is the colour left
  // visible. With n = 130 the points looked at are 2, 6, 10 and so on up to 130. A point that was
  // not drawn has no entry.
  for (const auto& d : dots)
    for (int i = 2; i <= n; i += 4)
      if (d.x == 100 && d.y == 135 + i) out[i] = d.c;
  return out;
}

TEST_F(SetupRules, RaceMapColoursTheStartTheFinishAndTheCheckpointWindows) {
  Races[0].HudDiv = 1;
  Races[0].HudLeft = 100;
  Races[0].HudTop = 135;  // Y0 = 135
  StraightPath(130);      // fits the map: y up to 265
  TypeRace = 0;
  auto colours = PointColours(Map(), 130);
  EXPECT_EQ(colours.count(2), 1u);
  EXPECT_EQ(colours[2], 0) << "no rule covers point 2: the colour key";
  // The low byte is red, as in 0xFF0A0A, where the high byte gives blue. The 15790320 used below
  // is 0xF0F0F0, a light grey.
  EXPECT_EQ(colours[6], 255);
  EXPECT_EQ(colours[50], 255);
  EXPECT_EQ(colours[54], 15790320);
  EXPECT_EQ(colours[90], 15790320) << "N - 40 itself: no rule, the colour before";
  EXPECT_EQ(colours[94], 0xFF0A0A) << "within 40 of the end: blue";

  // A time trial: window W = CInt(130 / 100) = 1 around each checkpoint; the only points on the
  // step-4 grid inside (Pos - 1, Pos + 1) are the checkpoints themselves.
  TypeRace = 1;
  // The window bounds are exclusive: checkpoint 58 covers the points between 57 and 59, which is
  // 58 alone. Point 62 lies outside both windows and must turn grey again.
  TimeTrial.NCheck = 2;
  TimeTrial.Checks[0].Pos = 58;
  TimeTrial.Checks[1].Pos = 66;
  TimeTrial.Checks[2].Pos = 74;  // beyond NCheck: never purple
  colours = PointColours(Map(), 130);
  EXPECT_EQ(colours[54], 15790320);
  EXPECT_EQ(colours[58], 0xC000C0);
  EXPECT_EQ(colours[62], 15790320);
  EXPECT_EQ(colours[66], 0xC000C0);
  EXPECT_EQ(colours[74], 15790320) << "no purple once all checkpoints are passed";
  // Drawing the map must leave the checkpoint counter at the first checkpoint.
  EXPECT_EQ(TimeTrial.CurCheck, 0);
  TypeRace = 0;
}

TEST_F(SetupRules, RaceMapKeepsToItsSurfaceAndNeedsADivisor) {
  Races[0].HudDiv = 1;
  Races[0].HudLeft = 0;
  Races[0].HudTop = 135;
  StraightPath(400);  // runs off the bottom of the map, and x - 1 is off its left edge
  auto dots = Map();
  // Without this check an empty map would pass the loop below without testing anything.
  ASSERT_FALSE(dots.empty());
  for (const auto& d : dots) {
    EXPECT_GE(d.x, 0);
    EXPECT_LT(d.x, 200);
    EXPECT_GE(d.y, 0);
    EXPECT_LT(d.y, 270);
  }
  // A divisor of 0 must give no dots instead of a division by zero. A path of one point gives none
  // either, as the step-4 grid starts at point 2.
  Races[0].HudDiv = 0;
  EXPECT_TRUE(Map().empty());
  Races[0].HudDiv = 1;
  StraightPath(1);
  EXPECT_TRUE(Map().empty());
}

// The engine and crash sounds come from the vehicle's own folder, but the skid sounds come from
// the Car or Moto folder above it. RoadEarth 2 selects the SkidTer pair.
TEST_F(SetupRules, SoundFilesComeFromEachRacersVehicleFolder) {
  NCar[0] = 0;
  NCar[1] = 50;
  RoadEarth = 0;
  CameraMode = 0;
  auto player = qv::race::RacerSoundPlan(0);
  EXPECT_EQ(player.Base, 0);
  EXPECT_EQ(player.Files, (std::vector<std::string>{"Car\\Test\\ENGINE.wav", "Car\\Skid1.Wav", "Car\\Test\\COLMUR.wav",
                                                    "Car\\Test\\COLPITO.wav", "Car\\Skid2.Wav"}));
  EXPECT_EQ(player.Volume, -300);
  RoadEarth = 2;
  CameraMode = -1;
  auto net = qv::race::RacerSoundPlan(1);
  // Racers take seven sound elements apart: racer 0 starts at 0, racer 1 at 7 and racer 2 at 14.
  EXPECT_EQ(net.Base, 7);
  EXPECT_EQ(net.Files[0], "Moto\\Moto\\ENGINE.wav");
  EXPECT_EQ(net.Files[1], "Moto\\SkidTer1.Wav");
  EXPECT_EQ(net.Files[4], "Moto\\SkidTer2.Wav");
  EXPECT_EQ(net.MinDistance, 300);
  EXPECT_EQ(net.MaxDistance, 1600);
  // Racer 0 again, now with CameraMode -1 and RoadEarth 2: the volume drops from -300 to -5000.
  EXPECT_EQ(qv::race::RacerSoundPlan(0).Volume, -5000);
  CameraMode = 0;
  RoadEarth = 0;
}

TEST_F(SetupRules, FogAndLightsFollowTheTimeOfDay) {
  EXPECT_EQ(qv::race::FogPlanFor(1, 0).Colour, 0xF5F5F5);
  EXPECT_EQ(qv::race::FogPlanFor(2, 1).Colour, 0xFFFFFF);
  EXPECT_EQ(qv::race::FogPlanFor(2, 0).End, 500);
  EXPECT_EQ(qv::race::FogPlanFor(2, 1).End, 700);
  EXPECT_EQ(qv::race::FogPlanFor(2, 2).End, 1100);
  EXPECT_FLOAT_EQ(qv::race::AmbientFor(0).Z, 0.5f);
  EXPECT_FLOAT_EQ(qv::race::AmbientFor(2).Y, 0.25f);
  EXPECT_FLOAT_EQ(qv::race::AmbientFor(3).X, 0.05f);
}

// Being a valid index is not enough: 2 and 51 lie inside the table, which reaches at least 99, yet
// they give vehicle 0 just as -3 does.
TEST_F(SetupRules, ANetworkRacersVehicleIsCheckedBeforeUse) {
  struct Case {
    int vehicle;
    int expected;
  } cases[] = {{1, 1}, {50, 50}, {2, 0}, {-3, 0}, {51, 0}, {200, 0}, {30000, 0}};
  for (const auto& c : cases) {
    Pilots[1].Vehicle = static_cast<qv::Int>(c.vehicle);
    EXPECT_EQ(qv::race::NetRacerVehicle(1), c.expected) << c.vehicle;
  }
  Pilots[1].Vehicle = 0;
}

TEST(MoneyText, GroupsThousands) {
  // The separator is set first because the expected texts depend on it. The thousands mark here is
  // a comma.
  qv::SetDecimalSeparator('.');
  EXPECT_EQ(qv::race::FormatMoney(300), "300.00");
  EXPECT_EQ(qv::race::FormatMoney(0), "0.00");
  EXPECT_EQ(qv::race::FormatMoney(41300), "41,300.00");
  EXPECT_EQ(qv::race::FormatMoney(1234567.5), "1,234,567.50");
}

}  // namespace

namespace {

// The set holds paths, so comparing two of them shows files added or removed, but not changed
// contents.
std::set<std::filesystem::path> FilesUnder(const std::filesystem::path& dir) {
  std::set<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) out.insert(e.path());
  return out;
}

TEST_F(SetupRules, MeshResourcesComeFromTheProgramAndWriteNothing) {
  // The file list and the working directory are noted before the calls, so that a mesh unpacked to
  // disk or a changed directory shows up at the end.
  const auto before = FilesUnder(h.folder());
  const auto cwd = std::filesystem::current_path();
  const auto folder = qv::race::VehicleFolder(Vehicles[0]);
  EXPECT_EQ(folder, h.folder() / "Car" / "Test");
  ExtractRes = -1;
  const auto a = qv::race::MeshResourceBytes("CAR", "Test.X", folder);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 16), "xof 0303txt 0032");
  try {
    qv::race::MeshResourceBytes("CAR", "Nowhere.X", folder);
    ADD_FAILURE() << "no error";
  } catch (const qv::Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Nowhere.X\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(FilesUnder(h.folder()), before);
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  // Without the resources the mesh file must lie in the folder already.
  ExtractRes = 0;
  EXPECT_THROW(qv::race::MeshResourceBytes("CAR", "Test.X", folder), qv::Error);
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read. The name is in lower case while the request says "Test.X", so the letter case must not
    // matter. The word "loose" tells this file from the built-in mesh.
    std::ofstream(folder / "test.x") << "xof 0303txt 0032\nloose";
  }
  const auto b = qv::race::MeshResourceBytes("CAR", "Test.X", folder);
  EXPECT_EQ(std::string(b.begin(), b.end()), "xof 0303txt 0032\nloose");
  ExtractRes = -1;
}

TEST(RaceSetUpOnLine, NetworkRacersGetTheirOwnBodiesSoundsAndListener) {
  qv::test::RaceHarness h;
  // These globals are set after the harness is built and before Load, which sets up the racers
  // from them.
  OnLine = -1;
  NumPilot = 3;
  Pilots[1].Vehicle = 0;   // the same car as the player: a body of its own
  Pilots[2].Vehicle = 77;  // not offered: the first car instead
  std::vector<qv::Int> moved;
  h.seams.MoveOppCar = [&](qv::Int k, qv::Int) { moved.push_back(k); };
  ASSERT_TRUE(h.Load());
  EXPECT_EQ(NetSlots, 2);
  EXPECT_EQ(NCar[2], 0);
  ASSERT_EQ(h.platform().bodies.size(), 3u);
  EXPECT_NE(h.platform().bodies[0].get(), h.platform().bodies[1].get());
  EXPECT_EQ(h.platform().Calls("LoadRacerSounds").size(), 3u);
  EXPECT_EQ(h.platform().Calls("LoadRacerSounds(14")[0].substr(0, 36), "LoadRacerSounds(14,Car\\Test\\ENGINE.w");
  EXPECT_FLOAT_EQ(PosX[0], TrackPath[0][3] + GridSlot[3].X) << "on line the pilot number is the slot";
  // Marks the end of the log written while loading, so that the counts below cover just the two
  // ticks.
  const size_t from = h.platform().log.size();
  h.RunTicks(2);
  const std::vector<std::string> log(h.platform().log.begin() + static_cast<long>(from), h.platform().log.end());
  std::vector<std::string> listener;
  for (const auto& l : log)
    if (l.find("Listener") != std::string::npos) listener.push_back(l);
  // Two network racers with five elements give ten placements and ten commits a tick. The order
  // matters: elements 7 to 11 and 14 to 18 are all placed before the first commit.
  ASSERT_EQ(listener.size(), 2u * 20u);
  EXPECT_EQ(listener[0], "PlaceListener(7)");
  EXPECT_EQ(listener[9], "PlaceListener(18)");
  EXPECT_EQ(listener[10], "CommitListener(7)");
  EXPECT_EQ(moved, (std::vector<qv::Int>{1, 2, 1, 2}));
  OnLine = 0;
  NetSlots = 0;
}

}  // namespace
