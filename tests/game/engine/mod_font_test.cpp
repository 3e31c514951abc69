/*
 * Checks font selection on a drawing context, the text printed with it and the return to the
 * context's own font. SelectNewFont and RestoreFont work as a pair around the printing, and
 * LiveFontCount shows whether a font made in between is still held.
 */
#include "game/engine/mod_font.h"

#include <gtest/gtest.h>

namespace {

using qv::draw::RGB;

TEST(ModFont, SelectsTheMappedFaceAtTheAskedCellHeight) {
  qv::draw::Canvas dc(400, 80);
  modFont::SelectNewFont(dc, 0, 0, 30, "Tahoma", 0, 0, 0, -1);
  EXPECT_EQ(dc.font()->family(), "Tahoma");
  EXPECT_EQ(dc.font()->cell_height(), 30);
  EXPECT_EQ(dc.font()->spec().weight, 900);
  EXPECT_EQ(dc.bk_mode(), qv::draw::BkMode::kTransparent);
  modFont::PrintColorText(dc, 10, 20, "Check Point + 30 sec.", 255);
  // Finds the topmost and lowest drawn rows; a cell height of 30 printed at y 20 must stay within
  // rows 20 to 49.
  int top = 80, bottom = -1, red = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 400; ++x)
      if (dc.GetPixel(x, y) != 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        red += dc.GetPixel(x, y) == RGB(255, 0, 0);
      }
  EXPECT_GE(top, 20);
  EXPECT_LT(bottom, 50);
  EXPECT_GT(red, 200);
  modFont::RestoreFont(dc);
}

TEST(ModFont, OnlyMinusOneIsBold) {
  qv::draw::Canvas dc(10, 10);
  // The bold flag is compared with -1, not tested for non-zero, so 1 gives the normal weight of
  // 400.
  for (auto [bold, weight] : {std::pair<qv::Int, int>{-1, 900}, {1, 400}, {0, 400}}) {
    modFont::SelectNewFont(dc, 0, 0, 26, "Tahoma", 0, 0, 0, bold);
    EXPECT_EQ(dc.font()->spec().weight, weight) << bold;
    modFont::RestoreFont(dc);
  }
}

TEST(ModFont, RestoreBringsBackTheContextsFontAndLeavesNoFontBehind) {
  qv::draw::Canvas dc(10, 10);
  auto original = dc.font();
  modFont::SelectNewFont(dc, 0, 0, 26, "Tahoma", 0, 0, 0, -1);
  EXPECT_NE(dc.font(), original);
  EXPECT_EQ(modFont::LiveFontCount(), 1);
  modFont::RestoreFont(dc);
  EXPECT_EQ(dc.font(), original);
  EXPECT_EQ(modFont::LiveFontCount(), 0);
}

TEST(ModFont, ASecondSelectionBeforeTheRestoreNeitherLeaksNorRestoresTheWrongFont) {
  qv::draw::Canvas dc(10, 10);
  auto original = dc.font();
  modFont::SelectNewFont(dc, 0, 0, 26, "Tahoma", 0, 0, 0, -1);
  // The second selection must drop the first font yet still remember the context's original one,
  // so that a single restore is enough.
  modFont::SelectNewFont(dc, 0, 0, 30, "Tahoma", 0, 0, 0, 0);
  EXPECT_EQ(dc.font()->cell_height(), 30);
  EXPECT_EQ(modFont::LiveFontCount(), 1);
  modFont::RestoreFont(dc);
  EXPECT_EQ(dc.font(), original);
  EXPECT_EQ(modFont::LiveFontCount(), 0);
}

TEST(ModFont, AnEmptyTextOnlyChangesTheTextColour) {
  qv::draw::Canvas dc(20, 20);
  // The colour has red in its low byte, so 0x0000FF00 is pure green.
  modFont::PrintColorText(dc, 0, 0, "", 0x0000FF00);
  EXPECT_EQ(dc.text_colour(), RGB(0, 255, 0));
  for (uint32_t p : dc.image().pixels) EXPECT_EQ(p, 0xFF000000u);
}

TEST(ModFont, PrintFontTextLeavesTheSelectedPairAlone) {
  qv::draw::Canvas dc(200, 40);
  modFont::SelectNewFont(dc, 0, 0, 26, "Tahoma", 0, 0, 0, -1);
  auto selected = dc.font();
  // This call brings its own font and must put the selected one back, since the caller's later
  // RestoreFont still depends on it.
  modFont::PrintFontText(dc, 0, 0, "Pause", 255, 0, 0, 20, "Tahoma", 0, 0, 0, 400);
  EXPECT_EQ(dc.font(), selected);
  bool drawn = false;
  for (uint32_t p : dc.image().pixels) drawn |= p == 0xFFFF0000u;
  EXPECT_TRUE(drawn);
  // This local reference could keep the font alive, so it is dropped before the count is checked.
  selected.reset();
  modFont::RestoreFont(dc);
  EXPECT_EQ(modFont::LiveFontCount(), 0);
}

}  // namespace
