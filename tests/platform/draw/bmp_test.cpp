#include "platform/draw/bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bmp_fixture.h"

namespace qv::draw {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BmpLayout;
using test::BuildBmp;

const std::vector<uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

BmpLayout Rle8(Bytes data, int32_t w = 5, int32_t h = 3) {
  return test::Bmp(w, h, 8, std::move(data), kBmpRle8, kFour);
}

// Bottom row: a run, a padded literal, a line end; the middle row and the start of the top row
// skipped by a delta; then a run and the end of the picture.
const Bytes kRle8Data = {0x02, 0x01, 0x00, 0x03, 0x02, 0x03, 0x02, 0x00, 0x00, 0x00,
                         0x00, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00, 0x01};

TEST(Bmp, RunLengthEightBitFilesDecodeRunsLiteralsLineEndsAndDeltas) {
  const Image img = DecodeBmp(BuildBmp(Rle8(kRle8Data)));
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 3);
  EXPECT_EQ(img.indexes, (Bytes{0, 0, 3, 3, 3,  //
                                0, 0, 0, 0, 0,  //
                                1, 1, 2, 3, 2}));
  EXPECT_EQ(img.At(2, 0), 0xFF0000FFu);
  EXPECT_EQ(img.At(0, 2), 0xFFFF0000u);
  EXPECT_EQ(img.At(0, 1), 0xFF000000u);
}

TEST(Bmp, RunLengthFourBitFilesDecodeNibblesAndMayEndWithTheLastRow) {
  // Bottom row: a run of alternating nibbles, a delta over one pixel, a run of one, a line end.
  // Top row: a literal of five nibbles padded to a 16-bit boundary, then the data simply ends.
  const BmpLayout layout = test::Bmp(5, 2, 4,
                                 {0x03, 0x12, 0x00, 0x02, 0x01, 0x00, 0x01, 0x30, 0x00, 0x00,  //
                                  0x00, 0x05, 0x21, 0x33, 0x30, 0x00},
                                 kBmpRle4, kFour);
  const Image img = DecodeBmp(BuildBmp(layout));
  EXPECT_EQ(img.indexes, (Bytes{2, 1, 3, 3, 3,  //
                                1, 2, 1, 0, 3}));
  EXPECT_EQ(img.At(4, 1), 0xFF0000FFu);
}

TEST(Bmp, DamagedRunLengthDataIsRefused) {
  struct Case {
    const char* name;
    BmpLayout layout;
  };
  BmpLayout rle4_as_8 = Rle8(kRle8Data);
  rle4_as_8.compression = kBmpRle4;
  BmpLayout rle8_at_4 = Rle8(kRle8Data);
  rle8_at_4.bpp = 4;
  const Case cases[] = {
      {"run past the right edge", Rle8({0x06, 0x01, 0x00, 0x01})},
      {"literal past the right edge", Rle8({0x00, 0x06, 1, 1, 1, 1, 1, 1, 0x00, 0x01})},
      {"delta past the right edge", Rle8({0x00, 0x02, 0x06, 0x00, 0x00, 0x01})},
      {"delta past the last row", Rle8({0x00, 0x02, 0x00, 0x03, 0x00, 0x01})},
      {"run past the last row", Rle8({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01})},
      {"index outside the palette", Rle8({0x02, 0x04, 0x00, 0x01})},
      {"runs out before the end", Rle8({0x03, 0x01})},
      {"cut inside a code", Rle8({0x03})},
      {"cut inside a literal", Rle8({0x00, 0x04, 1, 1})},
      {"top-down", Rle8(kRle8Data, 5, -3)},
      {"four-bit form at eight bits", rle4_as_8},
      {"eight-bit form at four bits", rle8_at_4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeBmp(BuildBmp(c.layout));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrBadFormat);
      EXPECT_EQ(std::string(e.what()).rfind("Invalid picture: ", 0), 0u) << e.what();
    }
  }
}

TEST(Bmp, SizesBeyondTheCapOrThePixelsPresentAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    BmpLayout layout;
    const char* why;
  };
  const Case cases[] = {
      // 400 MB of 32-bit pixels from a 54-byte file.
      {"uncompressed over the cap", test::Bmp(10000, 10000, 24, {}), "too large"},
      {"run-length over the cap", Rle8({0x00, 0x01}, 9000, 9000), "too large"},
      // Within the cap, but the file holds none of the pixels.
      {"pixels missing", test::Bmp(8000, 8000, 24, {1, 2, 3}), "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeBmp(BuildBmp(c.layout));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kErrBadFormat);
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  // A run of 255, the longest one code holds, fills a row.
  const Image wide = DecodeBmp(BuildBmp(Rle8({0xFF, 0x02, 0x00, 0x01}, 255, 1)));
  EXPECT_EQ(wide.At(254, 0), 0xFF00FF00u);
}

TEST(Bmp, TheTwelveByteHeaderIsRead) {
  const Image rgb = DecodeBmp(BuildBmp(test::Bmp(2, 2, 24,
                                                 {0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0, 0,  //
                                                  0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0},
                                                 0, {}, 12)));
  EXPECT_EQ(rgb.At(0, 1), 0xFF102030u);
  EXPECT_EQ(rgb.At(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(rgb.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(rgb.At(1, 0), 0xFF00FF00u);
  // Its colour table has three-byte entries and fills the gap before the pixels.
  const Image pal = DecodeBmp(BuildBmp(test::Bmp(3, 1, 8, {1, 0, 1, 0}, 0, {0x112233, 0x445566}, 12)));
  EXPECT_EQ(pal.At(0, 0), 0xFF445566u);
  EXPECT_EQ(pal.At(1, 0), 0xFF112233u);
}

TEST(Bmp, ThirtyTwoBitsWithoutBitFieldsStayOpaque) {
  const Image img = DecodeBmp(BuildBmp(test::Bmp(1, 1, 32, {0x30, 0x20, 0x10, 0x00})));
  EXPECT_EQ(img.At(0, 0), 0xFF102030u);
}

}  // namespace
}  // namespace qv::draw
