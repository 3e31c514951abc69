/*
 * Feeds damaged and unusual picture files to the loaders and checks what comes back. Each case is
 * written to a temporary folder and loaded by path, so it takes the whole route from file to
 * picture. LoadPictureFile reports failure by throwing qv::Error, whose number the tests check.
 * The random generator has a fixed seed, so it yields the same numbers on each run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagectl/jpeg_binding.h"
#include "imagectl/picture_loader.h"
#include "imagectl_test_support.h"
#include "platform/draw/bmp.h"
#include "platform/sys/error.h"
#include "support/bmp_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace imvarra;
using namespace imvarra::test;

// Damaged files (bytes flipped, cut short, sizes overwritten) must give a picture or a clean
// error, never a crash or a read outside the data (the sanitizer build checks the latter).
TEST(PictureLoader, DamagedFilesFailCleanly) {
  qv::test::TempDir dir;
  const auto bmp_path = dir.path() / "seed.bmp";
  qv::draw::SaveBmp(MakeImage(23, 17, [](int x, int y) { return uint32_t(x * 11 + y * 1000); }), bmp_path);
  cDIBSection dib;
  ASSERT_TRUE(dib.Create(23, 17));
  dib.RandomiseBits();
  const auto jpg_path = dir.path() / "seed.jpg";
  ASSERT_TRUE(WriteDIBToJPEG(dib, jpg_path.string(), 75, {}));
  std::mt19937 rng(2024);
  for (const auto& seed : {ReadAll(bmp_path), ReadAll(jpg_path)}) {
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = seed;
      switch (round % 3) {
        case 0:
          // Changes one to eight bytes, depending on the round; the same position may be drawn
          // twice.
          for (int k = 0; k < 1 + round % 8; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
          break;
        // The remainder is smaller than the size, so at least one byte is lost and the file may
        // become empty.
        case 1: bytes.resize(rng() % bytes.size()); break;
        default: {
          // `at` is at most size - 5, so four bytes always fit. Landing on a signed 32-bit size
          // field, they turn it into -1.
          const size_t at = rng() % (bytes.size() - 4);
          for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = 0xFF;
        }
      }
      const auto p = dir.path() / "damaged";
      WriteAll(p, bytes);
      try {
        qv::com::PicturePtr pic = LoadPictureFile(p.string());
        ASSERT_TRUE(pic);
      } catch (const qv::Error& e) {
        EXPECT_TRUE(e.number() == 481 || e.number() == 53) << e.number();
      }
      // The result is not checked, because a damaged file may still decode; the call only has to
      // return.
      cDIBSection target;
      int32_t q = 0;
      ReadJPEGToDIB(target, p.string(), q, {});
    }
  }
}

TEST(PictureLoader, BitmapHeadersBeyondThePictureCapAreRefusedBeforeReading) {
  qv::test::TempDir dir;
  const auto p = dir.path() / "big.bmp";
  qv::draw::SaveBmp(MakeImage(4, 4, [](int, int) { return 0u; }), p);
  std::vector<uint8_t> bytes = ReadAll(p);
  const int32_t side = 16000;
  // Offsets 18 and 22 hold width and height in the usual BMP header. The file now claims 256
  // million pixels but still holds 16.
  std::memcpy(bytes.data() + 18, &side, 4);
  std::memcpy(bytes.data() + 22, &side, 4);
  WriteAll(p, bytes);
  try {
    LoadPictureFile(p.string());
    FAIL() << "loaded";
  } catch (const qv::Error& e) {
    EXPECT_EQ(e.number(), 481);
  }
}

TEST(PictureLoader, BmpFormsOtherProgramsWriteLoad) {
  qv::test::TempDir dir;
  struct Case {
    const char* name;
    qv::test::BmpLayout layout;
    uint32_t top_left, bottom_right;  // 0xRRGGBB
  };
  // Rows in the data run bottom-up, so the first row given is the lower one. At 24 bits two pixels
  // take 6 bytes, padded to 8.
  const Case cases[] = {
      {"the 12-byte header",
       qv::test::Bmp(2, 2, 24, {0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 0, {}, 12),
       0x0000FF, 0xFFFFFF},
      {"run-length 8-bit",
       qv::test::Bmp(2, 2, 8, {0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01}, qv::draw::kBmpRle8,
                     {0x000000, 0xFFFFFF}),
       0x000000, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = dir.path() / "in.bmp";
    WriteAll(p, qv::test::BuildBmp(c.layout));
    qv::com::PicturePtr pic = LoadPictureFile(p.string());
    ASSERT_TRUE(pic);
    const qv::draw::Image img = qv::draw::BitmapToImage(pic->handle);
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    // The mask drops the alpha byte, so only the colour counts.
    EXPECT_EQ(img.At(0, 0) & 0xFFFFFF, c.top_left);
    EXPECT_EQ(img.At(1, 1) & 0xFFFFFF, c.bottom_right);
  }
}

}  // namespace
