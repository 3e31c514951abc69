#include "platform/draw/canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::draw {
namespace {

// A canvas whose column x holds colour RGB(x, 0, 0): every copy shows which column it read.
Canvas Columns(int w, int h) {
  Canvas c(w, h);
  for (int x = 0; x < w; ++x) c.FillRect(x, 0, x + 1, h, RGB(x, 0, 0));
  return Canvas(c.image());
}

std::vector<int> RedRow(const Canvas& c, int y) {
  std::vector<int> out;
  for (int x = 0; x < c.width(); ++x) out.push_back(GetRValue(ColorRef(c.GetPixel(x, y))));
  return out;
}

TEST(Canvas, FillsAndPixelsUseGdiColoursAndClip) {
  Canvas c(4, 3);
  c.FillRect(-5, -5, 2, 2, RGB(10, 20, 30));
  c.SetPixel(3, 2, RGB(255, 0, 0));
  c.SetPixel(9, 9, RGB(1, 1, 1));  // outside: nothing
  EXPECT_EQ(c.image().At(0, 0), 0xFF0A141Eu);
  EXPECT_EQ(c.image().At(1, 1), 0xFF0A141Eu);
  EXPECT_EQ(c.image().At(2, 1), 0xFF000000u);
  EXPECT_EQ(c.GetPixel(3, 2), RGB(255, 0, 0));
  EXPECT_EQ(c.GetPixel(4, 0), -1);
}

TEST(Canvas, LineToLeavesOutItsEndPointAndMovesThere) {
  Canvas c(8, 8);
  c.SetPen(RGB(255, 255, 255));
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  EXPECT_EQ(c.GetPixel(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(4, 1), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(5, 1), 0);
  EXPECT_EQ(c.current_x(), 5);
  // A diagonal: one pixel per step, end point excluded; a line to itself draws nothing.
  c.MoveTo(0, 7);
  c.LineTo(3, 4);
  EXPECT_EQ(c.GetPixel(0, 7), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(2, 5), RGB(255, 255, 255));
  EXPECT_EQ(c.GetPixel(3, 4), 0);
  c.MoveTo(6, 6);
  c.LineTo(6, 6);
  EXPECT_EQ(c.GetPixel(6, 6), 0);
}

TEST(Canvas, StretchBltMirrorsWithNegativeSourceWidth) {
  Canvas src = Columns(4, 2);
  Canvas dst(4, 2);
  // Source x from w - 1 with width -w: destination column i reads source column w - 1 - i.
  dst.StretchBlt(0, 0, 4, 2, src, 3, 0, -4, 2);
  EXPECT_EQ(RedRow(dst, 0), (std::vector<int>{3, 2, 1, 0}));
  // Scaled up twice and mirrored: each source column twice, right to left.
  Canvas wide(8, 1);
  wide.StretchBlt(0, 0, 8, 1, src, 3, 0, -4, 1);
  EXPECT_EQ(RedRow(wide, 0), (std::vector<int>{3, 3, 2, 2, 1, 1, 0, 0}));
  // A negative destination width writes leftwards from its origin column.
  Canvas back(4, 1);
  back.StretchBlt(3, 0, -4, 1, src, 0, 0, 4, 1);
  EXPECT_EQ(RedRow(back, 0), (std::vector<int>{3, 2, 1, 0}));
  // Halving reads the column under each destination pixel's centre.
  Canvas src8 = Columns(8, 1);
  Canvas half(4, 1);
  half.StretchBlt(0, 0, 4, 1, src8, 0, 0, 8, 1);
  EXPECT_EQ(RedRow(half, 0), (std::vector<int>{1, 3, 5, 7}));
}

TEST(Canvas, StretchBltMirrorsRowsWithNegativeHeight) {
  Canvas src(1, 3);
  for (int y = 0; y < 3; ++y) src.SetPixel(0, y, RGB(0, y * 10, 0));
  Canvas dst(1, 3);
  dst.StretchBlt(0, 0, 1, 3, src, 0, 2, 1, -3);
  EXPECT_EQ(dst.GetPixel(0, 0), RGB(0, 20, 0));
  EXPECT_EQ(dst.GetPixel(0, 2), RGB(0, 0, 0));
}

TEST(Canvas, TransparentBltStretchesAndSkipsTheKey) {
  Canvas src(2, 2);
  src.FillRect(0, 0, 2, 2, RGB(0, 0, 0));
  src.SetPixel(1, 0, RGB(200, 100, 50));
  src.SetPixel(0, 1, RGB(1, 0, 0));  // near black but not the key
  Canvas dst(4, 4);
  dst.FillRect(0, 0, 4, 4, RGB(9, 9, 9));
  ASSERT_TRUE(dst.TransparentBlt(0, 0, 4, 4, src, 0, 0, 2, 2, RGB(0, 0, 0)));
  EXPECT_EQ(dst.GetPixel(0, 0), RGB(9, 9, 9));
  EXPECT_EQ(dst.GetPixel(1, 1), RGB(9, 9, 9));
  EXPECT_EQ(dst.GetPixel(2, 0), RGB(200, 100, 50));
  EXPECT_EQ(dst.GetPixel(3, 1), RGB(200, 100, 50));
  EXPECT_EQ(dst.GetPixel(1, 3), RGB(1, 0, 0));
  EXPECT_EQ(dst.GetPixel(3, 3), RGB(9, 9, 9));
  EXPECT_FALSE(dst.TransparentBlt(0, 0, -4, 4, src, 0, 0, 2, 2, 0));
  EXPECT_FALSE(dst.TransparentBlt(0, 0, 4, 4, src, 1, 0, 2, 2, 0));
}

TEST(Canvas, AlphaBlendRoundsToTheNearestValue) {
  struct Case {
    int src, dst, alpha, want;
  };
  // out = (src * a + dst * (255 - a) + 127) / 255
  const Case cases[] = {
      {255, 0, 160, 160}, {255, 0, 196, 196}, {0, 255, 160, 95},   {100, 200, 128, 150},
      {1, 0, 128, 1},     {0, 1, 128, 0},     {200, 10, 255, 200}, {200, 10, 0, 10},
  };
  for (const Case& k : cases) {
    Canvas src(1, 1), dst(1, 1);
    src.FillRect(0, 0, 1, 1, RGB(k.src, k.src, 0));
    dst.FillRect(0, 0, 1, 1, RGB(k.dst, 0, k.dst));
    ASSERT_TRUE(dst.AlphaBlend(0, 0, 1, 1, src, 0, 0, 1, 1, k.alpha));
    ColorRef got = ColorRef(dst.GetPixel(0, 0));
    EXPECT_EQ(GetRValue(got), k.want) << k.src << " over " << k.dst << " at " << k.alpha;
    EXPECT_EQ(GetGValue(got), (k.src * k.alpha + 127) / 255);
    EXPECT_EQ(GetBValue(got), (k.dst * (255 - k.alpha) + 127) / 255);
  }
}

TEST(Canvas, AlphaBlendStretchesBlackOverAPicture) {
  Canvas black(1024, 768);  // the darkening source
  Canvas page(8, 4);
  page.FillRect(0, 0, 8, 4, RGB(200, 100, 0));
  ASSERT_TRUE(page.AlphaBlend(0, 0, 8, 4, black, 0, 0, 1024, 768, 160));
  EXPECT_EQ(page.GetPixel(7, 3), RGB(75, 37, 0));  // 200 * 95 / 255 = 74.5 rounds up
  EXPECT_FALSE(page.AlphaBlend(0, 0, 8, 4, black, 0, 0, 2000, 768, 160));
}

TEST(Canvas, BitBltCopiesAndClips) {
  Canvas src = Columns(4, 4);
  Canvas dst(3, 3);
  dst.BitBlt(1, 1, 4, 4, src, 0, 0);
  EXPECT_EQ(RedRow(dst, 2), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(RedRow(dst, 0), (std::vector<int>{0, 0, 0}));
  // A copy onto itself reads the picture as it was.
  Canvas self = Columns(4, 1);
  self.BitBlt(1, 0, 3, 1, self, 0, 0);
  EXPECT_EQ(RedRow(self, 0), (std::vector<int>{0, 0, 1, 2}));
}

TEST(Canvas, TransparentTextLeavesTheBackgroundAndOpaqueTextFillsTheCell) {
  Canvas c(120, 40);
  c.FillRect(0, 0, 120, 40, RGB(0, 0, 255));
  FontSpec spec;
  spec.face = "Tahoma";
  spec.height = 20;
  c.SelectFont(Font::Create(spec));
  c.SetBkMode(BkMode::kTransparent);
  c.SetTextColor(RGB(255, 0, 0));
  c.TextOut(2, 2, "Hi");
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) red += c.GetPixel(x, y) == RGB(255, 0, 0);
  EXPECT_GT(red, 20);
  EXPECT_EQ(c.GetPixel(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.GetPixel(3, 3), RGB(0, 0, 255));  // the cell's corner, not ink
  c.SetBkMode(BkMode::kOpaque);
  c.SetBkColor(RGB(0, 255, 0));
  c.TextOut(60, 2, "Hi");
  EXPECT_EQ(c.GetPixel(60, 2), RGB(0, 255, 0));
  EXPECT_EQ(c.GetPixel(60, 21), RGB(0, 255, 0));
  EXPECT_EQ(c.GetPixel(60, 22), RGB(0, 0, 255));  // a 20-pixel cell from y 2
  // An empty text draws nothing at all.
  Canvas e(10, 10);
  e.TextOut(0, 0, "");
  EXPECT_EQ(e.image().At(0, 0), 0xFF000000u);
}

}  // namespace
}  // namespace qv::draw
