// The game's window on Mesa's software renderer with no X server (SDL's offscreen driver).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/draw/display.h"
#include "platform/draw/message_box.h"
#include "platform/draw/surface.h"
#include "platform/sys/cursor.h"
#include "support/png_file.h"

namespace qv::draw {
namespace {

// A 3D frame as the renderer leaves it: a GL colour texture of the logical size, bottom row
// first. Here: blue above, green below, a red column at x 0.
class GlFrame : public FrameSource {
 public:
  GlFrame(int w, int h) : w_(w), h_(h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int row = 0; row < h; ++row)  // row 0 is the bottom
      for (int x = 0; x < w; ++x) px[size_t(row) * w + x] = x == 0 ? 0xFFFF0000u : row < h / 2 ? 0xFF00A000u : 0xFF0000C0u;
    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  }
  ~GlFrame() override { glDeleteTextures(1, &tex_); }
  int width() const override { return w_; }
  int height() const override { return h_; }
  unsigned gl_texture() const override { return tex_; }
  void ReadPixels(Image& out) override {
    out = Image(w_, h_);
    std::vector<uint32_t> px(size_t(w_) * h_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) out.At(x, y) = px[size_t(h_ - 1 - y) * w_ + x];
  }
  uint64_t version() const override { return 1; }

 private:
  int w_, h_;
  GLuint tex_ = 0;
};

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(Display::Get().Open()) << Display::Get().last_error();
  }
  void SetUp() override { Display::Get().CaptureSwaps(true); }
  void TearDown() override { Display::Get().CaptureSwaps(false); }

  // The window pixel showing the centre of logical pixel (x, y).
  static uint32_t Shown(int x, int y) {
    const Image& win = Display::Get().captured();
    const Display& d = Display::Get();
    double s = std::min(double(win.width) / d.logical_width(), double(win.height) / d.logical_height());
    int ox = (win.width - int(d.logical_width() * s + 0.5)) / 2, oy = (win.height - int(d.logical_height() * s + 0.5)) / 2;
    return win.At(ox + int((x + 0.5) * s), oy + int((y + 0.5) * s));
  }
};

int Diff(uint32_t a, uint32_t b) {
  int m = 0;
  for (int s = 0; s <= 16; s += 8) m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return m;
}

TEST_F(Window, EachRaceModeOpensFullScreenAndLeavingGivesTheDesktopBack) {
  for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}}) {
    auto dd = DirectDraw::Create();
    dd->SetCooperativeLevel(kCoopFullScreen | kCoopExclusive);
    dd->SetDisplayMode(w, h, 16);
    sys::ShowCursor(false);
    EXPECT_TRUE(Display::Get().full_screen());
    EXPECT_TRUE(SDL_GetWindowFlags(Display::Get().window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(Display::Get().logical_width(), w);
    auto primary = dd->CreatePrimary();
    auto back = primary->GetAttachedSurface();
    Canvas& dc = back->GetDC();
    dc.FillRect(0, 0, w, h, RGB(0, 0, 255));
    dc.FillRect(w - 10, h - 10, w, h, RGB(255, 255, 255));
    back->ReleaseDC();
    primary->Flip();
    // (A mode larger than the desktop is scaled down: look away from the square's edge.)
    EXPECT_EQ(Shown(w - 4, h - 4), 0xFFFFFFFFu) << w;
    EXPECT_EQ(Shown(w - 16, h - 16), 0xFF0000FFu) << w;
    EXPECT_EQ(Shown(0, 0), 0xFF0000FFu) << w;
    // The mouse in window pixels comes back in the mode's pixels.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(Display::Get().window(), &ww, &wh);
    int mx = ww / 2, my = wh / 2;
    Display::Get().WindowToLogical(mx, my);
    EXPECT_NEAR(mx, w / 2, 1) << w;
    EXPECT_NEAR(my, h / 2, 1) << w;
    dd->RestoreDisplayMode();
    EXPECT_FALSE(Display::Get().full_screen());
    EXPECT_FALSE(SDL_GetWindowFlags(Display::Get().window()) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    dd->RestoreDisplayMode();  // twice is safe
    sys::ResetCursor();
  }
}

TEST_F(Window, TheOverlayCompositesOverTheRenderedFrame) {
  auto dd = DirectDraw::Create();
  dd->SetDisplayMode(640, 480, 16);
  auto primary = dd->CreatePrimary();
  auto back = primary->GetAttachedSurface();
  Display::Get().MakeCurrent();
  auto frame = std::make_shared<GlFrame>(640, 480);
  back->AttachFrame(frame);
  back->ClearOverlay(0, 0, 640, 480);

  // A keyed blit of a gauge-like picture, a blended panel and the checkpoint text.
  auto strum = dd->CreateSurface(116, 80);
  Canvas& sd = strum->GetDC();
  sd.SetPen(RGB(255, 255, 0));
  for (int r = 0; r < 4; ++r) {
    sd.MoveTo(10 + r, 40);
    sd.LineTo(74 + r, 40);
  }
  sd.FillRect(40, 10, 44, 70, RGB(255, 255, 0));
  strum->ReleaseDC();
  strum->SetSrcColorKey(0, 0);
  back->BltFast(0, 390, *strum, nullptr, kBltWait | kBltSrcColorKey);
  Canvas panel(200, 120);
  panel.FillRect(0, 0, 200, 120, RGB(0, 0, 0));
  panel.SetBkMode(BkMode::kTransparent);
  panel.SetTextColor(RGB(255, 255, 255));
  panel.TextOut(20, 50, "3 - Remaining");
  Canvas& dc = back->GetDC();
  ASSERT_TRUE(dc.AlphaBlend(220, 50, 200, 120, panel, 0, 0, 200, 120, 196));
  dc.SelectFont(Font::Create({.face = "Tahoma", .height = 30, .weight = 900}));
  dc.SetBkMode(BkMode::kTransparent);
  dc.SetTextColor(RGB(255, 0, 0));
  dc.TextOut(190, 300, "Check Point + 30 sec.");
  back->ReleaseDC();
  primary->Flip();

  const Image& cpu = back->Composite();
  ASSERT_TRUE(test::WritePng(Display::Get().captured(), QV_ARTIFACTS_DIR "/draw_overlay_over_frame_window.png"));
  ASSERT_TRUE(test::WritePng(cpu, QV_ARTIFACTS_DIR "/draw_overlay_over_frame.png"));
  // Where nothing was drawn the frame shows, the right way up.
  EXPECT_EQ(Shown(600, 10), 0xFF0000C0u);
  EXPECT_EQ(Shown(600, 470), 0xFF00A000u);
  EXPECT_EQ(Shown(0, 10), 0xFFFF0000u);
  EXPECT_EQ(Shown(10, 395), 0xFF00A000u);  // the key lets the frame through
  EXPECT_EQ(Shown(41, 420), 0xFFFFFF00u);
  // The panel blended with the blue frame under it: 0xC0 * 59 / 255 = 44.4.
  EXPECT_EQ(Shown(225, 55), 0xFF00002Cu);
  // The window shows what reading the back buffer gives.
  int worst = 0;
  for (int y = 0; y < 480; y += 3)
    for (int x = 0; x < 640; x += 3) worst = std::max(worst, Diff(Shown(x, y), cpu.At(x, y)));
  EXPECT_LE(worst, 2);
  int red = 0;
  for (int y = 300; y < 330; ++y)
    for (int x = 190; x < 500; ++x) red += cpu.At(x, y) == 0xFFFF0000u;
  EXPECT_GT(red, 300);
}

TEST_F(Window, LaterFlipsShowTheOverlayAsItNowIs) {
  // Only what changed since the last flip reaches the window: what moved, what was cleared and
  // what is new must all show as reading the back buffer gives them, flip after flip.
  auto dd = DirectDraw::Create();
  dd->SetDisplayMode(640, 480, 16);
  auto primary = dd->CreatePrimary();
  auto back = primary->GetAttachedSurface();
  Display::Get().MakeCurrent();
  auto frame = std::make_shared<GlFrame>(640, 480);
  back->AttachFrame(frame);
  Canvas panel(60, 40);
  panel.FillRect(0, 0, 60, 40, RGB(255, 255, 255));
  for (int tick = 0; tick < 4; ++tick) {
    back->ClearOverlay(0, 0, 640, 480);
    Canvas& dc = back->GetDC();
    dc.FillRect(100 + 37 * tick, 20 + 29 * tick, 140 + 37 * tick, 50 + 29 * tick, RGB(255, 255, 0));
    if (tick % 2 == 0) dc.FillRect(0, 470, 640, 480, RGB(255, 0, 255));  // shown, gone, shown again
    ASSERT_TRUE(dc.AlphaBlend(500 - 20 * tick, 300, 60, 40, panel, 0, 0, 60, 40, 128));
    back->ReleaseDC();
    primary->Flip();
    const Image& cpu = back->Composite();
    int worst = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) worst = std::max(worst, Diff(Shown(x, y), cpu.At(x, y)));
    EXPECT_LE(worst, 2) << "tick " << tick;
  }
  // A redraw shows the same again.
  Image last = Display::Get().captured();
  Display::Get().Redraw();
  EXPECT_EQ(Display::Get().captured().pixels, last.pixels);
  dd->RestoreDisplayMode();
}

TEST_F(Window, AMessageBoxIsDrawnOverTheGameAndClosedWithEnter) {
  auto dd = DirectDraw::Create();
  dd->SetDisplayMode(640, 480, 16);
  auto primary = dd->CreatePrimary();
  auto back = primary->GetAttachedSurface();
  back->GetDC().FillRect(0, 0, 640, 480, RGB(0, 128, 0));
  back->ReleaseDC();
  primary->Flip();
  Image before = Display::Get().captured();
  Image during;
  int frames = 0;
  SetMessageBoxFrameHook([&](int frame) {
    frames = frame + 1;
    if (frame == 2) {
      during = Display::Get().captured();
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = SDLK_RETURN;
      SDL_PushEvent(&e);
    }
  });
  MsgBox("Division by zero - error n. 11", "Quarvex", MsgIcon::kCritical);
  SetMessageBoxFrameHook(nullptr);
  EXPECT_EQ(frames, 3);
  ASSERT_EQ(during.width, before.width);
  ASSERT_TRUE(test::WritePng(during, QV_ARTIFACTS_DIR "/draw_message_box.png"));
  int changed = 0;
  for (size_t i = 0; i < during.pixels.size(); ++i) changed += during.pixels[i] != before.pixels[i];
  EXPECT_GT(changed, 2000);
  // The corners still show the game.
  EXPECT_EQ(during.At(2, 2), before.At(2, 2));
  dd->RestoreDisplayMode();
}

}  // namespace
}  // namespace qv::draw
