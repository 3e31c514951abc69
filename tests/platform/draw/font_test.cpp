/*
 * Checks how a font request becomes a face, a size and a weight, using both the numbers a font
 * reports and the pixels it leaves on a canvas. Fonts are made from a FontSpec, and most checks
 * compare two fonts that differ in one field, so they don't depend on exact glyph widths. InkRows
 * supplies the pixel side by drawing a text and finding its first and last lit rows. The last test
 * covers the mapping of single text bytes to Unicode.
 */
#include "platform/draw/font.h"

#include <gtest/gtest.h>

#include "platform/draw/canvas.h"

namespace qv::draw {
namespace {

TEST(FaceTable, MapsTheGameFacesAndFallsBack) {
  EXPECT_EQ(ResolveFace("Tahoma").family, ResolveFace("tahoma").family);
  EXPECT_EQ(ResolveFace("MS Sans Serif").family, "DejaVu Sans");
  EXPECT_TRUE(IsKnownFace("TAHOMA"));
  EXPECT_FALSE(IsKnownFace("No Such Face"));
  // An unknown name ends up with the same regular file as Arial.
  EXPECT_EQ(ResolveFace("No Such Face").regular, ResolveFace("Arial").regular);
  auto f = Font::Create({.face = "Tahoma", .height = 30, .weight = 900});
  EXPECT_EQ(f->family(), "Tahoma");
  auto unknown = Font::Create({.face = "No Such Face", .height = 12});
  EXPECT_EQ(unknown->family(), "DejaVu Sans");
}

// Ink rows of a text drawn at y 0 on a black canvas.
std::pair<int, int> InkRows(const std::shared_ptr<Font>& f, std::string_view text) {
  Canvas c(400, 100);
  c.SelectFont(f);
  c.SetBkMode(BkMode::kTransparent);
  c.SetTextColor(RGB(255, 255, 255));
  c.TextOut(0, 0, text);
  // With no ink on the canvas both stay -1, so the caller's check that top is at least 0 also
  // catches a text that drew nothing.
  int top = -1, bottom = -1;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.GetPixel(x, y) != 0) {
        if (top < 0) top = y;
        bottom = y;
      }
  return {top, bottom};
}

TEST(Font, PositiveHeightIsTheCellHeight) {
  for (int h : {13, 26, 30}) {
    auto f = Font::Create({.face = "Tahoma", .height = h, .weight = 900});
    EXPECT_EQ(f->cell_height(), h);
    // Ink stays inside the cell: capitals below its top, descenders above its bottom.
    auto [top, bottom] = InkRows(f, "Hjg");
    EXPECT_GE(top, 0);
    EXPECT_LT(bottom, h);
    EXPECT_GT(bottom - top, h / 2);
  }
}

TEST(Font, NegativeHeightIsTheCharacterHeight) {
  auto cell = Font::Create({.face = "Tahoma", .height = 20});
  auto em = Font::Create({.face = "Tahoma", .height = -20});
  EXPECT_GT(em->cell_height(), 20);
  // A negative height leaves the internal leading out: the cell is 20 plus the leading, hence
  // taller than 20.
  EXPECT_EQ(em->cell_height() - em->internal_leading(), 20);
  EXPECT_GT(em->TextWidth("WRONG WAY"), cell->TextWidth("WRONG WAY"));
}

TEST(Font, WeightWidthAndItalicChangeTheText) {
  auto normal = Font::Create({.face = "Tahoma", .height = 30, .weight = 400});
  auto heavy = Font::Create({.face = "Tahoma", .height = 30, .weight = 900});
  auto narrow = Font::Create({.face = "Tahoma", .height = 30, .width = 5});
  EXPECT_FALSE(normal->bold());
  EXPECT_TRUE(heavy->bold());
  EXPECT_GT(heavy->TextWidth("Check Point"), normal->TextWidth("Check Point"));
  EXPECT_LT(narrow->TextWidth("Check Point"), normal->TextWidth("Check Point"));
  // A face without a bold file is emboldened instead.
  auto sans = Font::Create({.face = "MS Sans Serif", .height = 30, .weight = 400});
  auto sans_bold = Font::Create({.face = "MS Sans Serif", .height = 30, .weight = 700});
  EXPECT_GT(sans_bold->TextWidth("Laps"), sans->TextWidth("Laps"));
}

TEST(Font, AnsiTextIsWindows1252) {
  // 0x80 is the euro sign in Windows-1252, where Latin-1 has a control code; 0xE8 is the same in
  // both.
  EXPECT_EQ(AnsiToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(AnsiToUnicode(0xE8), 0xE8u);
  EXPECT_EQ(AnsiToUnicode('A'), uint32_t('A'));
}

}  // namespace
}  // namespace qv::draw
