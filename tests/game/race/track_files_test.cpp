/*
 * Checks how road and camera files are encoded, decoded and loaded into the global tables
 * TrackPath and CamTable. The first tests work on byte buffers, some built by hand so that the
 * stored count can disagree with the records that follow. The later ones write files to a
 * temporary folder and load them by path or by race index. Both tables number their entries from 1
 * and keep the count in entry 0. Loading replaces the count and the entries read but leaves later
 * entries as they were, so tests that depend on a known state clear the tables first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/race/camera_file.h"
#include "game/race/track_path.h"
#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::game;
namespace dv = modDeclareVar;
using qv::Single;

// Gives most fields a value that depends on k, so a swapped field or a shifted point shows up.
// Point 2 is {3, 0.5, -2, 1, 0, 0.5, 1002}; these fractions are exact in a Single, so plain
// equality works.
RoadPoint Point(int k) {
  Single f = static_cast<Single>(k);
  return {f * 1.5f, f * 0.25f, -f, 1, 0, 0.5f, f + 1000};
}

// Points count from 1 as in the path table, so element 0 of the vector is Point(1).
std::vector<RoadPoint> Points(int n) {
  std::vector<RoadPoint> v;
  for (int k = 1; k <= n; ++k) v.push_back(Point(k));
  return v;
}

// A road file with an arbitrary stored N followed by `rows` points.
std::vector<uint8_t> RawRoad(Single n, int rows) {
  // Written value by value because EncodeRoadFile takes only a list of points, which leaves no way
  // to store a count that disagrees with it.
  qv::sys::BinaryWriter w;
  w.WriteSingle(n);
  for (int k = 1; k <= rows; ++k) {
    RoadPoint p = Point(k);
    for (Single v : {p.X, p.Y, p.Z, p.DirX, p.DirY, p.DirZ, p.Extra}) w.WriteSingle(v);
  }
  return w.Take();
}

// The tables are globals, and loading keeps entries beyond the new count, so leftovers from an
// earlier test would otherwise stay visible.
void ClearTables() {
  for (auto& row : dv::TrackPath) row.fill(0);
  MoveCamera::CamTable.fill(TrackCamera{});
}

TEST(RoadFile, LayoutIsCountThenSevenSinglesAPoint) {
  std::vector<uint8_t> b = EncodeRoadFile(Points(2));
  ASSERT_EQ(b.size(), 4 + 2 * kRoadPointBytes);
  qv::sys::BinaryReader r(b);
  EXPECT_EQ(r.ReadSingle(), 2.0f);
  EXPECT_EQ(r.ReadSingle(), 1.5f);   // X of point 1
  EXPECT_EQ(r.ReadSingle(), 0.25f);  // Y
  EXPECT_EQ(r.ReadSingle(), -1.0f);  // Z
  // Passes over the three direction values, 3 x 4 bytes.
  r.Skip(12);
  EXPECT_EQ(r.ReadSingle(), 1001.0f);  // seventh value
  EXPECT_EQ(r.ReadSingle(), 3.0f);     // X of point 2

  RoadFile back = DecodeRoadFile(b);
  EXPECT_EQ(back.Count, 2.0f);
  EXPECT_EQ(back.Points, Points(2));
}

// The stored count is a Single, so it is rounded and bounded before use: 3.5 gives 4 and 2.5 gives
// 2, NaN and negative counts give 0, and anything above 30000, infinity included, gives 30000. The
// number of points follows the count even when the file holds fewer rows.
TEST(RoadFile, StoredCountsGiveBoundedPointCounts) {
  constexpr Single kNaN = std::numeric_limits<Single>::quiet_NaN();
  constexpr Single kInf = std::numeric_limits<Single>::infinity();
  struct Case {
    Single n;
    int rows;
    size_t points;
  } cases[] = {
      {5, 5, 5},            // normal
      {3.5f, 4, 4},         // halves round to even
      {2.5f, 4, 2},
      {0, 0, 0},            // empty path
      {-7, 3, 0},           // a negative count reads no point
      {kNaN, 3, 0},
      {-kInf, 0, 0},
      {30001, 2, 30000},    // beyond the table: cut at its end
      {1e9f, 0, 30000},
      {kInf, 0, 30000},
      {40000, 0, 30000},
  };
  for (const Case& c : cases) {
    RoadFile f = DecodeRoadFile(RawRoad(c.n, c.rows));
    EXPECT_EQ(f.Points.size(), c.points) << "N = " << c.n;
  }
}

TEST(RoadFile, ShortFileZeroFillsTheMissingValues) {
  // The count and two points take 4 + 2 x 28 = 60 bytes. The six added bytes hold the 1.0 of X,
  // low byte first, at 60 to 63, and half of Y.
  std::vector<uint8_t> b = RawRoad(4, 2);
  b.resize(b.size() + 6);  // a point 3 cut after one and a half values
  b[b.size() - 6] = 0x00;
  b[b.size() - 5] = 0x00;
  b[b.size() - 4] = 0x80;
  b[b.size() - 3] = 0x3f;  // X of point 3 = 1.0
  RoadFile f = DecodeRoadFile(b);
  ASSERT_EQ(f.Points.size(), 4u);
  EXPECT_EQ(f.Points[1], Point(2));
  EXPECT_EQ(f.Points[2].X, 1.0f);
  EXPECT_EQ(f.Points[2].Y, 0.0f);  // only two of its four bytes are there
  EXPECT_EQ(f.Points[3], RoadPoint{});

  EXPECT_EQ(DecodeRoadFile({}).Points.size(), 0u);
  // Two bytes cannot fill the count, and it reads as 0 although both are non-zero.
  EXPECT_EQ(DecodeRoadFile(std::vector<uint8_t>{1, 2}).Count, 0.0f);
}

TEST(RoadFile, WriterRefusesPathsTheTableCannotHold) {
  EXPECT_THROW(EncodeRoadFile(std::vector<RoadPoint>(30001)), qv::Error);
  EXPECT_EQ(DecodeRoadFile(EncodeRoadFile(std::vector<RoadPoint>(30000))).Points.size(), 30000u);
}

// The cut is by length and ignores the dot: "Road1" loses "ad1" and becomes "Rocam". Names shorter
// than three characters give an empty name.
TEST(RoadFile, CameraFileNameReplacesTheLastThreeCharacters) {
  EXPECT_EQ(CameraFileName("Monza.pth"), "Monza.cam");
  EXPECT_EQ(CameraFileName("Road1"), "Rocam");
  EXPECT_EQ(CameraFileName("pth"), "cam");
  EXPECT_EQ(CameraFileName("ab"), "");
  EXPECT_EQ(CameraFileName(""), "");
}

// On a path of 100 points, positions from 2 up to but not including 100 stay as they are. 100 and
// above go to 2 however far they overshoot, and anything below 2 goes to 100. Only the forward
// wrap sets the flag.
TEST(PathPosition, WrapsAtTheEndsAndNeverStopsAtPointOne) {
  struct Case {
    Single pos;
    Single expect;
    bool forward;
  } cases[] = {
      {50, 50, false},   {99.9f, 99.9f, false}, {100, 2, true}, {100.5f, 2, true}, {250, 2, true},
      {2, 2, false},     {1.99f, 100, false},   {1, 100, false}, {-3, 100, false},
  };
  for (const Case& c : cases) {
    PathStep s = WrapPathPosition(c.pos, 100);
    EXPECT_EQ(s.Position, c.expect) << c.pos;
    EXPECT_EQ(s.WrappedForward, c.forward) << c.pos;
  }
}

TEST(CameraFile, LayoutKeepsFileOrderAndReadsBack) {
  // The struct starts with PathPoint and the offsets, while the file puts CamCount first and the
  // offsets last. Distinct values in the two cameras expose a field written in the wrong place.
  TrackCamera a{100, 1.5f, 2.5f, -3.5f, 77, 0.25f, 0.75f, 0, 300};
  TrackCamera b{500, -10, 20, 30, -1, 1.0f, 2.0f, 1, 250};
  std::vector<uint8_t> bytes = EncodeCameraFile({a, b});
  ASSERT_EQ(bytes.size(), kCameraHeaderBytes + 2 * kCameraRecordBytes);
  qv::sys::BinaryReader r(bytes);
  r.Skip(8);
  EXPECT_EQ(r.ReadInt(), 2);
  EXPECT_EQ(r.ReadInt(), 77);    // CamCount
  EXPECT_EQ(r.ReadInt(), 100);   // PathPoint
  EXPECT_EQ(r.ReadSingle(), 0.25f);
  EXPECT_EQ(r.ReadSingle(), 0.75f);
  EXPECT_EQ(r.ReadLong(), 0);    // CamType
  EXPECT_EQ(r.ReadInt(), 300);   // SwitchDist
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_EQ(r.ReadSingle(), 2.5f);
  EXPECT_EQ(r.ReadSingle(), -3.5f);

  CameraFile back = DecodeCameraFile(bytes);
  EXPECT_EQ(back.Count, 2);
  ASSERT_EQ(back.Cameras.size(), 2u);
  EXPECT_EQ(back.Cameras[0], a);
  EXPECT_EQ(back.Cameras[1], b);
  EXPECT_THROW(EncodeCameraFile(std::vector<TrackCamera>(31)), qv::Error);
}

// Camera file whose count n may disagree with its records. The 9s and the 55 are filler that must
// not be taken for the count; the path point of record i is i x 10, which lets a test tell which
// record landed where.
std::vector<uint8_t> RawCameras(qv::Int n, int records) {
  qv::sys::BinaryWriter w;
  w.WriteInt(9);
  w.WriteInt(9);
  w.WriteLong(9);
  w.WriteInt(n);
  for (int i = 1; i <= records; ++i) {
    w.WriteInt(55);
    w.WriteInt(static_cast<qv::Int>(i * 10));
    for (int k = 0; k < 2; ++k) w.WriteSingle(0);
    w.WriteLong(1);
    w.WriteInt(200);
    for (int k = 0; k < 3; ++k) w.WriteSingle(static_cast<Single>(i));
  }
  return w.Take();
}

// The count decides how many cameras come back: 40 is cut to 30, -2 gives none, and 5 with two
// records present gives five, the last three all zero.
TEST(CameraFile, CountIsBoundedToThirtyAndShortFilesZeroFill) {
  struct Case {
    qv::Int n;
    int records;
    size_t read;
  } cases[] = {{0, 0, 0}, {3, 3, 3}, {40, 40, 30}, {-2, 2, 0}, {5, 2, 5}};
  for (const Case& c : cases) {
    CameraFile f = DecodeCameraFile(RawCameras(c.n, c.records));
    EXPECT_EQ(f.Cameras.size(), c.read) << c.n;
  }
  CameraFile shortFile = DecodeCameraFile(RawCameras(5, 2));
  EXPECT_EQ(shortFile.Cameras[1].PathPoint, 20);
  EXPECT_EQ(shortFile.Cameras[2], TrackCamera{});
  // Nine bytes end in the middle of the count, which follows eight header bytes, so no camera is
  // read.
  EXPECT_EQ(DecodeCameraFile(std::vector<uint8_t>(9, 0xff)).Cameras.size(), 0u);
}

TEST(CameraFile, TableHoldsTheCamerasReadAndKeepsTheRest) {
  qv::test::TempDir dir;
  ClearTables();
  // A marker in the last entry: the 40-record file must overwrite it with 30 x 10 = 300, which
  // shows that entry 30 is still filled.
  MoveCamera::CamTable[30].PathPoint = 1234;
  auto file = dir.path() / "t.cam";
  qv::sys::WriteFileAtomic(file, RawCameras(40, 40));
  MoveCamera::LoadCameraFile(file);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 30);  // the first value of each record is not the count
  EXPECT_EQ(MoveCamera::CamTable[30].PathPoint, 300);

  qv::sys::WriteFileAtomic(file, RawCameras(2, 2));
  MoveCamera::LoadCameraFile(file);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 2);
  EXPECT_EQ(MoveCamera::CamTable[2].PathPoint, 20);
  EXPECT_EQ(MoveCamera::CamTable[3].PathPoint, 30);  // from the longer file before

  auto missing = dir.path() / "none.cam";
  // A missing file counts as one without cameras: the count drops to 0, and the load must not
  // create the file.
  MoveCamera::LoadCameraFile(missing);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Limits the stored point to 0 to 30000, the entries of the path table; 32767 and -32768 are the
// extremes an Int can hold.
TEST(CameraFile, BasePointStaysInsideThePathTable) {
  for (auto [in, out] : {std::pair{100, 100}, {0, 0}, {-5, 0}, {30000, 30000}, {32767, 30000}, {-32768, 0}}) {
    TrackCamera c;
    c.PathPoint = static_cast<qv::Int>(in);
    EXPECT_EQ(CameraBasePoint(c), out) << in;
  }
}

// Builds a game folder with one track, so race 0 is the only valid index. Each test writes the
// road and camera files it needs into Folder().
class LoadTrackPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTables();
    dv::AppPath = AppPathFor(dir_.path());
    std::filesystem::create_directories(Folder());
    RaceTrack t;
    // The track data keeps the folder with a backslash, while Folder() names the same place as a
    // host path; loading has to bring the two together.
    t.Folder = "Monza\\";
    t.RoadFile = "Monza.pth";
    dv::Races = {t};
  }
  std::filesystem::path Folder() const { return dir_.path() / "Road&Track" / "Monza"; }
  qv::test::TempDir dir_;
};

TEST_F(LoadTrackPathTest, FillsTablesFromTheTrackFolder) {
  WriteRoadFile(Folder() / "Monza.pth", Points(200));
  TrackCamera cam{100, 1, 2, 3, 0, 0, 0, 0, 300};
  WriteCameraFile(Folder() / "Monza.cam", {cam});
  // The load must leave the process's working directory as it found it.
  auto cwd = std::filesystem::current_path();
  modRoutine::LoadTrackPath(0);
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_EQ(dv::TrackPath[0][0], 200.0f);
  // The first index picks one of the seven values of a point, the second the point. Entry 0 of row
  // 0 holds the count, and the other rows have 0 there.
  for (int c = 1; c < 7; ++c) EXPECT_EQ(dv::TrackPath[c][0], 0.0f);
  EXPECT_EQ(dv::TrackPath[0][200], Point(200).X);
  EXPECT_EQ(dv::TrackPath[2][200], Point(200).Z);
  EXPECT_EQ(dv::TrackPath[5][7], 0.5f);
  EXPECT_EQ(dv::TrackPath[6][7], 1007.0f);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 1);
  EXPECT_EQ(MoveCamera::CamTable[1], cam);

  // A shorter path over a longer one, as on the start window: the older points stay.
  WriteRoadFile(Folder() / "Monza.pth", Points(100));
  modRoutine::LoadTrackPath(0);
  EXPECT_EQ(dv::TrackPath[0][0], 100.0f);
  EXPECT_EQ(dv::TrackPath[0][150], Point(150).X);
}

TEST_F(LoadTrackPathTest, StoresTheCountActuallyLoaded) {
  // The table gets the count after rounding and bounding, not the raw value in the file: 3.5 is
  // stored as 4 and 30001 as 30000.
  for (auto [n, count] : {std::pair{3.5f, 4.0f}, {-7.0f, 0.0f}, {std::nanf(""), 0.0f}, {30001.0f, 30000.0f}}) {
    qv::sys::WriteFileAtomic(Folder() / "Monza.pth", RawRoad(n, 4));
    modRoutine::LoadTrackPath(0);
    EXPECT_EQ(dv::TrackPath[0][0], count) << n;
  }
}

TEST_F(LoadTrackPathTest, MissingFilesReadAsEmptyAndAreNotCreated) {
  // Stale counts are planted so that a load which merely skipped the missing files would fail.
  dv::TrackPath[0][0] = 55;
  MoveCamera::CamTable[0].CamCount = 4;
  modRoutine::LoadTrackPath(0);
  EXPECT_EQ(dv::TrackPath[0][0], 0.0f);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 0);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Monza.pth"));
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Monza.cam"));
  EXPECT_TRUE(std::filesystem::is_empty(Folder()));
}

TEST_F(LoadTrackPathTest, ShortRoadFileNameMeansNoCameras) {
  dv::Races[0].RoadFile = "rd";
  WriteRoadFile(Folder() / "rd", Points(10));
  // "rd" is too short to give a camera file name. A file called "cam" with one camera lies in the
  // folder to show that it is not picked up: the count must become 0, neither 1 nor the old 4.
  WriteCameraFile(Folder() / "cam", {TrackCamera{}});
  MoveCamera::CamTable[0].CamCount = 4;
  modRoutine::LoadTrackPath(0);
  EXPECT_EQ(MoveCamera::CamTable[0].CamCount, 0);
  EXPECT_EQ(dv::TrackPath[0][0], 10.0f);
}

TEST_F(LoadTrackPathTest, RaceOutsideTheListIsAnError) {
  // With one race in the list, 1 is the first index past its end.
  EXPECT_THROW(modRoutine::LoadTrackPath(1), qv::Error);
  EXPECT_THROW(modRoutine::LoadTrackPath(-1), qv::Error);
}

}  // namespace
