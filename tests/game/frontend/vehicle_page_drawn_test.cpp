// The vehicle page drawn in the game window (offscreen, Mesa): the start window's start-up builds
// the preview on GL, a colour is stepped to yellow through the page's buttons, and the page, the
// preview turning in MainView and its F12 picture are looked at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/frontend/preview.h"
#include "game/frontend/set_up.h"
#include "game/frontend/vehicle_page.h"
#include "platform/draw/bmp.h"
#include "platform/draw/display.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/ui/driver.h"
#include "support/png_file.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
namespace pv = modDX6Windowed;
namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};
Rgb At(const qv::draw::Image& im, int x, int y) {
  const uint32_t p = im.At(x, y);
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}
bool Yellow(Rgb p) { return p.r > 140 && p.g > 140 && std::min(p.r, p.g) - p.b > 50; }

qv::draw::Image Crop(const qv::draw::Image& im, int x0, int y0, int w, int h) {
  qv::draw::Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.At(x, y) = im.At(x0 + x, y0 + y);
  return out;
}

TEST(VehiclePageDrawn, ThePreviewShowsTheChosenVehicleInItsColourTurningAndF12WritesIt) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  qv::snd::AudioDevice::UseSilent();
  qv::draw::Display& d = qv::draw::Display::Get();
  ASSERT_TRUE(d.Open("Quarvex", 1024, 768)) << d.last_error();
  d.CaptureSwaps(true);
  qv::sys::FakeClock clock(10.0);
  qv::sys::SetClock(&clock);
  qv::ui::Install();
  qv::test::GameFolder game;
  auto driver = std::make_unique<qv::ui::Driver>();
  driver->UseClock(&clock, 0.01);
  v::NCar[0] = 0;
  auto window = std::make_unique<qv::game::SetUp>();
  window->Show();
  ASSERT_TRUE(window->Ready());
  ASSERT_TRUE(pv::PreviewOpen());
  ASSERT_TRUE(dynamic_cast<qv::rm::OffscreenTarget*>(pv::pvTarget.get())) << "drawn with GL";

  driver->Click("imgMainMenu(1)");
  driver->Step(3);
  // Entry 0 is palette 1; five steps on it is yellow (palette 6).
  for (int i = 0; i < 5; ++i) driver->Click("cmdColorCar(1)");
  driver->Step(3);
  ASSERT_EQ(v::ColorCar[0], 0xFFFF00);
  auto& view = *window->Vehicle().MainView;
  int sx = 0, sy = 0;
  driver->ScreenPoint("MainView", 0, 0, sx, sy);
  const qv::draw::Image page = driver->Picture("SetUp");
  qv::test::WritePng(page, std::string(QV_ARTIFACTS_DIR) + "/vehicle_page1.png");
  // The game window's pixels as last drawn, in window-system pixels.
  const qv::draw::Image a = Crop(d.captured(), sx, sy, view.Width, view.Height);
  driver->Step(50);  // half a second of 10 ms timer events
  driver->Picture("SetUp");
  const qv::draw::Image b = Crop(d.captured(), sx, sy, view.Width, view.Height);
  qv::test::WritePng(a, std::string(QV_ARTIFACTS_DIR) + "/vehicle_page1_preview_a.png");
  qv::test::WritePng(b, std::string(QV_ARTIFACTS_DIR) + "/vehicle_page1_preview_b.png");
  // The background picture at the top corners; the yellow body about the middle.
  const auto back = qv::draw::LoadBmp(game.path() / "BackPreview.bmp");
  for (auto [x, bx] : {std::pair<int, int>{3, 1}, {view.Width - 4, 254}}) {
    const Rgb got = At(a, x, 3), want = At(back, bx, 2);
    EXPECT_NEAR(got.r, want.r, 14) << x;
    EXPECT_NEAR(got.g, want.g, 14) << x;
    EXPECT_NEAR(got.b, want.b, 14) << x;
  }
  int paint = 0;
  for (int y = view.Height / 4; y < view.Height * 3 / 4; ++y)
    for (int x = view.Width / 4; x < view.Width * 3 / 4; ++x) paint += Yellow(At(a, x, y)) ? 1 : 0;
  EXPECT_GT(paint, view.Width * view.Height / 40) << "yellow body paint about the middle";
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i] ? 1 : 0;
  EXPECT_GT(differ, a.pixels.size() / 50) << "the vehicle turns";

  // F12 with the preview focused.
  driver->Click("MainView");
  driver->Key(qv::sys::kVkF12);
  driver->Step(3);
  const fs::path file = game.path() / "CarImg0.bmp";
  ASSERT_TRUE(fs::exists(file));
  const auto shot = qv::draw::LoadBmp(file);
  EXPECT_EQ(shot.width, view.Width);
  EXPECT_EQ(shot.height, view.Height);
  int shotPaint = 0;
  for (size_t i = 0; i < shot.pixels.size(); ++i) {
    const uint32_t p = shot.pixels[i];
    shotPaint += Yellow({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)}) ? 1 : 0;
  }
  EXPECT_GT(shotPaint, view.Width * view.Height / 40);
  qv::test::WritePng(shot, std::string(QV_ARTIFACTS_DIR) + "/vehicle_carimg0.png");

  window->Unload();
  driver->Step(2);
  EXPECT_FALSE(pv::PreviewOpen());
  window.reset();
  driver.reset();
  qv::ui::Uninstall();
  qv::sys::SetClock(nullptr);
  d.CaptureSwaps(false);
}

}  // namespace
