/*
 * Checks a picture box that draws through its own device context, with properties for font,
 * colours and the print position. Font properties feed the font selected in that context, Print
 * draws at CurrentX and CurrentY and moves them, and Cls returns to the picture or the back
 * colour.
 */
#include "platform/draw/picture_box.h"

#include <gtest/gtest.h>

namespace qv::draw {
namespace {

TEST(PictureBox, FontSizesArePointsAt96DotsPerInch) {
  // Pixels are points * 96 / 72: 8.25 gives 11, 13.5 gives 18, and 16 gives 21.33, which becomes
  // 21.
  EXPECT_EQ(PointsToPixels(8.25f), 11);
  EXPECT_EQ(PointsToPixels(13.5f), 18);
  EXPECT_EQ(PointsToPixels(16), 21);
  PictureBox pic(10, 10);
  pic.FontName = "tahoma";
  pic.FontSize = 16;
  pic.FontBold = true;
  FontSpec spec = pic.CurrentFontSpec();
  // Negative because a point size measures the character height, not the cell.
  EXPECT_EQ(spec.height, -21);
  EXPECT_EQ(spec.weight, 700);
  EXPECT_EQ(pic.hDC().font()->family(), "Tahoma");
}

TEST(PictureBox, PrintMovesToTheNextLineAndClsComesBackToThePicture) {
  PictureBox pic(300, 200);
  Image art(300, 200, 0xFF102030u);
  pic.SetPicture(art);
  pic.FontName = "tahoma";
  pic.FontSize = 16;
  pic.ForeColor = RGB(255, 255, 255);
  pic.CurrentX = 184;
  pic.CurrentY = 168 - 150;
  pic.Print("Laps:");
  EXPECT_EQ(pic.CurrentX, 0);
  EXPECT_EQ(pic.CurrentY, 18 + pic.TextHeight());
  bool white = false;
  for (int y = 18; y < 18 + pic.TextHeight(); ++y)
    for (int x = 184; x < 260; ++x) white |= pic.GetImage().At(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(white);
  EXPECT_EQ(pic.GetImage().At(183, 20), 0xFF102030u);  // transparent text keeps the art
  pic.Cls();
  EXPECT_EQ(pic.GetImage().pixels, art.pixels);
  EXPECT_EQ(pic.CurrentY, 0);
  // Without a picture Cls fills with the back colour.
  pic.ClearPicture();
  pic.BackColor = RGB(0, 0, 0);
  pic.Cls();
  EXPECT_EQ(pic.GetImage().At(150, 100), 0xFF000000u);
}

TEST(PictureBox, CopiesGoThroughItsDeviceContext) {
  PictureBox from(4, 4), to(4, 4);
  from.hDC().FillRect(0, 0, 2, 2, RGB(9, 8, 7));
  to.hDC().BitBlt(2, 2, 2, 2, from.hDC(), 0, 0);
  EXPECT_EQ(to.hDC().GetPixel(3, 3), RGB(9, 8, 7));
  to.Resize(6, 6);
  EXPECT_EQ(to.ScaleWidth(), 6);
  // Resizing keeps the pixels already drawn.
  EXPECT_EQ(to.hDC().GetPixel(3, 3), RGB(9, 8, 7));
}

}  // namespace
}  // namespace qv::draw
