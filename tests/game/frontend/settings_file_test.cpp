/*
 * Checks how the settings travel between a record, its bytes, the file and the shared state in
 * modDeclareVar. Encoding and decoding work in memory on 16-bit values at fixed offsets; the file
 * functions add the rules for missing, short and longer files. Validation is a separate step that
 * corrects a record in place and returns the names of the values it replaced. Its limits are
 * passed in as the highest track, car and motorbike numbers, so these tests need no game data. The
 * shared state is global, so the test that uses it sets the values it depends on.
 */
#include "game/frontend/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "game/data/mod_declare_var.h"
#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

namespace v = modDeclareVar;
using qv::game::SettingsRecord;

// A record whose every value differs from its neighbours, so a value written at the wrong
// offset shows.
SettingsRecord Distinct() {
  // Encoding an empty record first gives a buffer of the right size, which is then filled with 1,
  // 2, 3 and so on as little-endian words and decoded. The 58 words fit in the low byte, so the
  // high byte is free for the one negative value.
  SettingsRecord r;
  qv::Int k = 1;
  auto bytes = qv::game::EncodeSettings(r);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    bytes[i] = static_cast<uint8_t>(k & 0xFF);
    bytes[i + 1] = static_cast<uint8_t>(i == 8 ? 0x80 : 0);  // one negative value
    ++k;
  }
  return qv::game::DecodeSettings(bytes);
}

TEST(SettingsFile, ValuesLieAtTheirOffsetsAndRoundTrip) {
  SettingsRecord r = qv::game::FreshInstallSettings();
  r.CurRace = 4;
  r.Lap = 7;
  r.DistView = 4321;
  r.NCar = {53, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  r.ShowStrum[10] = 5;
  r.TypeVehicleIndex = 1;
  r.MaxDamageIndex = 3;
  r.CullingValue = 1;
  r.Shades = 64;
  r.Police = {-1, 7, 6, 2, 4, 99, 0};
  const auto bytes = qv::game::EncodeSettings(r);
  ASSERT_EQ(bytes.size(), qv::game::kSettingsBytes);
  // Reads the 16-bit value at a byte offset without going through DecodeSettings; a matching
  // mistake in encoder and decoder would pass the round trip but not this.
  auto at = [&](size_t off) {
    qv::sys::BinaryReader x(bytes);
    x.Skip(off);
    return x.ReadInt();
  };
  EXPECT_EQ(at(2), -1);     // UseVideoMem
  EXPECT_EQ(at(4), 2);      // SpareSetting
  EXPECT_EQ(at(6), 4);      // CurRace
  EXPECT_EQ(at(8), 7);      // the lap count
  EXPECT_EQ(at(18), 4321);  // DistView
  // The ten slots take 20 bytes, which puts VideoMode at 58; the eleven ShowStrum values then run
  // from 60 to 80.
  EXPECT_EQ(at(38), 53);    // NCar(0)
  EXPECT_EQ(at(58), 2);     // VideoMode
  EXPECT_EQ(at(80), 5);     // ShowStrum(10)
  EXPECT_EQ(at(94), 1);
  EXPECT_EQ(at(96), 3);
  EXPECT_EQ(at(98), 1);
  EXPECT_EQ(at(100), 64);
  EXPECT_EQ(at(102), -1);   // Police.Active
  EXPECT_EQ(at(112), 99);   // Police.MaxBlocks
  EXPECT_EQ(at(114), 0);    // Police.Helicopter
  EXPECT_EQ(qv::game::DecodeSettings(bytes), r);
  const SettingsRecord d = Distinct();
  EXPECT_EQ(qv::game::DecodeSettings(qv::game::EncodeSettings(d)), d);
  // Lap is the word at byte 8, the fifth, so its bytes are 05 80: 0x8005 is -32768 + 5 = -32763.
  EXPECT_EQ(d.Lap, -32763);
}

TEST(SettingsFile, TheSharedStateRoundTripsAndTheReaderSetsTheCircuitLapCount) {
  v::NLap = 1;  // a point-to-point track is chosen
  v::NLapCircuit = 5;
  v::CurRace = 2;
  v::RaceOption = 1234;
  v::Police = {-1, 3, 2, 1, 7, 10, -1};
  // The saved lap count comes from NLapCircuit, 5, and not from the 1 that a point-to-point track
  // forces on NLap. Otherwise looking at such a track before closing would lose the player's
  // choice.
  const SettingsRecord saved = qv::game::SettingsFromSharedState(0, 2, 1);
  EXPECT_EQ(saved.Lap, 5);
  // Every value checked below is first changed, so that it can only be right if
  // SettingsToSharedState wrote it.
  v::NLap = 9;
  v::NLapCircuit = 9;
  v::CurRace = 0;
  v::RaceOption = 0;
  v::Police = {};
  qv::game::SettingsToSharedState(saved);
  EXPECT_EQ(v::NLap, 5);
  EXPECT_EQ(v::NLapCircuit, 5);
  EXPECT_EQ(v::CurRace, 2);
  EXPECT_EQ(v::RaceOption, 1234);
  EXPECT_EQ(v::Police.MaxBlocks, 10);
  EXPECT_EQ(qv::game::SettingsFromSharedState(0, 2, 1), saved);
}

TEST(SettingsFile, TheWriterKeepsBytesAfterTheSettingsAndTheReaderNeverCreatesTheFile) {
  qv::test::TempDir dir;
  const auto path = dir.path() / "SetUp";
  // A missing file reads as a record of zeros, not as the fresh-install settings; supplying
  // defaults is left to the validation.
  EXPECT_EQ(qv::game::ReadSettingsFile(path), SettingsRecord{});
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    std::ofstream f(path, std::ios::binary);
    f << std::string(120, 'x');
  }
  const SettingsRecord r = qv::game::FreshInstallSettings();
  qv::game::WriteSettingsFile(path, r);
  const auto bytes = qv::sys::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 120u);
  // The settings cover 116 of the 120 bytes, so four of the old ones must survive.
  EXPECT_EQ(std::string(bytes.begin() + 116, bytes.end()), "xxxx");
  EXPECT_EQ(qv::game::ReadSettingsFile(path), r);
  // A short file zero-fills: only FogOn and UseVideoMem are there.
  qv::sys::WriteFileAtomic(path, std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 2});
  const SettingsRecord s = qv::game::ReadSettingsFile(path);
  EXPECT_EQ(s.UseVideoMem, -1);
  EXPECT_EQ(s.SpareSetting, 2);
  EXPECT_EQ(s.Police.Helicopter, 0);
}

TEST(SettingsFile, AnUnwritableFolderIsReportedAsAnError) {
  // The failure has to reach the caller as qv::Error, because the start window turns it into its
  // message box.
  EXPECT_THROW(qv::game::WriteSettingsFile("/nonexistent-folder/SetUp", qv::game::FreshInstallSettings()), qv::Error);
}

TEST(SettingsValidation, AnEmptyFileBecomesTheFreshInstallationButForTheValuesWithoutARange) {
  // Decoding no bytes gives zero everywhere, the same as reading a missing file.
  SettingsRecord r = qv::game::DecodeSettings({});
  const auto replaced = qv::game::ValidateSettings(r, {3, 20, 4});
  SettingsRecord want = qv::game::FreshInstallSettings();
  // Kept as read: no range.
  want.SpareSetting = 0;
  want.FarView = 0;
  want.RaceOption = 0;
  want.NetSlots = 0;
  want.MusicOn = want.Sound3DOn = want.UseVideoMem = 0;
  want.SkyMode = 0;
  want.DayTime = 0;
  want.DetailMode = 0;
  want.FogDepth = 0;
  want.VideoMode = 0;
  // Car 0 is valid in any slot, so the zeros stay and are not replaced by the default opponents.
  want.NCar = {};
  want.ShowStrum = {};
  // LastOpp and TypeVehicleIndex do have ranges, but 0 lies inside them and is kept as a real
  // choice.
  want.LastOpp = 0;
  want.KeyJoy = 0;
  want.TypeVehicleIndex = 0;
  want.Police.Helicopter = 0;
  EXPECT_EQ(r, want);
  EXPECT_NE(std::find(replaced.begin(), replaced.end(), "LastTraffic"), replaced.end());
  EXPECT_NE(std::find(replaced.begin(), replaced.end(), "Police.MaxBlocks"), replaced.end());
}

TEST(SettingsValidation, EachValueOutOfItsRangeTakesItsDefault) {
  // One case damages one value of a good record and says what must hold afterwards. The lambdas
  // capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* name;
    void (*damage)(SettingsRecord&);
    bool (*holds)(const SettingsRecord&);
  };
  // Track numbers run to 3, cars to 20 and motorbikes from 50 to 54. Hence 21 and 55 are refused
  // while 54 is kept.
  const qv::game::SettingsLimits limits{3, 20, 4};
  // Values sit on both sides of the limits where possible. A bad opponent slot takes its own
  // number, so slot 3 becomes car 3. Truth values are not reset but normalised: 1 or 5 becomes -1.
  // MaxBlocks has a gap, as 11 is refused but 99 is kept.
  const Case cases[] = {
      {"CurRace past MaxRace", [](SettingsRecord& r) { r.CurRace = 4; }, [](const SettingsRecord& r) { return r.CurRace == 0; }},
      {"CurRace at MaxRace", [](SettingsRecord& r) { r.CurRace = 3; }, [](const SettingsRecord& r) { return r.CurRace == 3; }},
      {"laps 12", [](SettingsRecord& r) { r.Lap = 12; }, [](const SettingsRecord& r) { return r.Lap == 1; }},
      {"laps 2 (even) kept", [](SettingsRecord& r) { r.Lap = 2; }, [](const SettingsRecord& r) { return r.Lap == 2; }},
      {"DistView 2499", [](SettingsRecord& r) { r.DistView = 2499; }, [](const SettingsRecord& r) { return r.DistView == 3000; }},
      {"DistView 10000", [](SettingsRecord& r) { r.DistView = 10000; }, [](const SettingsRecord& r) { return r.DistView == 10000; }},
      {"NCar(0) negative", [](SettingsRecord& r) { r.NCar[0] = -3; }, [](const SettingsRecord& r) { return r.NCar[0] == 0; }},
      {"NCar(0) car past MaxCar", [](SettingsRecord& r) { r.NCar[0] = 21; }, [](const SettingsRecord& r) { return r.NCar[0] == 0; }},
      {"NCar(0) last motorbike", [](SettingsRecord& r) { r.NCar[0] = 54; }, [](const SettingsRecord& r) { return r.NCar[0] == 54; }},
      {"NCar(3) motorbike past MaxMoto", [](SettingsRecord& r) { r.NCar[3] = 55; }, [](const SettingsRecord& r) { return r.NCar[3] == 3; }},
      {"LastOpp -1 kept", [](SettingsRecord& r) { r.LastOpp = -1; }, [](const SettingsRecord& r) { return r.LastOpp == -1; }},
      {"LastOpp 10", [](SettingsRecord& r) { r.LastOpp = 10; }, [](const SettingsRecord& r) { return r.LastOpp == 3; }},
      {"LastTraffic 8", [](SettingsRecord& r) { r.LastTraffic = 8; }, [](const SettingsRecord& r) { return r.LastTraffic == 9; }},
      {"PowerOpp 7", [](SettingsRecord& r) { r.PowerOpp = 7; }, [](const SettingsRecord& r) { return r.PowerOpp == 3; }},
      {"damage list index 4", [](SettingsRecord& r) { r.MaxDamageIndex = 4; }, [](const SettingsRecord& r) { return r.MaxDamageIndex == 0; }},
      {"vehicle-type index 3", [](SettingsRecord& r) { r.TypeVehicleIndex = 3; }, [](const SettingsRecord& r) { return r.TypeVehicleIndex == 2; }},
      {"culling box 2", [](SettingsRecord& r) { r.CullingValue = 2; }, [](const SettingsRecord& r) { return r.CullingValue == 0; }},
      {"Shades 128", [](SettingsRecord& r) { r.Shades = 128; }, [](const SettingsRecord& r) { return r.Shades == 256; }},
      {"MaxBlocks 0", [](SettingsRecord& r) { r.Police.MaxBlocks = 0; }, [](const SettingsRecord& r) { return r.Police.MaxBlocks == 3; }},
      {"MaxBlocks 11", [](SettingsRecord& r) { r.Police.MaxBlocks = 11; }, [](const SettingsRecord& r) { return r.Police.MaxBlocks == 3; }},
      {"MaxBlocks 99 kept", [](SettingsRecord& r) { r.Police.MaxBlocks = 99; }, [](const SettingsRecord& r) { return r.Police.MaxBlocks == 99; }},
      {"Police.Qta 7", [](SettingsRecord& r) { r.Police.Qta = 7; }, [](const SettingsRecord& r) { return r.Police.Qta == 0; }},
      {"truth value 1", [](SettingsRecord& r) { r.MusicOn = 1; }, [](const SettingsRecord& r) { return r.MusicOn == -1; }},
      {"police on as 5", [](SettingsRecord& r) { r.Police.Active = 5; }, [](const SettingsRecord& r) { return r.Police.Active == -1; }},
      {"ShowStrum(1) 2", [](SettingsRecord& r) { r.ShowStrum[1] = 2; }, [](const SettingsRecord& r) { return r.ShowStrum[1] == 1; }},
      {"ShowStrum(5) kept", [](SettingsRecord& r) { r.ShowStrum[5] = 7; }, [](const SettingsRecord& r) { return r.ShowStrum[5] == 7; }},
      {"RoadEarth kept", [](SettingsRecord& r) { r.RoadEarth = 9; }, [](const SettingsRecord& r) { return r.RoadEarth == 9; }},
      {"RaceOption kept", [](SettingsRecord& r) { r.RaceOption = -77; }, [](const SettingsRecord& r) { return r.RaceOption == -77; }},
  };
  for (const Case& c : cases) {
    SettingsRecord r = qv::game::FreshInstallSettings();
    c.damage(r);
    qv::game::ValidateSettings(r, limits);
    EXPECT_TRUE(c.holds(r)) << c.name;
  }
  // A table too small for the defaults' opponents gives them car 0.
  SettingsRecord r = qv::game::FreshInstallSettings();
  // 40 is neither a car nor a motorbike, and the slot's default, car 5, is above the limit of 2 as
  // well, so it ends at 0. Slot 4 falls from its default 4 to 0 in the same way, while slot 2 may
  // keep car 2.
  r.NCar[5] = 40;
  qv::game::ValidateSettings(r, {0, 2, 0});
  EXPECT_EQ(r.NCar[5], 0);
  EXPECT_EQ(r.NCar[4], 0);
  EXPECT_EQ(r.NCar[2], 2);
}

}  // namespace
