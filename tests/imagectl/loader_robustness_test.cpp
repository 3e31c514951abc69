#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagectl/jpeg_binding.h"
#include "imagectl/picture_loader.h"
#include "imagectl_test_support.h"
#include "platform/draw/bmp.h"
#include "platform/sys/error.h"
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
          for (int k = 0; k < 1 + round % 8; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
          break;
        case 1: bytes.resize(rng() % bytes.size()); break;
        default: {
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

}  // namespace
