// The vehicle page as a player meets it, in the game's window on Mesa's software renderer with
// no X server: a car and a motorbike chosen with the vehicle bar and "Vehicle Type", a colour
// stepped on car 3 and motorbike 53 seen repainted, F12 on the preview, a race started and ended
// with Esc, and the preview back and turning with the same vehicle; a second start shows it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/frontend/preview.h"
#include "game/frontend/set_up.h"
#include "game/frontend/vehicle_page.h"
#include "game/seam_builder.h"
#include "platform/draw/bmp.h"
#include "platform/draw/display.h"
#include "platform/sys/binary_io.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/ui/driver.h"
#include "offline_start_seams.h"
#include "support/png_file.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
namespace pv = modDX6Windowed;
namespace fs = std::filesystem;
using Win = qv::game::SetUp;

int FacesOf(const qv::rm::MeshBuilder& m, uint32_t rgb) {
  int n = 0;
  for (const auto& f : m.Faces()) n += f.color == (0xFF000000u | rgb) ? 1 : 0;
  return n;
}

class VehicleRunOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qv::snd::AudioDevice::UseSilent();
    qv::draw::Display& d = qv::draw::Display::Get();
    ASSERT_TRUE(d.Open("Quarvex NET - 2007", 1024, 768)) << d.last_error();
    d.CaptureSwaps(true);
    qv::sys::SetClock(&clock_);
    qv::ui::Install();
    driver_ = std::make_unique<qv::ui::Driver>();
    driver_->UseClock(&clock_, 0.01);
    // The race's waits pass at once; while a race holds the window, Esc ends it.
    qv::sys::SetWaitHook([this] {
      clock_.Advance(1.0 / 120.0);
      if (qv::sys::CurrentEventSink() == qv::ui::LayerSink() || !window_ || !window_->Racing()) {
        race_waits_ = 0;
        return;
      }
      if (++race_waits_ % 400 == 0) {
        qv::sys::InputEvent e;
        e.key_code = 27;
        e.type = qv::sys::InputEvent::Type::kKeyDown;
        qv::sys::PostEvent(e);
        e.type = qv::sys::InputEvent::Type::kKeyUp;
        qv::sys::PostEvent(e);
      }
    });
  }
  void TearDown() override {
    window_.reset();
    driver_.reset();
    qv::ui::Uninstall();
    qv::ui::ResetProgramEnded();
    qv::sys::SetWaitHook({});
    qv::sys::SetClock(nullptr);
    qv::draw::Display::Get().CaptureSwaps(false);
  }
  Win& Open() {
    window_ = std::make_unique<Win>(qv::test::OfflineStartSeams());
    window_->Show();
    return *window_;
  }
  void PointerClick(const std::string& name) {
    int sx = 0, sy = 0;
    driver_->ScreenPoint(name, -1, -1, sx, sy);
    driver_->PointerAt(float(sx), float(sy), false);
    driver_->Step();
    driver_->PointerAt(float(sx), float(sy), true);
    driver_->Step();
    driver_->PointerAt(float(sx), float(sy), false);
    driver_->Step(2);
    driver_->ReleasePointer();
  }
  void Click(const std::string& name) {
    driver_->Click(name);
    driver_->Step(2);
  }
  void BarTo(int position) {
    auto& bar = *window_->Vehicle().HScroll1;
    while (bar.Value() < position) {
      driver_->ScrollStep("HScroll1", +1);
      driver_->Step(2);
    }
  }
  // MainView as shown in the game window now.
  qv::draw::Image View(const std::string& name) {
    driver_->Picture("SetUp");
    const qv::draw::Image& shot = qv::draw::Display::Get().captured();
    const auto& view = *window_->Vehicle().MainView;
    int sx = 0, sy = 0;
    driver_->ScreenPoint("MainView", 0, 0, sx, sy);
    qv::draw::Image out(view.Width, view.Height);
    for (int y = 0; y < view.Height; ++y)
      for (int x = 0; x < view.Width; ++x) out.At(x, y) = shot.At(sx + x, sy + y);
    EXPECT_TRUE(qv::test::WritePng(out, fs::path(QV_ARTIFACTS_DIR) / ("vehicle_run_" + name + ".png")));
    return out;
  }

  qv::sys::FakeClock clock_{100.0};
  qv::test::GameFolder game_;
  std::unique_ptr<qv::ui::Driver> driver_;
  std::unique_ptr<Win> window_;
  int race_waits_ = 0;
};

TEST_F(VehicleRunOffscreen, APlayerChoosesAVehicleStepsItsColourRacesAndComesBackToItTurning) {
  Win& w = Open();
  ASSERT_TRUE(w.Ready());
  ASSERT_TRUE(driver_->boxes.empty()) << driver_->boxes[0];
  ASSERT_TRUE(dynamic_cast<qv::rm::OffscreenTarget*>(pv::pvTarget.get())) << "the preview draws with GL";
  auto& page = w.Vehicle();
  PointerClick("imgMainMenu(1)");
  ASSERT_TRUE(w.picView[1]->Visible);
  // Car 3, then motorbike 53.
  BarTo(3);
  EXPECT_EQ(v::NCar[0], 3);
  EXPECT_EQ(pv::ShownCar, 3);
  View("car3");
  Click("Menu(5)");
  EXPECT_EQ(page.LabMnu5->Caption, " Moto");
  EXPECT_EQ(v::NCar[0], 50);
  BarTo(3);
  EXPECT_EQ(v::NCar[0], 53);
  EXPECT_EQ(pv::ShownCar, 53);
  EXPECT_EQ(page.LabN->Caption, qv::sys::TrimBlanks(v::Vehicles[53].NameCar));
  View("moto53");
  const qv::Long old = v::ColorCar[3];
  ASSERT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0);
  // A colour step on car 3 reaches motorbike 53 when it is shown again.
  Click("Menu(5)");
  BarTo(3);
  ASSERT_EQ(v::NCar[0], 3);
  Click("cmdColorCar(1)");
  const qv::Long now = v::ColorCar[3];
  ASSERT_NE(now, old);
  EXPECT_GT(FacesOf(*pv::pvCarMesh[3], uint32_t(now)), 0);
  EXPECT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0) << "not shown yet";
  Click("Menu(5)");
  BarTo(3);
  ASSERT_EQ(v::NCar[0], 53);
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0);
  EXPECT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(now)), 0);
  View("moto53_repainted");

  // F12 on the preview: CarImg53.bmp of the preview's size in the game folder.
  Click("MainView");
  driver_->Key(qv::sys::kVkF12);
  driver_->Step(3);
  const fs::path file = game_.path() / "CarImg53.bmp";
  ASSERT_TRUE(fs::exists(file));
  const auto shot = qv::draw::LoadBmp(file);
  EXPECT_EQ(shot.width, page.MainView->Width);
  EXPECT_EQ(shot.height, page.MainView->Height);
  EXPECT_TRUE(driver_->boxes.empty());

  // A race, ended with Esc; the preview is built again with the same vehicle and turns.
  PointerClick("imgMainMenu(7)");
  EXPECT_EQ(w.RacesStarted(), 1);
  EXPECT_FALSE(w.Racing());
  EXPECT_TRUE(driver_->boxes.empty()) << driver_->boxes[0];
  PointerClick("imgMainMenu(1)");
  EXPECT_TRUE(w.TimerView.TimerEnabled());
  EXPECT_TRUE(pv::PreviewOpen());
  EXPECT_EQ(v::NCar[0], 53);
  EXPECT_EQ(pv::ShownCar, 53);
  const qv::draw::Image a = View("after_race_a");
  driver_->Step(50);  // half a second of 10 ms timer events
  const qv::draw::Image b = View("after_race_b");
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i] ? 1 : 0;
  EXPECT_GT(differ, a.pixels.size() / 50) << "the vehicle turns";
  EXPECT_EQ(pv::ShownCar, 53);
  PointerClick("imgMainMenu(8)");
  EXPECT_FALSE(w.Loaded());
  EXPECT_FALSE(pv::PreviewOpen());

  // A second start shows the motorbike again.
  Win& again = Open();
  ASSERT_TRUE(again.Ready());
  EXPECT_EQ(again.Vehicle().LabMnu5->Caption, " Moto");
  EXPECT_EQ(again.Vehicle().HScroll1->Value(), 3);
  EXPECT_EQ(pv::ShownCar, 53);
  PointerClick("imgMainMenu(1)");
  View("second_start");
  again.Unload();
  driver_->Step(2);
}

}  // namespace
