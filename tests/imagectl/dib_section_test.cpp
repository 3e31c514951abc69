#include <gtest/gtest.h>

#include <cstring>

#include "imagectl/dib_section.h"
#include "imagectl_test_support.h"
#include "platform/draw/gdi_objects.h"
#include "platform/draw/picture.h"

namespace {

using imvarra::cDIBSection;
namespace gdi = qv::draw::gdi;

uint8_t* Px(cDIBSection& d, int x, int memory_row) {
  return d.DIBSectionBitsPtr() + size_t(memory_row) * size_t(d.BytesPerScanLine()) + size_t(x) * 3;
}

TEST(DibSection, BytesPerScanLinePadsRowsToFourBytes) {
  const std::pair<int, int> rows[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {1000, 3000}};
  for (auto [w, bpsl] : rows) {
    cDIBSection d;
    ASSERT_TRUE(d.Create(w, 2));
    EXPECT_EQ(d.BytesPerScanLine(), bpsl) << w;
  }
}

TEST(DibSection, RefusedSizesLeaveAnEmptyObjectReportingTheRequest) {
  struct Row {
    int w, h;
  };
  for (Row r : {Row{0, 10}, Row{-3, 4}, Row{4, -3}, Row{65500, 65500}, Row{0x7FFFFFFF, 1}}) {
    cDIBSection d;
    EXPECT_FALSE(d.Create(r.w, r.h)) << r.w << "x" << r.h;
    EXPECT_EQ(d.Width(), r.w);
    EXPECT_EQ(d.Height(), r.h);
    EXPECT_EQ(d.hDc(), 0);
    EXPECT_EQ(d.hDib(), 0);
    EXPECT_EQ(d.DIBSectionBitsPtr(), nullptr);
    d.RandomiseBits();  // nothing to touch: must not crash
    EXPECT_EQ(d.Resample(5, 5)->Width(), 5);
  }
}

TEST(DibSection, NewPixelMemoryIsZeroAndClearUpFreesEverything) {
  const size_t before = gdi::LiveObjectCount();
  {
    cDIBSection d;
    ASSERT_TRUE(d.Create(7, 3));
    for (int i = 0; i < d.BytesPerScanLine() * 3; ++i) ASSERT_EQ(d.DIBSectionBitsPtr()[i], 0);
    d.ClearUp();
    EXPECT_EQ(d.Width(), 7);
    EXPECT_EQ(d.Height(), 3);
    ASSERT_TRUE(d.Create(2, 2));
  }
  EXPECT_EQ(gdi::LiveObjectCount(), before);
}

TEST(DibSection, BilinearResampleUsesScalesOfSourceMinusOneAndRoundsHalfToEven) {
  cDIBSection s;
  ASSERT_TRUE(s.Create(3, 3));
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      uint8_t* p = Px(s, col, row);
      p[0] = uint8_t(10 * col + 100 * row);
      p[1] = uint8_t(2 + 2 * col + row);  // neighbours differ by 1 down a column: 2.5-type ties
      p[2] = uint8_t(200);
    }
  // 2 x 2: scales of exactly 1, so each target pixel is the source pixel at the same place.
  auto t = s.Resample(2, 2);
  ASSERT_TRUE(t);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) EXPECT_EQ(0, std::memcmp(Px(*t, col, row), Px(s, col, row), 3));

  // 5 wide x 4 high: xScale 0.4, yScale 0.5.
  t = s.Resample(4, 5);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Width(), 5);
  EXPECT_EQ(t->Height(), 4);
  // Target (1, 1): fy 0.5 between rows 0 and 1, fx 0.4 between columns 0 and 1.
  // Blue: a = 50, b = 60, v = 50 * 0.6 + 60 * 0.4 = 54.
  EXPECT_EQ(Px(*t, 1, 1)[0], 54);
  // Green at (0, 1): a = (2 + 3) / 2 = 2.5, which rounds to 2 (half to even), and dx = 0.
  EXPECT_EQ(Px(*t, 0, 1)[1], 2);
  // Green at (2, 1): fx 0.8, a = round(2.5) = 2, b = round(4.5) = 4, v = 2 * 0.2 + 4 * 0.8 = 3.6 -> 4.
  EXPECT_EQ(Px(*t, 2, 1)[1], 4);
  EXPECT_EQ(Px(*t, 4, 3)[2], 200);
}

TEST(DibSection, ResampleOfOnePixelWideSourceReadsNothingOutside) {
  cDIBSection s;
  ASSERT_TRUE(s.Create(1, 1));
  Px(s, 0, 0)[0] = 77;
  auto t = s.Resample(300, 301);
  ASSERT_TRUE(t);
  EXPECT_EQ(Px(*t, 300, 299)[0], 77);
  EXPECT_EQ(Px(*t, 0, 0)[0], 77);
}

TEST(DibSection, ResampleToSameSizeIsExactAndToZeroGivesNothing) {
  cDIBSection s;
  ASSERT_TRUE(s.Create(5, 4));
  s.RandomiseBits();
  auto t = s.Resample(4, 5);
  ASSERT_TRUE(t);
  EXPECT_EQ(0, std::memcmp(t->DIBSectionBitsPtr(), s.DIBSectionBitsPtr(), size_t(s.BytesPerScanLine()) * 4));
  EXPECT_EQ(s.Resample(0, 5), nullptr);
  EXPECT_EQ(s.Resample(4, 0), nullptr);
}

TEST(DibSection, RandomiseBitsLeavesPaddingAndFollowsColourRules) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(5, 3));  // 15 bytes of pixels, 1 of padding per row
  for (bool gray : {false, true}) {
    for (int row = 0; row < 3; ++row) d.DIBSectionBitsPtr()[row * 16 + 15] = 0xA5;
    d.RandomiseBits(gray);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(d.DIBSectionBitsPtr()[row * 16 + 15], 0xA5);
      for (int x = 0; x < 5; ++x) {
        uint8_t* p = Px(d, x, row);
        if (gray) {
          EXPECT_EQ(p[0], p[1]);
          EXPECT_EQ(p[1], p[2]);
        } else {
          EXPECT_EQ(p[0], 0);
        }
      }
    }
  }
}

TEST(DibSection, PaintPictureDefaultsToTheWholePictureAndZeroWidthPaintsNothing) {
  cDIBSection src;
  ASSERT_TRUE(src.Create(4, 3));
  src.RandomiseBits(true);
  cDIBSection dst;
  ASSERT_TRUE(dst.Create(6, 5));
  src.PaintPicture(dst.hDc(), 0, 0, 0);
  for (int i = 0; i < dst.BytesPerScanLine() * 5; ++i) ASSERT_EQ(dst.DIBSectionBitsPtr()[i], 0);
  src.PaintPicture(dst.hDc());
  // Source row y (top-down) lands at destination row y: memory row (H-1-y) on each side.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(0, std::memcmp(Px(dst, x, 5 - 1 - y), Px(src, x, 3 - 1 - y), 3));
  // Off the edges: clipped, nothing outside is touched (checked by the sanitizer build).
  src.PaintPicture(dst.hDc(), 4, -2, -1, -1, 1, 1);
  src.LoadPictureBlt(dst.hDc(), -5, -5, 100, 100);
}

TEST(DibSection, CopyToClipboardAsDibOnlyExplains) {
  cDIBSection d;
  ASSERT_TRUE(d.Create(3, 2));
  d.RandomiseBits();
  std::vector<std::string> shown;
  auto msg = [&](const std::string& t, int style) { shown.push_back(t + "|" + std::to_string(style)); };
  EXPECT_FALSE(d.CopyToClipboard(msg));
  EXPECT_EQ(shown, std::vector<std::string>{
                       "I don't know how to put a DIB on the clipboard! Copy as bitmap instead!!!|0"});
  EXPECT_TRUE(d.CopyToClipboard(msg, false));
  EXPECT_EQ(shown.size(), 1u);
  qv::draw::Image clip = qv::draw::BitmapToImage(gdi::ClipboardBitmap());
  ASSERT_EQ(clip.width, 3);
  ASSERT_EQ(clip.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = Px(d, x, 1 - y);
      EXPECT_EQ(clip.At(x, y) & 0xFFFFFF, uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
}

TEST(DibSection, CreateFromPictureConvertsBitmapsAndEmptiesForOtherPictures) {
  // A 5-6-5 bitmap, as the game's 16-bit screen holds it: bits widen by replication.
  uint8_t* bits = nullptr;
  gdi::Handle h = gdi::CreateDIBSection(2, 1, 16, {}, &bits);
  ASSERT_TRUE(h);
  const uint16_t px[2] = {0xF800, 0x07E0 | 0x0010};  // pure red; green 63 with blue 16
  std::memcpy(bits, px, 4);
  auto pic = qv::draw::AdoptBitmapPicture(h);
  cDIBSection d;
  d.CreateFromPicture(pic.get());
  ASSERT_EQ(d.Width(), 2);
  EXPECT_EQ(Px(d, 0, 0)[2], 255);
  EXPECT_EQ(Px(d, 0, 0)[1], 0);
  EXPECT_EQ(Px(d, 1, 0)[1], 255);
  EXPECT_EQ(Px(d, 1, 0)[0], (16 << 3) | (16 >> 2));

  qv::draw::Picture icon(qv::draw::PictureType::kIcon, 0);
  d.CreateFromPicture(&icon);
  EXPECT_EQ(d.Width(), 0);
  EXPECT_EQ(d.Height(), 0);
  EXPECT_EQ(d.hDib(), 0);

  // A bitmap held by another context cannot be copied: no black picture is left in its place.
  gdi::Handle holder = gdi::CreateCompatibleDC(0);
  const gdi::Handle stock = gdi::SelectObject(holder, h);
  ASSERT_TRUE(stock);
  d.CreateFromPicture(pic.get());
  EXPECT_EQ(d.DIBSectionBitsPtr(), nullptr);
  EXPECT_EQ(d.hDib(), 0);
  gdi::SelectObject(holder, stock);
  gdi::DeleteDC(holder);
}

}  // namespace
