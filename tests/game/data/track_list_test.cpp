/*
 * Checks the track list's byte layout by encoding sample records and decoding them again, then
 * checks the loader that fills dv::Races and dv::MaxRace from a file. A list is either taken whole
 * or refused with an error that leaves both variables as they were.
 */
#include <gtest/gtest.h>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::game;
namespace dv = modDeclareVar;

RaceTrack Sample(int i) {
  RaceTrack t;
  t.NameRace = "Track " + std::to_string(i);
  t.Folder = "T" + std::to_string(i) + "\\";
  t.MeshFile = "t.x";
  t.RoadFile = "t.pth";
  t.TypeTrack = static_cast<qv::Int>(i % 3);
  t.Surface = static_cast<qv::Int>(i % 3);
  t.Night = i == 1 ? -1 : 0;
  t.SkidColor = 0x123456;
  t.ScaleX = 1.5f;
  t.HudDiv = 30;
  t.OffRoadDist = 45;
  return t;
}

TEST(TrackList, RecordsAre118BytesInFileOrder) {
  std::vector<uint8_t> b = EncodeTrackList({Sample(0), Sample(1)});
  // A two-byte header and two records of 118 bytes make 238.
  ASSERT_EQ(b.size(), 2u + 2 * kTrackRecordBytes);
  // The header holds the last index, not the number of records, so two records store 1 and a
  // single one stores 0.
  EXPECT_EQ(b[0], 1);           // MaxRace
  EXPECT_EQ(b[2], 'T');         // Folder first
  EXPECT_EQ(b[2 + 70], 'T');    // NameRace at 70
  // The low byte comes first, so 0x123456 starts with 0x56.
  EXPECT_EQ(b[2 + 66], 0x56);   // SkidColor at 66
  EXPECT_EQ(b[2 + 116], 45);    // OffRoadDist last
  std::vector<RaceTrack> back = DecodeTrackList(b);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].NameRace, "Track 1");
  EXPECT_EQ(back[1].Night, -1);
  EXPECT_FLOAT_EQ(back[1].ScaleX, 1.5f);
  EXPECT_EQ(back[1].HudDiv, 30);
}

TEST(TrackList, TextsAreTrimmedAndMaxRaceZeroGivesOneRace) {
  RaceTrack t = Sample(0);
  t.NameRace = "   Lago";
  std::vector<RaceTrack> back = DecodeTrackList(EncodeTrackList({t}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].NameRace, "Lago");
  EXPECT_EQ(back[0].Folder, "T0\\");
}

TEST(TrackList, DamagedListsAreRefusedAndKeepThePreviousList) {
  qv::test::TempDir dir;
  auto path = dir.path() / "TrackCount.trk";
  qv::sys::WriteFileAtomic(path, EncodeTrackList({Sample(0), Sample(1), Sample(2)}));
  LoadTrackList(path);
  ASSERT_EQ(dv::Races.size(), 3u);
  EXPECT_EQ(dv::MaxRace, 2);

  std::vector<uint8_t> good = EncodeTrackList({Sample(0), Sample(1)});
  std::vector<uint8_t> negative = good;
  // Two 0xFF bytes read as a MaxRace of -1.
  negative[0] = 0xFF;
  negative[1] = 0xFF;
  std::vector<uint8_t> too_many = good;
  // A MaxRace of 2 announces three records where only two follow.
  too_many[0] = 2;
  for (const auto& bytes : {std::vector<uint8_t>{}, negative, too_many,
                            std::vector<uint8_t>(good.begin(), good.end() - 1)}) {
    qv::sys::WriteFileAtomic(path, bytes);
    EXPECT_THROW(LoadTrackList(path), qv::Error);
    // The valid lists used here have two records, so a size of 3 can only come from the first
    // load.
    EXPECT_EQ(dv::Races.size(), 3u);
    EXPECT_EQ(dv::MaxRace, 2);
  }
  EXPECT_THROW(LoadTrackList(dir.path() / "missing.trk"), qv::Error);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.trk"));
}

}  // namespace
