/*
 * Checks the binary reader and writer against each other and against fixed byte positions, then
 * the functions that read a file and replace it whole. The reader takes fields in the order they
 * were written, because the bytes carry no field marks. The file tests use a temporary folder and
 * look at what is left on disk as well as at the contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/binary_io.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::sys;
using qv::test::TempDir;

TEST(BinaryIo, RoundTripsEveryFieldKindLittleEndian) {
  BinaryWriter w;
  w.WriteInt(-2);
  w.WriteLong(0x01020304);
  w.WriteSingle(1.5f);
  w.WriteFixed("ab", 4);
  w.WriteText16("hello");
  w.WriteText16("");
  const auto& b = w.Bytes();
  // The sum follows the writes: Int 2, Long 4, Single 4, fixed text 4, then each text with a
  // 2-byte length in front, 2 + 5 and 2 + 0.
  ASSERT_EQ(b.size(), 2u + 4 + 4 + 4 + 7 + 2);
  // -2 is 0xFFFE, so its low byte comes first.
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[2], 0x04);
  EXPECT_EQ(b[10], 'a');
  EXPECT_EQ(b[12], ' ');
  BinaryReader r(b);
  EXPECT_EQ(r.ReadInt(), -2);
  EXPECT_EQ(r.ReadLong(), 0x01020304);
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_EQ(r.ReadFixed(4), "ab  ");
  EXPECT_EQ(r.ReadText16(), "hello");
  EXPECT_EQ(r.ReadText16(), "");
  EXPECT_TRUE(r.AtEnd());
}

TEST(BinaryIo, ReadsPastTheEndRaiseWithTheOffset) {
  std::vector<uint8_t> b = {1, 0, 0xFF, 0x00, 'a'};  // Int, then a text claiming 255 bytes
  BinaryReader r(b);
  r.ReadInt();
  try {
    r.ReadText16();
    FAIL();
  } catch (const ShortRead& e) {
    EXPECT_EQ(e.offset(), 2u);
    EXPECT_EQ(e.number(), qv::kErrInputPastEnd);
  }
  // The failed read leaves the position at the text's length field. Three bytes remain from there,
  // too few for a Long.
  EXPECT_EQ(r.Pos(), 2u);
  EXPECT_THROW(r.ReadLong(), ShortRead);
}

TEST(BinaryIo, ReadingAMissingFileNeverCreatesIt) {
  TempDir dir;
  fs::path p = dir.path() / "SetUpCar.cfg";
  EXPECT_THROW(ReadFileBytes(p), qv::Error);
  EXPECT_FALSE(fs::exists(p));
}

TEST(BinaryIo, AtomicReplaceKeepsModeFollowsLinksAndLeavesNoTemporary) {
  TempDir dir;
  fs::path p = dir.path() / "SetUp";
  std::vector<uint8_t> one = {1, 2, 3};
  WriteFileAtomic(p, one);
  EXPECT_EQ(ReadFileBytes(p), one);
  ::chmod(p.c_str(), 0640);
  fs::path link = dir.path() / "link";
  fs::create_symlink(p, link);
  std::vector<uint8_t> two = {9};
  WriteFileAtomic(link, two);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(p), two);
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The replaced file keeps the mode it had, not a default one.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  // The file and the link are the two entries; a temporary left behind would make three.
  EXPECT_EQ(files, 2);
}

TEST(BinaryIo, AtomicReplaceIntoAMissingFolderFailsCleanly) {
  TempDir dir;
  std::vector<uint8_t> one = {1};
  EXPECT_THROW(WriteFileAtomic(dir.path() / "no" / "such", one), qv::Error);
}

TEST(BinaryIo, TrimBlanksTrimsSpacesOnly) {
  // The tab ends the trimming, so only the blank after it goes.
  EXPECT_EQ(TrimBlanks("  Lago \t "), "Lago \t");
  EXPECT_EQ(TrimBlanks("    "), "");
}

}  // namespace
