/*
 * Checks the display layer without a real screen, through the headless backend. A back buffer is
 * seen as two layers: an attached frame below and an overlay above, which GetDC, Blt and BltFast
 * draw into; Composite gives the merged picture. Most tests draw into the overlay, release the
 * device context and then compare composite pixels with the frame's colour. The rest cover
 * flipping, bitmap files, the cursor, the screen size in twips and text drawn through a window or
 * at an angle.
 */
#include "platform/draw/surface.h"

#include <gtest/gtest.h>

#include "platform/draw/bmp.h"
#include "platform/draw/picture_box.h"
#include "platform/draw/screen.h"
#include "platform/sys/cursor.h"
#include "platform/sys/error.h"
#include "support/temp_dir.h"

namespace qv::draw {
namespace {

// Each test starts with a 640 by 480 16-bit mode, a primary with one back buffer, and a plain
// 0xFF336699 frame under it. A pixel of that colour in a composite therefore means the overlay is
// see-through there.
class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    dd = DirectDraw::Create(DirectDraw::Backend::kHeadless);
    dd->SetCooperativeLevel(kCoopFullScreen | kCoopExclusive);
    // The mode has to come before the primary: CreatePrimary throws when no mode is set.
    dd->SetDisplayMode(640, 480, 16);
    primary = dd->CreatePrimary(1, true);
    back = primary->GetAttachedSurface();
    frame = std::make_shared<ImageFrame>(Image(640, 480, 0xFF336699u));
    back->AttachFrame(frame);
  }
  std::shared_ptr<DirectDraw> dd;
  std::shared_ptr<Surface> primary, back;
  std::shared_ptr<ImageFrame> frame;
};

TEST_F(Race, ThePrimaryHasOneBackBufferOfTheModeSize) {
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind(), Surface::Kind::kBackBuffer);
  EXPECT_EQ(back->Width(), 640);
  EXPECT_EQ(back->Height(), 480);
  EXPECT_TRUE(dd->in_race_mode());
}

TEST_F(Race, ColourKeyedBltFastLeavesTheFrameShowingThroughTheKey) {
  auto strum = dd->CreateSurface(4, 2);
  strum->Fill(0xFF000000u);
  Canvas& dc = strum->GetDC();
  // RGB() keeps red in the low byte, while image pixels are 0xAARRGGBB. White reads the same both
  // ways, but red is 0xFFFF0000 in a composite.
  dc.SetPixel(1, 0, RGB(255, 255, 255));
  strum->ReleaseDC();
  strum->SetSrcColorKey(0, 0);
  back->BltFast(10, 20, *strum, nullptr, kBltWait | kBltSrcColorKey);
  EXPECT_EQ(back->Composite().At(10, 20), 0xFF336699u);
  EXPECT_EQ(back->Composite().At(11, 20), 0xFFFFFFFFu);
  // Without the flag the key is ignored.
  back->BltFast(10, 20, *strum, nullptr, kBltWait);
  EXPECT_EQ(back->Composite().At(10, 20), 0xFF000000u);
}

TEST_F(Race, BltStretchesASourceRectangle) {
  auto map = dd->CreateSurface(2, 2);
  Canvas& dc = map->GetDC();
  dc.SetPixel(1, 1, RGB(255, 0, 0));
  map->ReleaseDC();
  // Right and bottom are exclusive, so the source is column 1, rows 0 and 1. Stretched to 8 rows,
  // each source row covers 4: y 3 is still black, y 4 is the first red one, and x 4 lies outside.
  SurfRect src{1, 0, 2, 2}, dst{0, 0, 4, 8};
  back->Blt(&dst, *map, &src, kBltWait);
  EXPECT_EQ(back->Composite().At(3, 3), 0xFF000000u);
  EXPECT_EQ(back->Composite().At(3, 4), 0xFFFF0000u);
  EXPECT_EQ(back->Composite().At(4, 4), 0xFF336699u);
}

TEST_F(Race, ViewportClearMakesTheOverlaySeeThroughInsideItsRectangleOnly) {
  Canvas& dc = back->GetDC();
  // Covers the whole frame first, so the frame's colour can come back just where the overlay is
  // cleared.
  dc.FillRect(0, 0, 640, 480, RGB(255, 0, 0));
  back->ReleaseDC();
  back->ClearOverlay(0, 0, 100, 50);
  EXPECT_EQ(back->Composite().At(99, 49), 0xFF336699u);
  EXPECT_EQ(back->Composite().At(100, 49), 0xFFFF0000u);
  EXPECT_EQ(back->Composite().At(0, 50), 0xFFFF0000u);
}

TEST_F(Race, TextDrawnEveryTickDoesNotPileUpOnceTheViewportIsCleared) {
  FontSpec spec{.face = "Tahoma", .height = 26, .weight = 900};
  auto font = Font::Create(spec);
  auto draw = [&] {
    Canvas& dc = back->GetDC();
    dc.SelectFont(font);
    dc.SetBkMode(BkMode::kTransparent);
    dc.SetTextColor(RGB(255, 0, 0));
    dc.TextOut(20, 100, "Pause Game");
    back->ReleaseDC();
  };
  // The reference picture also starts from a cleared overlay, so it holds exactly one drawing of
  // the text.
  back->ClearOverlay(0, 0, 640, 480);
  draw();
  Image once = back->Composite();
  for (int tick = 0; tick < 5; ++tick) {
    back->ClearOverlay(0, 0, 640, 480);
    draw();
  }
  EXPECT_EQ(back->Composite().pixels, once.pixels);
  // Without the clear the see-through edges of the glyphs darken toward the text colour.
  for (int tick = 0; tick < 5; ++tick) draw();
  EXPECT_NE(back->Composite().pixels, once.pixels);
}

TEST_F(Race, AfterAFlipTheBackBufferHoldsTheFrameJustShown) {
  Canvas& dc = back->GetDC();
  dc.FillRect(5, 5, 6, 6, RGB(0, 255, 0));
  back->ReleaseDC();
  // A copy taken before the flip, since both surfaces are compared with it afterwards.
  Image shown = back->Composite();
  primary->Flip();
  EXPECT_EQ(primary->flip_count(), 1u);
  EXPECT_EQ(back->Composite().pixels, shown.pixels);
  EXPECT_EQ(primary->Composite().pixels, shown.pixels);
  // The screenshot at the start of the next tick: the 16-bit screen as a 16-bit bitmap.
  test::TempDir dir;
  SaveSurfaceBmp(*back, dir.path() / "Race0Img00000.bmp", dd->mode_bits());
  Image saved = LoadBmp(dir.path() / "Race0Img00000.bmp");
  EXPECT_EQ(saved.At(5, 5), 0xFF00FF00u);
  // Worked out: 0x33 keeps 5 bits, 6, and widens to 48 + 1 = 0x31; 0x66 keeps 6 bits, 25, giving
  // 100 + 1 = 0x65; 0x99 keeps 19, giving 152 + 4 = 0x9C.
  EXPECT_EQ(saved.At(0, 0), 0xFF31659Cu);  // 0x336699 in 5-6-5
}

TEST_F(Race, ColourFillOfTheBackBufferClearsTheOverlayAndShowsWhereNoFrameIs) {
  Canvas& dc = back->GetDC();
  dc.FillRect(0, 0, 640, 480, RGB(255, 0, 0));
  back->ReleaseDC();
  // With a frame attached the fill could not be told from the picture beneath, so the frame goes
  // first. The colour is 0.2, 0.8 and 1.0 of 255: 0x33, 0xCC, 0xFF.
  back->AttachFrame(nullptr);
  back->Fill(CreateColorRGB(0.2f, 0.8f, 1.0f));
  EXPECT_EQ(back->Composite().At(320, 240), 0xFF33CCFFu);
}

TEST_F(Race, AlphaBlendOnTheBackBufferBlendsWithTheFrame) {
  Canvas panel(2, 2);
  panel.FillRect(0, 0, 2, 2, RGB(255, 255, 255));
  Canvas& dc = back->GetDC();
  // The overlay is still untouched here, so the blend has to take its destination colours from the
  // frame.
  ASSERT_TRUE(dc.AlphaBlend(0, 0, 2, 2, panel, 0, 0, 2, 2, 196));
  back->ReleaseDC();
  // 0x33 = 51, 0x66 = 102, 0x99 = 153 under white at 196.
  uint32_t want = 0xFF000000u | uint32_t((255 * 196 + 51 * 59 + 127) / 255) << 16 |
                  uint32_t((255 * 196 + 102 * 59 + 127) / 255) << 8 | uint32_t((255 * 196 + 153 * 59 + 127) / 255);
  EXPECT_EQ(back->Composite().At(1, 1), want);
}

TEST_F(Race, TheMirrorCopiesTheRenderedCornerMirroredFromTheBackBuffer) {
  Image& f = frame->image();
  // Each column stores its own x in the blue byte, so a copied pixel tells which column it came
  // from.
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 50; ++y) f.At(x, y) = 0xFF000000u | uint32_t(x);
  auto mirror = dd->CreateSurface(200, 100);
  Canvas& md = mirror->GetDC();
  Canvas& bd = back->GetDC();
  // Two device contexts may be held together when they belong to different surfaces. Columns 99
  // down to 0 are doubled in width: destination 0 reads 99, 2 reads 98 and 199 reads 0.
  md.StretchBlt(0, 0, 200, 100, bd, 99, 0, -100, 50);
  back->ReleaseDC();
  mirror->ReleaseDC();
  EXPECT_EQ(mirror->Composite().At(0, 0) & 0xFF, 99u);
  EXPECT_EQ(mirror->Composite().At(199, 99) & 0xFF, 0u);
  EXPECT_EQ(mirror->Composite().At(2, 0) & 0xFF, 98u);
}

TEST_F(Race, ReadingPartOfTheBackBufferThenAllOfItGivesTheWholeComposite) {
  Canvas& dc = back->GetDC();
  dc.FillRect(300, 200, 340, 240, RGB(255, 255, 255));
  back->ReleaseDC();
  EXPECT_EQ(back->CompositeRegion(0, 0, 10, 10).At(5, 5), 0xFF336699u);
  // Changed after a first partial read, so a merged picture kept from earlier must not hide the
  // new pixel.
  frame->image().At(600, 400) = 0xFF00FF00u;  // a new frame
  // The returned image is indexed by surface coordinates, not from the region's corner: (600, 400)
  // lies inside the 20 by 20 area at (590, 390).
  EXPECT_EQ(back->CompositeRegion(590, 390, 20, 20).At(600, 400), 0xFF00FF00u);
  Image whole = back->Composite();
  Image expected(640, 480, 0xFF336699u);
  for (int y = 200; y < 240; ++y)
    for (int x = 300; x < 340; ++x) expected.At(x, y) = 0xFFFFFFFFu;
  expected.At(600, 400) = 0xFF00FF00u;
  EXPECT_EQ(whole.pixels, expected.pixels);
}

TEST_F(Race, ADeviceContextIsHeldOnceAtATime) {
  back->GetDC();
  EXPECT_THROW(back->GetDC(), Error);
  // The refused second GetDC leaves the first hold in place, so one release succeeds and the next
  // throws.
  back->ReleaseDC();
  EXPECT_THROW(back->ReleaseDC(), Error);
}

TEST_F(Race, LeavingTheRaceDisplayIsSafeTwiceAndShowsTheCursor) {
  // The cursor state is shared outside the fixture, so it is reset before being hidden.
  sys::ResetCursor();
  sys::ShowCursor(false);
  dd->RestoreDisplayMode();
  EXPECT_TRUE(sys::CursorVisible());
  EXPECT_FALSE(dd->in_race_mode());
  dd->RestoreDisplayMode();
  EXPECT_FALSE(dd->in_race_mode());
}

TEST(DirectDraw, SurfacesFromBitmapsAndBadSizes) {
  auto dd = DirectDraw::Create(DirectDraw::Backend::kHeadless);
  EXPECT_THROW(dd->CreatePrimary(), Error);  // no mode yet
  EXPECT_THROW(dd->CreateSurface(0, 10), Error);
  test::TempDir dir;
  Image img(3, 2, 0xFF102030u);
  img.At(2, 1) = 0xFFFFFFFFu;
  SaveBmp(img, dir.path() / "a.bmp");
  auto s = dd->CreateSurfaceFromBmp(dir.path() / "a.bmp");
  EXPECT_EQ(s->Width(), 3);
  EXPECT_EQ(s->Composite().At(2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(s->Composite().At(0, 0), 0xFF102030u);
}

TEST(Bmp, RoundTripsInEachDepthTheGameWrites) {
  test::TempDir dir;
  Image img(5, 3, 0xFF000000u);
  img.At(0, 0) = 0xFFFF0000u;
  img.At(4, 2) = 0xFF00FF00u;
  img.At(2, 1) = 0xFF123456u;
  SaveBmp(img, dir.path() / "24.bmp", BmpDepth::k24);
  EXPECT_EQ(LoadBmp(dir.path() / "24.bmp").pixels, img.pixels);
  SaveBmp(img, dir.path() / "16.bmp", BmpDepth::k16);
  Image s16 = LoadBmp(dir.path() / "16.bmp");
  EXPECT_EQ(s16.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(s16.At(4, 2), 0xFF00FF00u);
  // 0x12 becomes 2, then 0x10; 0x34 becomes 13, then 0x34; 0x56 becomes 10, then 80 + 2 = 0x52.
  EXPECT_EQ(s16.At(2, 1), 0xFF103452u);  // 5-6-5 with the high bits replicated
  Image pal(2, 1);
  pal.palette = {0xFF000000u, 0xFFABCDEFu};
  pal.indexes = {1, 0};
  // The pixels must agree with the palette and indexes: index 1 is 0xFFABCDEF and index 0 is
  // black.
  pal.pixels = {0xFFABCDEFu, 0xFF000000u};
  SaveBmp(pal, dir.path() / "8.bmp", BmpDepth::k8);
  Image s8 = LoadBmp(dir.path() / "8.bmp");
  EXPECT_EQ(s8.pixels, pal.pixels);
  EXPECT_EQ(s8.indexes, pal.indexes);
}

}  // namespace
}  // namespace qv::draw

namespace qv::draw {
namespace {

TEST_F(Race, TheRaceWindowsOwnTextDrawsOverTheFrame) {
  // The box draws on the back buffer's window canvas, and its text must turn up in the back
  // buffer's composite.
  PictureBox window(back->window_canvas());
  window.FontName = "MS Sans Serif";
  window.ForeColor = RGB(255, 255, 0);
  window.FontSize = 20;
  window.hDC().TextOut(210, 100, "WRONG WAY");
  window.FontSize = 8;
  int yellow = 0;
  const Image& shown = back->Composite();
  for (int y = 100; y < 140; ++y)
    for (int x = 210; x < 400; ++x) yellow += shown.At(x, y) == 0xFFFFFF00u;
  EXPECT_GT(yellow, 100);
  EXPECT_EQ(shown.At(205, 100), 0xFF336699u);
  EXPECT_GT(window.hDC().TextWidth("WRONG WAY"), 0);
}

TEST_F(Race, TheScreenIsTheLogicalModeInTwipsAndComesBackAfterwards) {
  // A twip is 1/1440 inch, so at 96 dots per inch one pixel is 15 twips and 640 pixels are 9600.
  EXPECT_EQ(ScreenWidthTwips(), 640 * 15);
  EXPECT_EQ(ScreenHeightTwips(), 480 * 15);
  // The start lights centre: CInt(screen width in twips / 15 / 2).
  EXPECT_EQ(ScreenWidthTwips() / kTwipsPerPixel / 2, 320);
  dd->RestoreDisplayMode();
  EXPECT_EQ(Screen().width, 1024);
}

TEST(Canvas, EscapementTurnsTheTextCounterClockwise) {
  Canvas c(200, 200);
  // Escapement is in tenths of a degree, so 900 is a quarter turn.
  c.SelectFont(Font::Create({.face = "Tahoma", .height = 20, .escapement = 900}));
  c.SetBkMode(BkMode::kTransparent);
  c.SetTextColor(RGB(255, 255, 255));
  c.TextOut(50, 150, "WRONG WAY");
  // The limits start beyond the opposite edges, so the first inked pixel sets all four.
  int left = 200, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (c.GetPixel(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_GT(bottom - top, 2 * (right - left));  // upright, reading upwards
  EXPECT_LE(bottom, 152);
  EXPECT_GE(left, 49);
}

}  // namespace
}  // namespace qv::draw
