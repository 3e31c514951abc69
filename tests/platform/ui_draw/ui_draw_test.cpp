// The window layer drawn on the game window (offscreen, Mesa): the test window clicked, dragged
// and typed into at computed coordinates through ImGui's pointer, with the same results as the
// headless driver, and its pictures with probes of what they show.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "platform/draw/canvas.h"
#include "platform/draw/display.h"
#include "platform/draw/font.h"
#include "platform/draw/picture_box.h"
#include "support/png_file.h"
#include "tests/platform/ui/ui_test_window.h"

namespace qv::ui::test {
namespace {

struct Size {
  int w, h;
};

class UiDrawn : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    draw::Display& d = draw::Display::Get();
    const Size s = GetParam();
    if (d.is_open() && (d.logical_width() != s.w || d.logical_height() != s.h))
      GTEST_SKIP() << "the window is open at another size in this process";
    ASSERT_TRUE(d.Open("Quarvex", s.w, s.h)) << d.last_error();
    d.CaptureSwaps(true);
    sys::SetClock(&clock);
    Install();
    driver = std::make_unique<Driver>();
    driver->UseClock(&clock, 0.01);
    window = std::make_unique<frmAll>(log);
  }
  void TearDown() override {
    window.reset();
    driver.reset();
    Uninstall();
    ResetProgramEnded();
    sys::SetClock(nullptr);
    draw::Display::Get().CaptureSwaps(false);
  }
  std::string Name(const std::string& what) const {
    return std::string(QV_ARTIFACTS_DIR) + "/ui_" + what + "_" + std::to_string(GetParam().w) + "x" +
           std::to_string(GetParam().h) + ".png";
  }
  // A press and release of the left button at a point of a control, through ImGui's pointer.
  void PointerClick(const std::string& name, float x = -1, float y = -1) {
    int sx = 0, sy = 0;
    driver->ScreenPoint(name, x, y, sx, sy);
    driver->PointerAt(float(sx), float(sy), false);
    driver->Step();
    driver->PointerAt(float(sx), float(sy), true);
    driver->Step();
    driver->PointerAt(float(sx), float(sy), false);
    driver->Step(2);
  }
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
  sys::FakeClock clock{50.0};
  Log log;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<frmAll> window;
};

TEST_P(UiDrawn, ClicksDragsAndTypingAtComputedPointsGiveTheDriversResults) {
  frmAll& w = *window;
  w.Show();
  driver->Step(2);
  Take();
  // The window lies centred in the game window.
  const Size s = GetParam();
  EXPECT_NEAR(w.ScreenLeft() + w.Width / 2, s.w / 2, 3);
  PointerClick("chkSound(0)");
  EXPECT_EQ(Take(), (Log{"chkSound(0).MouseDown(1)", "chkSound(0).Click", "chkSound(0).MouseUp(1)"}));
  EXPECT_EQ(w.chkSound.Value(), 1);
  // Topmost control under the pointer: the check box inside the frame, not the frame.
  PointerClick("chkHelicopter");
  EXPECT_EQ(Take(), (Log{"chkHelicopter.MouseDown(1)", "chkHelicopter.Click", "chkHelicopter.MouseUp(1)"}));
  w.fraPolice.Enabled = false;
  PointerClick("chkHelicopter");
  EXPECT_EQ(Take(), Log{});
  EXPECT_EQ(w.chkHeli.Value(), 1);
  w.fraPolice.Enabled = true;
  // The combo opens on a press, and a press on a row of its list picks it.
  PointerClick("cmbPlayRace");
  EXPECT_TRUE(w.cmbPlay.dropped());
  PointerClick("cmbPlayRace", 20, float(w.cmbPlay.Height + 2 * w.cmbPlay.RowHeight() + 3));
  EXPECT_EQ(w.cmbPlay.ListIndex(), 2);
  Take();
  // A thumb drag: Scroll on every step, Change once at the end, as the driver's drag gives.
  int sx = 0, sy = 0;
  driver->ScreenPoint("HScroll1", 17 + 8, 8, sx, sy);
  driver->PointerAt(float(sx), float(sy), true);
  driver->Step();
  for (int dx : {40, 80, 120}) {
    driver->PointerAt(float(sx + dx), float(sy + 30), true);  // dragging off the bar keeps the capture
    driver->Step();
  }
  driver->PointerAt(float(sx + 120), float(sy + 30), false);
  driver->Step(2);
  Log drag = Take();
  ASSERT_GE(drag.size(), 4u);
  EXPECT_EQ(drag.front(), "HScroll1.MouseDown(1)");
  EXPECT_EQ(drag.back(), "HScroll1.MouseUp(1)");
  EXPECT_EQ(drag[drag.size() - 2], "HScroll1.Change=" + std::to_string(w.HScroll1.Value()));
  const int dragged = w.HScroll1.Value();
  EXPECT_GT(dragged, 10);
  // The same drag through the driver's queue lands on the same value.
  w.HScroll1.SetValue(0);
  driver->Drag("HScroll1", 17 + 8, 8, 17 + 8 + 120, 38, 3);
  driver->Step();
  EXPECT_EQ(w.HScroll1.Value(), dragged);
  Take();
  // Typing: a click gives the focus, text arrives from the window system as UTF-8.
  PointerClick("txtName");
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "Ab\xE2\x82\xAC\xD0\xB6");
  SDL_PushEvent(&e);
  driver->Step(2);
  EXPECT_EQ(w.txtName.Text(), "Ab\x80");
  // Enter from the window system presses the default button.
  Take();
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&k);
  k.type = SDL_KEYUP;
  SDL_PushEvent(&k);
  driver->Step(2);
  EXPECT_EQ(Take(), (Log{"cmdGo.Click", "txtName.KeyUp(13)"}));
}

// Pixels of a text drawn by the canvas in the face and size given, on a plain ground.
draw::Image TextPicture(const std::string& text, const std::string& face, float points, bool bold, ColorRef ink,
                        ColorRef ground, int& width, int& height) {
  draw::FontSpec spec;
  spec.face = face;
  spec.height = -draw::PointsToPixels(points);
  spec.weight = bold ? 700 : 400;
  auto font = draw::Font::Create(spec);
  width = font->TextWidth(text);
  height = font->cell_height();
  draw::Canvas c(width, height, draw::PixelOf(ground));
  c.SelectFont(font);
  c.SetTextColor(ink);
  c.SetBkMode(draw::BkMode::kTransparent);
  c.TextOut(0, 0, text);
  return c.image();
}

// Where `part` lies in `whole` exactly, or (-1, -1).
std::pair<int, int> FindIn(const draw::Image& whole, const draw::Image& part) {
  for (int y = 0; y + part.height <= whole.height; ++y)
    for (int x = 0; x + part.width <= whole.width; ++x) {
      bool same = true;
      for (int py = 0; py < part.height && same; ++py)
        for (int px = 0; px < part.width && same; ++px) same = whole.At(x + px, y + py) == part.At(px, py);
      if (same) return {x, y};
    }
  return {-1, -1};
}

TEST_P(UiDrawn, PicturesShowTheCaptionInItsFaceTheEuroADisabledFrameAndADarkenedPicture) {
  frmAll& w = *window;
  w.Menu13.Caption = "Price 9 \x80";
  w.Menu13.BackTransparent = false;
  w.Menu13.BackColor = draw::RGB(0, 0, 0);
  w.Menu13.Move(10, 10, 140, 20);
  w.fraPolice.Enabled = false;
  // The page art darkened as the start window darkens it: black at alpha 160 over it.
  draw::Image art(200, 120, 0xFFC8B4A0u);
  w.MainView.surface().AutoRedraw = true;
  w.MainView.surface().SetPicture(art);
  draw::Canvas black(200, 120, 0xFF000000u);
  ASSERT_TRUE(w.MainView.surface().hDC().AlphaBlend(0, 0, 100, 120, black, 0, 0, 100, 120, 160));
  w.Show();
  driver->Step(2);
  const draw::Image shot = driver->Picture("frmAll");
  ASSERT_TRUE(qv::test::WritePng(shot, Name("window")));
  // What ImGui shows is the window as the layer composes it, pixel for pixel.
  const draw::Image composed = driver->Composed("frmAll");
  ASSERT_EQ(shot.width, composed.width);
  ASSERT_EQ(shot.height, composed.height);
  int differing = 0;
  for (size_t i = 0; i < shot.pixels.size(); ++i) differing += (shot.pixels[i] | 0xFF000000u) != composed.pixels[i];
  EXPECT_EQ(differing, 0);
  int tw = 0, th = 0;
  // The caption in bold Tahoma, found exactly in the caption bar.
  auto caption = TextPicture("Every control", "Tahoma", 8.25f, true, draw::RGB(255, 255, 255), draw::RGB(28, 70, 140), tw, th);
  auto at = FindIn(shot, caption);
  EXPECT_GE(at.first, 0) << "caption glyphs";
  EXPECT_LT(at.second, w.CaptionHeight() + 2);
  // The label's euro sign (byte 0x80) in its own face.
  auto euro = TextPicture("\x80", "Tahoma", 12, false, draw::RGB(255, 255, 255), draw::RGB(0, 0, 0), tw, th);
  EXPECT_GE(FindIn(shot, euro).first, 0) << "euro glyph";
  // The disabled frame's caption is grey.
  auto grey = TextPicture("Police Pursuit", "Tahoma", 8.25f, false, draw::RGB(141, 141, 141), w.fraPolice.BackColor, tw, th);
  EXPECT_GE(FindIn(shot, grey).first, 0) << "disabled frame caption";
  // Darkened: each channel * 95 / 255, rounded; the other half keeps the art.
  const int cx = 2 + w.MainView.Left, cy = 2 + w.CaptionHeight() + w.MainView.Top;
  const uint32_t dark = shot.At(cx + 50, cy + 60) | 0xFF000000u;
  EXPECT_EQ(dark, 0xFF000000u | (((0xC8 * 95 + 127) / 255) << 16) | (((0xB4 * 95 + 127) / 255) << 8) | ((0xA0 * 95 + 127) / 255));
  EXPECT_EQ(shot.At(cx + 150, cy + 60) | 0xFF000000u, 0xFFC8B4A0u);
}

TEST_P(UiDrawn, AMessageBoxIsDrawnOverTheWindowInTheCanvasFaceAndClosedWithEnter) {
  frmAll& w = *window;
  w.Show();
  driver->Step();
  draw::Image during;
  driver->answer_boxes = false;
  driver->on_box = [&](Window&, const std::string&) {
    driver->Step(2);
    during = driver->Picture("frmAll");
    const draw::Image whole = draw::Display::Get().captured();
    qv::test::WritePng(whole, Name("message_box"));
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&k);
  };
  draw::MsgBox("Costs 5 \x80 - error n. 11", "Quarvex", draw::MsgIcon::kCritical);
  EXPECT_EQ(driver->boxes, Log{"Costs 5 \x80 - error n. 11"});
  ASSERT_FALSE(during.Empty());
  int tw = 0, th = 0;
  auto euro = TextPicture("\x80", "Tahoma", 8.25f, false, draw::RGB(235, 235, 235), draw::RGB(24, 28, 40), tw, th);
  EXPECT_GE(FindIn(draw::Display::Get().captured(), euro).first, 0);
  EXPECT_TRUE(w.Shown());
}

// A records window: borderless, at constant opacity 178 with a drop shadow, over a white page.
class frmRecords : public Window {
 public:
  frmRecords() : Window("frmRecords") {
    Border = WindowBorder::kNone;
    Opacity = 178;
    DropShadow = true;
    BackColor = draw::RGB(0, 0, 128);
    Move(0, 0, 300, 200);
    cmdClose.Move(100, 150, 100, 26);
    cmdClose.Caption = "Close";
    cmdClose.Click = [this] { Unload(); };
  }
  Button& cmdClose = Add<Button>("cmdClose");
};

TEST_P(UiDrawn, TheMainWindowIsTheGameWindowAndABorderlessModalBlendsOverItWithAShadow) {
  Window main("frmSetUp");
  main.IsMain = true;
  main.Caption = "Quarvex NET - 2007";
  main.BackColor = draw::RGB(255, 255, 255);
  main.Show();
  driver->Step();
  draw::Display& d = draw::Display::Get();
  EXPECT_STREQ(SDL_GetWindowTitle(d.window()), "Quarvex NET - 2007");
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(d.window(), &dw, &dh);
  EXPECT_EQ(main.Width, dw);
  EXPECT_EQ(main.Height, dh);
  frmRecords rec;
  draw::Image shot;
  driver->WhenShown("frmRecords", [&](Window&) {
    driver->Step(2);
    shot = d.captured();
    qv::test::WritePng(shot, Name("records"));
    PointerClick("cmdClose");
  });
  rec.Show(kModal);
  ASSERT_FALSE(shot.Empty());
  EXPECT_FALSE(rec.Loaded());
  // Navy at 178 over white: 255 * 77 / 255 = 77 for red and green, (128 * 178 + 255 * 77) / 255 for blue.
  const int x = rec.ScreenLeft() + 10, y = rec.ScreenTop() + 10;
  const uint32_t p = shot.At(x, y);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 77, 2);
  EXPECT_NEAR(int(p & 0xFF), (128 * 178 + 255 * 77) / 255, 2);
  // The shadow darkens the white page just beyond the window's lower right corner.
  const uint32_t s = shot.At(rec.ScreenLeft() + rec.Width + 3, rec.ScreenTop() + rec.Height + 3);
  EXPECT_LT(int((s >> 16) & 0xFF), 250);
  EXPECT_EQ(shot.At(rec.ScreenLeft() + rec.Width + 30, rec.ScreenTop() + 10) | 0xFF000000u, 0xFFFFFFFFu);
}

TEST_P(UiDrawn, ABoxWhileTheRaceHoldsTheFullScreenIsDrawnOverTheRacesLastFrame) {
  draw::Display& d = draw::Display::Get();
  d.EnterFullScreen(640, 480);
  d.Compose(0, nullptr, draw::Image(640, 480, 0xFF008000u));
  d.Swap();
  struct Owner : sys::EventSink {
  } owner;
  sys::SetEventSink(&owner);
  draw::Image during;
  driver->answer_boxes = false;
  driver->on_box = [&](Window&, const std::string&) {
    driver->Step(2);
    during = d.captured();
    driver->AnswerBox();
  };
  draw::MsgBox("The race display failed", "Quarvex", draw::MsgIcon::kCritical);
  EXPECT_EQ(sys::CurrentEventSink(), &owner);
  ASSERT_FALSE(during.Empty());
  qv::test::WritePng(during, Name("box_over_race"));
  // The race's frame still shows around the box.
  EXPECT_EQ(during.At(during.width / 2, 4) | 0xFF000000u, 0xFF008000u);
  EXPECT_NE(during.At(during.width / 2, during.height / 2) | 0xFF000000u, 0xFF008000u);
  d.LeaveFullScreen();
  TakeWindowBack();
  EXPECT_EQ(sys::CurrentEventSink(), LayerSink());
}

TEST_P(UiDrawn, TakingTheWindowBackLeavesNoButtonHeld) {
  frmAll& w = *window;
  w.Show();
  int sx = 0, sy = 0;
  driver->ScreenPoint("cmdGo", -1, -1, sx, sy);
  driver->PointerAt(float(sx), float(sy), true);
  driver->Step(2);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  // The race takes the window with the button down and gives it back after.
  struct Owner : sys::EventSink {
  } race;
  sys::SetEventSink(&race);
  TakeWindowBack();
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  Take();
  driver->Step(3);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  // Nothing was clicked by the press that the race swallowed.
  for (const auto& s : Take()) EXPECT_NE(s, "cmdGo.Click");
}

INSTANTIATE_TEST_SUITE_P(Sizes, UiDrawn, ::testing::Values(Size{1024, 768}, Size{1280, 1024}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
}  // namespace qv::ui::test
