/*
 * Encodes a sample vehicle table, writes it as SetUpCar.cfg in a temporary folder and loads it
 * through dv::AppPath into the shared vehicle variables. Records vary in length because their
 * texts do, so the reader must consume each one exactly to find the next. Intact files must
 * replace the whole table; damaged ones must raise an error and leave the previous table in place.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::game;
namespace dv = modDeclareVar;

// Every third record carries texts and the others none, so long and short records alternate and a
// wrong length in one shifts all that follow. Cilinder, CockpitPos and SlideMinStep depend on the
// index, which makes such a shift visible.
VehicleSetupFile SampleTable() {
  VehicleSetupFile f;
  f.Version = "V123";
  for (int i = 0; i < kVehicleCount; ++i) {
    VehicleRec& v = f.Records[size_t(i)];
    v.Kind = i < 50 ? 0 : 1;
    // Adds 32 blanks and cuts at 32, so the name has exactly that length whatever the number of
    // digits.
    v.NameCar = ("Vehicle " + std::to_string(i) + std::string(32, ' ')).substr(0, 32);
    v.Cilinder = 10.0f + float(i);
    v.NGear = 7;
    v.GearRatio[7] = 0.9f;
    v.WheelPos[8] = -21.0f;
    v.CockpitPos = {1.0f, 2.0f, float(i)};
    v.SlideMinStep = static_cast<qv::Int>(i);
    if (i % 3 == 0) {
      v.Files.Dir = "Car" + std::to_string(i) + "\\";
      v.Files.MeshFile = std::string(300, 'm');  // a long text
    }
    // Other records keep all seven texts empty: the 246-byte form.
  }
  f.Extra[8] = 7;
  f.MaxCar = 3;
  f.MaxMoto = 1;
  f.MaxRace = 5;
  return f;
}

// AppPath is shared state that the loader reads, so SetUp must point it at this test's own folder
// before any load.
class VehicleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { dv::AppPath = AppPathFor(dir_.path()); }
  fs::path File() const { return dir_.path() / "SetUpCar.cfg"; }
  void Write(const std::vector<uint8_t>& bytes) { qv::sys::WriteFileAtomic(File(), bytes); }
  qv::test::TempDir dir_;
};

TEST_F(VehicleTableTest, WriterAndReaderRoundTrip) {
  VehicleSetupFile f = SampleTable();
  std::vector<uint8_t> bytes = EncodeVehicleSetup(f);
  size_t texts = 0;
  for (const auto& v : f.Records) texts += v.Files.Dir.size() + v.Files.MeshFile.size();
  // Four bytes of version, the fixed part of each record, the texts themselves, 18 bytes for Extra
  // and two for each of the three closing maxima.
  EXPECT_EQ(bytes.size(), 4 + kVehicleCount * kVehicleRecordFixedBytes + texts + 18 + 6);
  Write(bytes);
  EXPECT_EQ(modRoutine::LoadVehicleSetup(), 123);
  EXPECT_EQ(dv::Vehicles[1].Files.Dir, "");
  EXPECT_FLOAT_EQ(dv::Vehicles[2].Cilinder, 12.0f);  // lands exactly after two 246-byte records
  EXPECT_EQ(dv::Vehicles[3].Files.MeshFile.size(), 300u);
  EXPECT_EQ(dv::Vehicles[99].CockpitPos[2], 99.0f);
  EXPECT_EQ(dv::Vehicles[99].Kind, 1);
  EXPECT_EQ(dv::SetUpCarExtra[8], 7);
  EXPECT_EQ(dv::MaxCar, 3);
  EXPECT_EQ(dv::MaxMoto, 1);
  EXPECT_EQ(dv::MaxRace, 5);
  // Entry 100 lies after the last record of the file; it gets a blank name of full width, not an
  // empty one.
  EXPECT_EQ(dv::Vehicles[100].NameCar, std::string(32, ' '));
  EXPECT_EQ(dv::Vehicles[100].Files.Dir, "");
}

TEST_F(VehicleTableTest, SecondReadRestoresChangedRecords) {
  Write(EncodeVehicleSetup(SampleTable()));
  modRoutine::LoadVehicleSetup();
  dv::Vehicles[0].Cilinder = 1.0f;
  dv::Vehicles[0].GripLimit = 99.0f;
  modRoutine::LoadVehicleSetup();
  EXPECT_FLOAT_EQ(dv::Vehicles[0].Cilinder, 10.0f);
  // SampleTable leaves GripLimit unset, so the reload must bring back zeros as well as set values.
  EXPECT_FLOAT_EQ(dv::Vehicles[0].GripLimit, 0.0f);
}

TEST_F(VehicleTableTest, DamagedFilesAreReportedAndKeepThePreviousTable) {
  std::vector<uint8_t> good = EncodeVehicleSetup(SampleTable());
  Write(good);
  modRoutine::LoadVehicleSetup();
  // The file holds 15 for this record, so 42 surviving proves that a failed load wrote nothing
  // here.
  dv::Vehicles[5].Cilinder = 42.0f;  // stands for the previous race's table

  // Overwrites one closing value, low byte first; from_end is its distance from the end of the
  // file, 6 for MaxCar and 4 for MaxMoto.
  auto with_max = [&](size_t from_end, qv::Int value) {
    std::vector<uint8_t> b = good;
    b[b.size() - from_end] = static_cast<uint8_t>(value & 0xFF);
    b[b.size() - from_end + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    return b;
  };
  std::vector<uint8_t> bad_text = good;
  bad_text[4 + 218] = 0xFF;  // the first record's Dir claims 65535 bytes
  bad_text[4 + 219] = 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"version only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
      {"cut inside a record", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
      {"cut before the closing values", std::vector<uint8_t>(good.begin(), good.end() - 10)},
      {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"bad text length", bad_text},
      {"MaxCar 50", with_max(6, 50)},
      {"MaxCar -1", with_max(6, -1)},
      {"MaxMoto 50", with_max(4, 50)},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    try {
      modRoutine::LoadVehicleSetup();
      // Reached only when the load accepts the damaged bytes; it records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << c.what;
    } catch (const qv::Error& e) {
      // The message must name the file, so that a user can tell which one is damaged.
      EXPECT_NE(std::string(e.what()).find("SetUpCar.cfg"), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FLOAT_EQ(dv::Vehicles[5].Cilinder, 42.0f) << c.what;
    EXPECT_EQ(dv::MaxCar, 3) << c.what;
  }
}

TEST_F(VehicleTableTest, MissingFileIsReportedAndNotCreated) {
  EXPECT_THROW(modRoutine::LoadVehicleSetup(), qv::Error);
  // The failed load must not leave an empty file behind, which a later start would find as a
  // damaged one.
  EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
