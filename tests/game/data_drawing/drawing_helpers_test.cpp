/*
 * Checks the drawing helpers by reading back pixels, cursor counts and captured message boxes. The
 * glow text tests draw on a black picture and look for the exact ring colours, since each pass
 * divides the text colour by a divisor that shrinks by a fixed step. Message box handler, clock,
 * wait hook and cursor count are shared by the whole process, so a test that changes one puts it
 * back.
 */
#include "game/data/drawing_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/draw/message_box.h"
#include "platform/sys/clock.h"
#include "platform/sys/cursor.h"
#include "platform/sys/events.h"

namespace {

using qv::draw::ColorRef;
using qv::draw::RGB;

// Exact colours present on the picture (fully covered pixels only).
std::set<ColorRef> Colours(const qv::draw::PictureBox& pic) {
  // Smoothed glyph edges add blended colours to the set, so tests look for particular colours
  // instead of comparing the whole set, except where nothing may be printed.
  std::set<ColorRef> out;
  for (uint32_t p : pic.GetImage().pixels) out.insert(qv::draw::ColorRefOf(p));
  return out;
}

// Collects message boxes instead of showing them. The handler keeps a pointer to this object, so
// the object must stay where it was built, and the destructor removes the handler before the
// pointer goes stale.
struct CapturedBoxes {
  std::vector<qv::draw::MessageBoxRequest> boxes;
  CapturedBoxes() {
    qv::draw::SetMessageBoxHandler([this](const qv::draw::MessageBoxRequest& r) { boxes.push_back(r); });
  }
  ~CapturedBoxes() { qv::draw::SetMessageBoxHandler(nullptr); }
};

qv::draw::PictureBox BlackPicture() {
  qv::draw::PictureBox pic(200, 80);
  pic.BackColor = RGB(0, 0, 0);
  // BackColor is set first so that Cls fills the picture with black.
  pic.Cls();
  pic.FontName = "Tahoma";
  pic.FontSize = 8.25f;
  return pic;
}

const std::array<qv::Int, 8> kAllDirs = {1, 1, 1, 1, 1, 1, 1, 1};

TEST(PrintGlowText, RingsStepTheColourByTheShrinkingDivisor) {
  CapturedBoxes captured;
  auto pic = BlackPicture();
  // The race choice's name: divisor 1.2, step 0.69, 2 passes. Outer ring colour / 1.2, inner
  // ring colour / 0.51 (saturating at 255), then the text in its own colour.
  modDeclareVar::PrintGlowText(pic, 10, 10, "Il", 0, 156, 94, 1.2f, 0.69f, 2, kAllDirs, 22, 0);
  auto colours = Colours(pic);
  EXPECT_TRUE(colours.count(RGB(0, 130, 78)));   // CInt(156 / 1.2), CInt(94 / 1.2)
  EXPECT_TRUE(colours.count(RGB(0, 255, 184)));  // CInt(305.9) capped, CInt(184.3)
  EXPECT_TRUE(colours.count(RGB(0, 156, 94)));
  EXPECT_TRUE(captured.boxes.empty());
  EXPECT_FLOAT_EQ(pic.FontSize, 8.25f);
  EXPECT_FALSE(pic.AutoRedraw);
  // Unlike the font size, the text colour stays set after the call.
  EXPECT_EQ(pic.ForeColor, RGB(0, 156, 94));
}

TEST(PrintGlowText, TheOuterRingLiesFurthestOut) {
  auto pic = BlackPicture();
  // A single direction keeps the rings from overlapping on the left, so one row of pixels shows
  // their order.
  std::array<qv::Int, 8> right_only = {0, 0, 0, 1, 0, 0, 0, 0};  // k 3: (+n, 0)
  modDeclareVar::PrintGlowText(pic, 10, 10, "I", 0, 156, 94, 1.2f, 0.69f, 2, right_only, 40, 0);
  // Along a row through the stem, from the right: outer ring, inner ring, then the text.
  const auto& img = pic.GetImage();
  int y = 10 + 30;
  std::vector<ColorRef> seen;
  for (int x = img.width - 1; x >= 0; --x) {
    // Blended edge pixels are skipped and runs of one colour are stored once, leaving just the
    // order of the three exact colours.
    uint32_t p = img.At(x, y);
    ColorRef c = qv::draw::ColorRefOf(p);
    if (c == RGB(0, 130, 78) || c == RGB(0, 255, 184) || c == RGB(0, 156, 94))
      if (seen.empty() || seen.back() != c) seen.push_back(c);
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], RGB(0, 130, 78));
  EXPECT_EQ(seen[1], RGB(0, 255, 184));
  EXPECT_EQ(seen[2], RGB(0, 156, 94));
}

TEST(PrintGlowText, NoPassesPrintsOnlyTheText) {
  auto pic = BlackPicture();
  modDeclareVar::PrintGlowText(pic, 10, 10, "Il", 83, 83, 255, 1, 0.69f, 0, kAllDirs, 24, 0);
  auto colours = Colours(pic);
  EXPECT_TRUE(colours.count(RGB(83, 83, 255)));
  // A second pass would divide by 1 - 0.69 = 0.31 and lift 83 to 267, capped at 255, so white
  // would reveal a ring.
  EXPECT_FALSE(colours.count(RGB(255, 255, 255)));
}

TEST(PrintGlowText, ADivisorReachingZeroIsReportedAndTheFontSizeComesBack) {
  CapturedBoxes captured;
  auto pic = BlackPicture();
  pic.FontSize = 12;
  // 0.69 - 0.69 = 0 on the second pass.
  modDeclareVar::PrintGlowText(pic, 10, 10, "Title", 83, 83, 255, 0.69f, 0.69f, 2, kAllDirs, 18, 0);
  // The failure is shown in one box and not thrown, and the settings must be restored on this path
  // too.
  ASSERT_EQ(captured.boxes.size(), 1u);
  EXPECT_EQ(captured.boxes[0].text, "Division by zero - error n. 11");
  EXPECT_EQ(captured.boxes[0].icon, qv::draw::MsgIcon::kCritical);
  EXPECT_FLOAT_EQ(pic.FontSize, 12);
  EXPECT_FALSE(pic.AutoRedraw);
}

TEST(PrintGlowText, ANegativeDivisorStopsEarlyButGivesThePictureItsSettingsBack) {
  CapturedBoxes captured;
  auto pic = BlackPicture();
  pic.FontSize = 12;
  // Dividing by -1 would give negative colour parts; the call ends before the first print and,
  // unlike division by zero, shows no box.
  modDeclareVar::PrintGlowText(pic, 10, 10, "Title", 83, 83, 255, -1, 0.69f, 2, kAllDirs, 18, 0);
  EXPECT_TRUE(captured.boxes.empty());
  EXPECT_FLOAT_EQ(pic.FontSize, 12);
  EXPECT_FALSE(pic.AutoRedraw);
  EXPECT_EQ(Colours(pic), std::set<ColorRef>{RGB(0, 0, 0)});  // nothing printed
}

TEST(PrintGlowText, WithTheDelayEachPassWaitsWhileEventsRun) {
  qv::sys::FakeClock clock(10.0);
  qv::sys::SetClock(&clock);
  // Each wait moves the fake clock on by 0.01 s, so the delay passes without real time.
  qv::sys::SetWaitHook([&] { clock.Advance(0.01); });
  auto pic = BlackPicture();
  modDeclareVar::PrintGlowText(pic, 10, 10, "Il", 83, 83, 255, 1, 0.69f, 2, kAllDirs, 24, qv::kTrue);
  // The hook and the clock pointer refer to locals of this test, so both are cleared before those
  // go out of scope.
  qv::sys::SetWaitHook(nullptr);
  qv::sys::SetClock(nullptr);
  // Two passes of 0.07 s each, in steps of the 0.01 s the hook advances.
  EXPECT_GE(clock.Seconds() - 10.0, 0.14 - 1e-9);
  // Steps of 0.01 s may carry each 0.07 s wait to 0.08 s, 0.16 s in all; a third pass would exceed
  // the limit.
  EXPECT_LE(clock.Seconds() - 10.0, 0.165);
}

TEST(SwapRedBlue, SwapsRedAndBlueAndIgnoresTheTopByte) {
  EXPECT_EQ(modRoutine::SwapRedBlue(0x00A1B2C3), 0x00C3B2A1);
  EXPECT_EQ(modRoutine::SwapRedBlue(qv::Long(0xFFA1B2C3u)), 0x00C3B2A1);
  EXPECT_EQ(modRoutine::SwapRedBlue(0x000000FF), 0x00FF0000);
  EXPECT_EQ(modRoutine::SwapRedBlue(0), 0);
}

// The count is stepped at least once and until it passes 5 in the wanted direction: down to -6,
// then up through zero to 6. Starting at 6, the one obligatory step gives 7.
TEST(ShowMouseCursor, ForcesTheCursorWhateverTheCountWas) {
  qv::sys::ResetCursor();
  modDeclareVar::ShowMouseCursor(qv::kFalse);
  EXPECT_EQ(qv::sys::CursorCount(), -6);
  EXPECT_FALSE(qv::sys::CursorVisible());
  modDeclareVar::ShowMouseCursor(qv::kTrue);
  EXPECT_EQ(qv::sys::CursorCount(), 6);
  modDeclareVar::ShowMouseCursor(qv::kTrue);  // already 6: one step only
  EXPECT_EQ(qv::sys::CursorCount(), 7);
  qv::sys::ResetCursor();
}

TEST(CreateMemDC, ABlackSourceDarkensAPageThroughBlendImage) {
  qv::draw::Canvas* dc = nullptr;
  modDeclareVar::CreateMemDC(qv::kTrue, 1024, 768, dc);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->width(), 1024);
  // The new canvas must start black, because it serves below as the dark source without being
  // painted.
  EXPECT_EQ(dc->GetPixel(1023, 767), 0);
  qv::draw::Canvas page(1024, 608);
  page.FillRect(0, 0, 1024, 608, RGB(255, 128, 0));
  // A strength of 160 leaves 255 - 160 = 95 parts of the page, and black adds nothing to them.
  modDeclareVar::BlendImage(page, 0, 0, 1024, 608, *dc, 0, 0, 1024, 768, 160);
  EXPECT_EQ(page.GetPixel(500, 300), RGB(95, 48, 0));  // 255 * 95 / 255, 128 * 95 / 255 = 47.7
  // With kFalse the call releases the canvas and sets the caller's pointer to null.
  modDeclareVar::CreateMemDC(qv::kFalse, 0, 0, dc);
  EXPECT_EQ(dc, nullptr);
}

}  // namespace
