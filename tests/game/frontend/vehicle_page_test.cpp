// The start window's vehicle page headless (the preview on the null target): the start-up's
// vehicle steps, the vehicle bar and "Vehicle Type", the colour steps with the preview's repaint
// of the other kind, the gear diagram of a fixture vehicle, F12 pictures, the orbit handle, the
// preview closed for a race and built again by the race's hand-back, and the garage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "game/data/mod_declare_var.h"
#include "game/data/mod_routine_data.h"
#include "game/frontend/garage.h"
#include "game/frontend/preview.h"
#include "game/frontend/set_up.h"
#include "game/frontend/settings_file.h"
#include "game/frontend/vehicle_page.h"
#include "game/seam_builder.h"
#include "platform/draw/bmp.h"
#include "platform/rm/rm_math.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/ui/driver.h"
#include "support/png_file.h"
#include "support/race_harness.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
namespace pv = modDX6Windowed;
namespace fs = std::filesystem;
using qv::game::VehiclePage;
using Win = qv::game::SetUp;

// The count compares the full 32-bit colour, with the alpha byte of rgb forced to FF, so a face
// with another alpha is not counted even when its red, green and blue match.
int FacesOf(const qv::rm::MeshBuilder& m, uint32_t rgb) {
  int n = 0;
  for (const auto& f : m.Faces()) n += f.color == (0xFF000000u | rgb) ? 1 : 0;
  return n;
}

// The vehicle, its colours, the preview and the clock are globals, so SetUp and TearDown bracket
// each test with known values. A test first calls Start or StartWith; window_ is null until then
// and Page() must not be used.
class VehiclePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::snd::AudioDevice::UseSilent();
    qv::sys::SetClock(&clock_);
    qv::ui::ResetProgramEnded();
    qv::ui::Install();
    driver_ = std::make_unique<qv::ui::Driver>();
    // The driver moves the fake clock 0.01 s per step, so Step(20) stands for 0.2 s of timer
    // events and no test waits in real time.
    driver_->UseClock(&clock_, 0.01);
    // A test may install its own target maker here, and one below installs one that throws;
    // clearing the global keeps that from reaching the next test.
    pv::MakePreviewTarget = nullptr;
    v::NCar[0] = 0;
  }
  // The window goes first, while the driver, the UI layer and the clock it was built on still
  // exist. The clock pointer must be cleared here because clock_ dies with the fixture.
  void TearDown() override {
    window_.reset();
    driver_.reset();
    pv::ClosePreview();
    pv::MakePreviewTarget = nullptr;
    qv::ui::Uninstall();
    qv::ui::ResetProgramEnded();
    qv::sys::SetClock(nullptr);
    qv::snd::AudioDevice::Reset();
  }
  // ProgramEnded is swallowed so that a start-up which ends the program still returns the window.
  // Tests that depend on a finished start therefore check Ready() themselves.
  Win& Start() {
    qv::game::StartWindowSeams s;
    // during_race is looked up when the race is run, not when the seam is made, so a test can set
    // it after Start() has returned. Left empty, the race does nothing and hands straight back.
    s.RunRace = [this](Win& w) {
      if (during_race) during_race(w);
    };
    window_ = std::make_unique<Win>(std::move(s));
    try {
      window_->Show();
    } catch (const qv::ui::ProgramEnded&) {
    }
    return *window_;
  }
  // Starts with this vehicle saved in the settings file.
  Win& StartWith(qv::Int vehicle) {
    // Only entry 0, the vehicle the page shows, varies. The file is written from the shared state,
    // so NCar must be filled before SettingsFromSharedState, and the file must exist before
    // Start() shows the window.
    v::NCar = {vehicle, 1, 2, 3, 4, 5, 0, 1, 2, 3};
    qv::game::WriteSettingsFile(game_.settings(), qv::game::SettingsFromSharedState(2, 0, 0));
    return Start();
  }
  VehiclePage& Page() { return window_->Vehicle(); }
  void ShowPage1() {
    driver_->Click("imgMainMenu(1)");
    driver_->Step(2);
  }

  qv::sys::FakeClock clock_{10.0};
  qv::test::GameFolder game_;
  std::unique_ptr<qv::ui::Driver> driver_;
  std::unique_ptr<Win> window_;
  // Stands in for the race itself and runs inside the RunRace seam, with the start window passed
  // in.
  std::function<void(Win&)> during_race;
};

TEST_F(VehiclePageTest, StartUpBuildsThePreviewShowsTheSavedVehicleAndStartsTheTimerLast) {
  Win& w = StartWith(0);
  ASSERT_TRUE(w.Ready());
  // Gives a step's position in the trace, or the trace's size when it is missing. A missing step
  // would thus pass as "later than" another one, which is why the next loop first checks that
  // these four are present.
  auto at = [&](const std::string& s) { return std::find(w.Trace.begin(), w.Trace.end(), s) - w.Trace.begin(); };
  for (const char* s : {"step 13", "step 24", "step 25", "step 41"}) EXPECT_LT(at(s), long(w.Trace.size())) << s;
  EXPECT_LT(at("step 12"), at("step 13"));
  EXPECT_LT(at("step 13"), at("step 14"));
  EXPECT_LT(at("step 23"), at("step 24"));
  EXPECT_LT(at("step 25"), at("step 26"));
  EXPECT_EQ(w.Trace.back(), "step 41");
  EXPECT_TRUE(w.TimerView.TimerEnabled());
  EXPECT_TRUE(pv::PreviewOpen());
  EXPECT_EQ(pv::ShownCar, 0);
  // An ASSERT, since the frame is dereferenced further down.
  ASSERT_TRUE(pv::pvCarFrame[0]);
  // Saved vehicle 0, the bar's own start: the vehicle change still ran.
  VehiclePage& p = Page();
  EXPECT_EQ(p.LabMnu5->Caption, " Car");
  EXPECT_EQ(p.HScroll1->Max(), v::MaxCar);
  EXPECT_EQ(p.LabV->Caption, "0");
  EXPECT_EQ(p.LabN->Caption, qv::sys::TrimBlanks(v::Vehicles[0].NameCar));
  EXPECT_FALSE(p.lblMaxSpeed->Caption.empty());
  EXPECT_EQ(p.lblColorCar->BackColor, qv::draw::RGB(0x3C, 0x3C, 0x5A)) << "entry 0 is palette 1";
  EXPECT_FALSE(p.Marks.empty()) << "the gear diagram is drawn";
  // The timer turns the shown vehicle.
  const qv::rm::Mat4 before = pv::pvCarFrame[0]->GetTransform();
  driver_->Step(20);
  // m[0][0] holds a cosine when the vehicle turns about the vertical axis, so comparing this one
  // element is enough to see the turn.
  EXPECT_NE(pv::pvCarFrame[0]->GetTransform().m[0][0], before.m[0][0]);
}

// Motorbikes are numbered from 50 while the bar counts from 0 within the shown kind: saved vehicle
// 53 is kind 1 at bar value 3.
TEST_F(VehiclePageTest, ASavedMotorbikeStartsOnTheMotorbikeList) {
  Win& w = StartWith(53);
  ASSERT_TRUE(w.Ready());
  VehiclePage& p = Page();
  EXPECT_EQ(p.ShownKind, 1);
  EXPECT_EQ(p.LabMnu5->Caption, " Moto");
  EXPECT_EQ(p.HScroll1->Value(), 3);
  EXPECT_EQ(p.HScroll1->Max(), v::MaxMoto);
  EXPECT_EQ(v::NCar[0], 53);
  EXPECT_EQ(pv::ShownCar, 53);
  EXPECT_EQ(p.LabN->Caption, qv::sys::TrimBlanks(v::Vehicles[53].NameCar));
}

// "Vehicle Type" switches between the two lists and puts the bar back to 0. Leaving car 2 gives
// motorbike 50, and switching again gives car 0, not car 2.
TEST_F(VehiclePageTest, TheBarAndVehicleTypeChooseCarsAndMotorbikes) {
  Win& w = StartWith(0);
  ShowPage1();
  VehiclePage& p = Page();
  driver_->ScrollStep("HScroll1", +1);
  driver_->ScrollStep("HScroll1", +1);
  driver_->Step(2);
  EXPECT_EQ(v::NCar[0], 2);
  EXPECT_EQ(p.LabV->Caption, "2");
  EXPECT_EQ(pv::ShownCar, 2);
  EXPECT_EQ(w.lstOppCar->List(0).empty(), false);
  driver_->Click("Menu(5)");
  driver_->Step(2);
  EXPECT_EQ(p.LabMnu5->Caption, " Moto");
  EXPECT_EQ(v::NCar[0], 50);
  EXPECT_EQ(p.HScroll1->Value(), 0);
  EXPECT_EQ(p.HScroll1->Max(), v::MaxMoto);
  EXPECT_EQ(pv::ShownCar, 50);
  for (int i = 0; i < 5; ++i) driver_->ScrollStep("HScroll1", +1);
  driver_->Step(2);
  // The bar stops at its maximum, so five steps reach vehicle 55 only if the motorbike list goes
  // that far; MaxMoto is the last bar value, not a count.
  EXPECT_EQ(v::NCar[0], 50 + std::min<int>(5, v::MaxMoto));
  driver_->Click("Menu(5)");
  driver_->Step(2);
  EXPECT_EQ(p.LabMnu5->Caption, " Car");
  EXPECT_EQ(v::NCar[0], 0);
  EXPECT_EQ(p.HScroll1->Value(), 0);
  EXPECT_EQ(p.HScroll1->Max(), v::MaxCar);
  // Every model loaded once: the meshes of 0 and 50 are the ones made first.
  const auto* car0 = pv::pvCarMesh[0].get();
  // Two switches pass through motorbike 50 and come back to car 0. An unchanged mesh pointer then
  // shows that the model was kept and not loaded anew.
  driver_->Click("Menu(5)");
  driver_->Click("Menu(5)");
  driver_->Step(2);
  EXPECT_EQ(pv::pvCarMesh[0].get(), car0);
}

// Car 3 and motorbike 53 both take their paint from ColorCar[3]. A colour step repaints the shown
// vehicle's mesh at once; the other one is repainted when it is next shown.
TEST_F(VehiclePageTest, ColourStepsWalkThePaletteAndTheMotorbikeSharingTheEntryIsRepaintedWhenShown) {
  Win& w = StartWith(53);
  ShowPage1();
  VehiclePage& p = Page();
  const qv::Long old = v::ColorCar[3];
  ASSERT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0);
  // To car 3 and one step on.
  driver_->Click("Menu(5)");
  // The switch of kind left the bar at 0, so three steps lead to car 3.
  for (int i = 0; i < 3; ++i) driver_->ScrollStep("HScroll1", +1);
  driver_->Step(2);
  ASSERT_EQ(v::NCar[0], 3);
  driver_->Click("cmdColorCar(1)");
  driver_->Step(2);
  const qv::Long now = v::ColorCar[3];
  // Finds the old colour's first place in the 17-entry palette. The step is then taken modulo 17,
  // so index 16 would go on to 0.
  int oldIndex = -1;
  for (int i = 0; i < 17 && oldIndex < 0; ++i)
    if (w.BaseColor[size_t(i)] == old) oldIndex = i;
  EXPECT_EQ(p.ColorIndex, (oldIndex + 1) % 17);
  EXPECT_EQ(now, w.BaseColor[size_t(p.ColorIndex)]);
  EXPECT_EQ(p.lblColorCar->Caption, std::to_string(p.ColorIndex));
  // No face may keep the old colour, and some must carry the new one; either check alone would
  // miss a partial repaint or a mesh that lost its painted faces.
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[3], uint32_t(old)), 0);
  EXPECT_GT(FacesOf(*pv::pvCarMesh[3], uint32_t(now)), 0);
  // Motorbike 53 still carries the old paint until it is shown again.
  EXPECT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0);
  driver_->Click("Menu(5)");
  for (int i = 0; i < 3; ++i) driver_->ScrollStep("HScroll1", +1);
  driver_->Step(2);
  ASSERT_EQ(v::NCar[0], 53);
  EXPECT_EQ(FacesOf(*pv::pvCarMesh[53], uint32_t(old)), 0);
  EXPECT_GT(FacesOf(*pv::pvCarMesh[53], uint32_t(now)), 0);

  // The palette wraps both ways; a colour not in the palette steps from the last index.
  struct Case {
    // Button 0 steps back and button 1 forward. The colour's own palette place wins over
    // lastIndex: BaseColor[9] with lastIndex 2 steps back to 8. The unlisted 0x123456 starts from
    // lastIndex, so 7 goes forward to 8 and 0 goes back to 16.
    qv::Long colour;
    qv::Int lastIndex, button, want;
  };
  for (const Case c : {Case{w.BaseColor[0], 5, 0, 16}, Case{w.BaseColor[16], 5, 1, 0}, Case{0x123456, 7, 1, 8},
                       Case{0x123456, 0, 0, 16}, Case{w.BaseColor[9], 2, 0, 8}}) {
    // Entry 3 is the right one because motorbike 53 is still the vehicle shown. The handler is
    // called directly, so these values are in place when it runs.
    v::ColorCar[3] = c.colour;
    p.ColorIndex = c.lastIndex;
    p.cmdColorCar_Click(c.button);
    EXPECT_EQ(p.ColorIndex, c.want) << std::hex << c.colour;
    EXPECT_EQ(v::ColorCar[3], w.BaseColor[size_t(c.want)]);
  }
}

// Ratios of exact binaries: W 244, s 61.
void Fixture(qv::game::VehicleRec& car, qv::Int gears) {
  // The page shows Giri times 100 (8000), Cilinder times 200 (2000) and NGear less one (6). Gear k
  // uses GearRatio[k + 1], so gears 1 to 6 read entries 2 to 7. The ratios are exact in binary, so
  // the expected roundings do not hang on float error.
  car.Giri = 80;
  car.Cilinder = 10;
  car.NGear = gears;
  car.GearRatio = {0, 0, 3.5f, 2.5f, 1.75f, 1.25f, 1.0f, 0.75f};
  if (gears == 5) car.GearRatio[6] = car.GearRatio[7] = 0;
}

// SetPropCar fills the labels and records what it draws in Marks, starting afresh on each call.
// The test checks those marks exactly and then samples a few pixels of the real picture.
TEST_F(VehiclePageTest, TheGearDiagramPlacesGearsSegmentsAndSpeeds) {
  StartWith(0);
  ShowPage1();
  VehiclePage& p = Page();
  // The expected x places below are worked out for this width, so any other width would make them
  // meaningless.
  ASSERT_EQ(p.picGear->surface().ScaleWidth(), 244);
  using T = VehiclePage::Mark::Type;
  auto has_line = [&](int x1, int y1, int x2, int y2, qv::Long c) {
    for (const auto& m : p.Marks)
      if (m.type == T::kLine && m.x1 == x1 && m.y1 == y1 && m.x2 == x2 && m.y2 == y2 && m.colour == c) return true;
    return false;
  };
  // Bold texts are the gear numbers and "Kmh"; the plain ones are the speeds. Both come back in
  // drawing order, which the comparisons rely on.
  auto texts = [&](bool bold) {
    std::vector<std::tuple<int, int, std::string>> out;
    for (const auto& m : p.Marks)
      if (m.type == T::kText && m.bold == bold) out.emplace_back(m.x1, m.y1, m.text);
    return out;
  };
  const qv::Long red = qv::draw::RGB(255, 0, 0), green = qv::draw::RGB(0, 128, 0);
  // Index 0 is padding so that k is the gear number. x is 224 less 61 times the ratio, rounded
  // with halves to even: ratio 3.5 gives 10.5 and so 10, ratio 2.5 gives 71.5 and so 72.
  const int x[7] = {0, 10, 72, 117, 148, 163, 178};
  // Gear rows climb by 15 from y = 100, that is 115 - 15k, so gear 6 lies at 25.
  const int y[7] = {0, 100, 85, 70, 55, 40, 25};

  Fixture(v::Vehicles[0], 7);
  p.SetPropCar();
  // The top speed is 80 / 0.75 = 106.67 cut down to 106, not rounded.
  EXPECT_EQ(p.lblMaxSpeed->Caption, "106");
  EXPECT_EQ(p.lblGiri->Caption, "8000");
  EXPECT_EQ(p.lblCilin->Caption, "2000");
  EXPECT_EQ(p.lblGear->Caption, "6");
  for (int k = 1; k <= 6; ++k) {
    EXPECT_TRUE(has_line(0, y[k], 244, y[k], 0x303030)) << "grid " << k;
    EXPECT_TRUE(has_line(x[k], y[k] - 5, x[k], y[k] + 5, red)) << "tick " << k;
  }
  EXPECT_TRUE(has_line(217, 0, 217, 100, green));
  // Five segments join the six gear points, each in its own colour, so a swapped colour or a
  // shifted gear is caught.
  EXPECT_TRUE(has_line(x[1], y[1], x[2], y[2], qv::draw::RGB(128, 0, 0)));
  EXPECT_TRUE(has_line(x[2], y[2], x[3], y[3], green));
  EXPECT_TRUE(has_line(x[3], y[3], x[4], y[4], qv::draw::RGB(0, 0, 255)));
  EXPECT_TRUE(has_line(x[4], y[4], x[5], y[5], qv::draw::RGB(0, 255, 255)));
  EXPECT_TRUE(has_line(x[5], y[5], x[6], y[6], qv::draw::RGB(0, 255, 0)));
  using P = std::tuple<int, int, std::string>;
  // A gear number stands 7 left of and 16 above its point: gear 1 at (10, 100) puts "1" at (3,
  // 84).
  EXPECT_EQ(texts(true), (std::vector<P>{{3, 84, "1"}, {65, 69, "2"}, {110, 54, "3"}, {141, 39, "4"}, {156, 24, "5"},
                                         {171, 9, "6"}, {221, 1, "Kmh"}}));
  // Speeds stand at x = 222, 10 above their row. Each is 80 divided by the ratio, cut to a whole
  // number: 80 / 3.5 = 22.86 reads "22" and 80 / 1.75 = 45.7 reads "45".
  EXPECT_EQ(texts(false), (std::vector<P>{{222, 90, "22"}, {222, 75, "32"}, {222, 60, "45"}, {222, 45, "64"},
                                          {222, 30, "80"}, {222, 15, "106"}}));
  // The picture: a grid line, the green line, a red tick and white text.
  const qv::draw::Image& im = p.picGear->Image();
  qv::test::WritePng(im, std::string(QV_ARTIFACTS_DIR) + "/vehicle_gear_diagram.png");
  // The sample points avoid crossings: (40, 40) is on gear 5's grid row away from the ticks, (217,
  // 60) is between rows, and (72, 81) is in gear 2's tick above its row at 85.
  EXPECT_EQ(im.At(40, 40) & 0xFFFFFFu, 0x303030u);
  EXPECT_EQ(im.At(217, 60) & 0xFFFFFFu, 0x008000u);
  EXPECT_EQ(im.At(72, 81) & 0xFFFFFFu, 0xFF0000u);
  // Asking for both high red and high blue leaves out the grid grey and the pure red and green
  // lines. A low count is enough, so the check does not depend on the exact font.
  int white = 0;
  for (int yy = 1; yy < 12; ++yy)
    for (int xx = 221; xx < 244; ++xx) white += (im.At(xx, yy) & 0xFFu) > 200 && ((im.At(xx, yy) >> 16) & 0xFFu) > 200 ? 1 : 0;
  EXPECT_GT(white, 5) << "\"Kmh\"";

  // Five gears: no segments past gear 4, no numbers 5 and 6, empty speeds for the zero ratios.
  Fixture(v::Vehicles[0], 5);
  p.SetPropCar();
  // NGear 5 makes entry 5 the top ratio: 80 / 1.25 = 64.
  EXPECT_EQ(p.lblMaxSpeed->Caption, "64");
  // A zero ratio would put gear 5 at x = 224, so this is the segment that would appear if drawing
  // did not stop at gear 4.
  EXPECT_FALSE(has_line(x[4], y[4], 224, y[5], qv::draw::RGB(0, 255, 255)));
  // Numbers 1 to 4 and "Kmh". The speed texts still number six, which is why entries 4 and 5 can
  // be read below.
  EXPECT_EQ(texts(true).size(), 5u);
  EXPECT_EQ(std::get<2>(texts(false)[4]), "");
  EXPECT_EQ(std::get<2>(texts(false)[5]), "");
  // A gear count outside 2..7 or a zero top ratio reads 0; a ratio whose speed or place does not
  // fit leaves it out.
  Fixture(v::Vehicles[0], 9);
  p.SetPropCar();
  EXPECT_EQ(p.lblMaxSpeed->Caption, "0");
  Fixture(v::Vehicles[0], 7);
  v::Vehicles[0].GearRatio[7] = 0;
  // Gear 2's speed becomes about 8e31, too large to show, yet its place is still 224 and its
  // number stays.
  v::Vehicles[0].GearRatio[3] = 1e-30f;
  // Gear 3's place would be near -6e31, so its number is dropped. The six bold texts left are 1,
  // 2, 4, 5, 6 and "Kmh".
  v::Vehicles[0].GearRatio[4] = 1e30f;
  EXPECT_NO_THROW(p.SetPropCar());
  EXPECT_EQ(p.lblMaxSpeed->Caption, "0");
  EXPECT_EQ(std::get<2>(texts(false)[1]), "") << "a speed too large to show";
  const auto bold = texts(true);
  EXPECT_EQ(bold.size(), 6u);
  EXPECT_TRUE(std::none_of(bold.begin(), bold.end(), [](const P& t) { return std::get<2>(t) == "3"; }))
      << "gear 3's place does not fit";
}

TEST_F(VehiclePageTest, F12WritesThePreviewPictureIntoTheGameFolderAndTheVehicleTurnsOneStep) {
  StartWith(0);
  ShowPage1();
  driver_->Click("MainView");
  driver_->Step();
  const fs::path file = game_.path() / "CarImg0.bmp";
  const qv::rm::Mat4 before = pv::pvCarFrame[0]->GetTransform();
  // With the timer off, the frame drawn for the picture is the one thing left that can turn the
  // vehicle.
  window_->TimerView.SetEnabled(false);
  driver_->Key(qv::sys::kVkF12);
  driver_->Step(2);
  ASSERT_TRUE(fs::exists(file));
  const auto shot = qv::draw::LoadBmp(file);
  EXPECT_EQ(shot.width, Page().MainView->Width);
  EXPECT_EQ(shot.height, Page().MainView->Height);
  EXPECT_TRUE(Page().picOrbit->Visible);
  const qv::rm::Mat4 one = pv::pvCarFrame[0]->GetTransform();
  EXPECT_NE(one.m[0][0], before.m[0][0]) << "turned by the picture's frame";
  // A second press replaces it; a write that fails is reported.
  fs::resize_file(file, 10);
  driver_->Key(qv::sys::kVkF12);
  driver_->Step(2);
  // The file was cut to 10 bytes, so a larger size proves that it was written again and not merely
  // left in place.
  EXPECT_GT(fs::file_size(file), 10u);
  fs::remove(file);
  // A directory of the same name makes the write fail whatever rights the test runs with. The file
  // has to be removed first, as the directory cannot be made over it.
  fs::create_directory(file);
  driver_->Key(qv::sys::kVkF12);
  driver_->Step(2);
  ASSERT_FALSE(driver_->boxes.empty());
  EXPECT_NE(driver_->boxes.back().find("CarImg0.bmp could not be written"), std::string::npos);
}

TEST_F(VehiclePageTest, WithoutARenderTargetTheWindowRunsOnAndF12SaysSoOnce) {
  // Must be set before StartWith, because start-up is what builds the preview.
  pv::MakePreviewTarget = [](int, int) -> pv::PreviewTargetChoice { throw qv::Error(qv::kErrInvalidCall, "no GL"); };
  Win& w = StartWith(0);
  ASSERT_TRUE(w.Ready());
  EXPECT_FALSE(pv::PreviewOpen());
  EXPECT_TRUE(w.TimerView.TimerEnabled());
  ShowPage1();
  driver_->Click("MainView");
  // Three presses but one message box expected below: the missing preview is reported once, not at
  // each press.
  for (int i = 0; i < 3; ++i) driver_->Key(qv::sys::kVkF12);
  driver_->Step(3);
  EXPECT_FALSE(fs::exists(game_.path() / "CarImg0.bmp"));
  ASSERT_EQ(driver_->boxes.size(), 1u);
  EXPECT_NE(driver_->boxes[0].find("no picture was written"), std::string::npos);
  // Start Race and the close still complete.
  during_race = [](Win&) {};
  driver_->Click("imgMainMenu(7)");
  driver_->Step(3);
  EXPECT_EQ(w.RacesStarted(), 1);
  w.Unload();
  driver_->Step(2);
  EXPECT_FALSE(w.Loaded());
}

// Each move with the left button held tilts by a fixed 0.04 radians whatever the distance; only
// the direction from the last y matters. Going from 0 to 20 and from 20 to 12 turn by the same
// amount, in opposite senses.
TEST_F(VehiclePageTest, TheOrbitHandleTiltsTheCameraAboutTheScenesOrigin) {
  StartWith(0);
  ShowPage1();
  const qv::rm::Mat4 start = pv::pvCamera->GetTransform();
  VehiclePage& p = Page();
  p.picOrbit_MouseMove(qv::sys::kLeftButton, 0, 5, 20);  // from 0 (no earlier event): lower
  const qv::rm::Mat4 down = start * qv::rm::Mat4::Rotation({1, 0, 0}, 0.04f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pv::pvCamera->GetTransform().m[r][c], down.m[r][c], 1e-5f);
  p.picOrbit_MouseMove(qv::sys::kLeftButton, 0, 5, 12);  // higher
  p.picOrbit_MouseMove(qv::sys::kLeftButton, 0, 5, 12);  // not moved vertically
  // The third move has the same y as the second and still turns by +0.04: a y that is not smaller
  // counts as downward. The sum therefore ends where the first move did.
  const qv::rm::Mat4 back = down * qv::rm::Mat4::Rotation({1, 0, 0}, -0.04f) * qv::rm::Mat4::Rotation({1, 0, 0}, 0.04f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pv::pvCamera->GetTransform().m[r][c], back.m[r][c], 1e-5f);
  // Without the left button only the place is kept.
  p.picOrbit_MouseMove(0, 0, 5, 2);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pv::pvCamera->GetTransform().m[r][c], back.m[r][c], 1e-5f);
  // Through the handle itself: a drag upward.
  driver_->Drag("picOrbit", 12, 20, 12, 4, 4);
  driver_->Step(2);
  EXPECT_NE(pv::pvCamera->GetTransform().m[1][1], back.m[1][1]);
}

TEST_F(VehiclePageTest, StartRaceClosesThePreviewAndTheRacesHandBackBuildsItAgain) {
  Win& w = StartWith(3);
  qv::sys::FakeClock raceClock(0.0);
  qv::test::FakeRacePlatform platform(raceClock);
  const qv::race::RaceSeams seams = qv::seams::BuildRaceSeams(platform, w.Sound);
  bool closedDuring = false;
  // The lambda refers to locals of this test, so no race may be started once the test body has
  // ended.
  during_race = [&](Win& win) {
    // Read before InitCarSelect, which builds the preview again. The empty mesh slot shows that
    // closing releases the models as well as the scene.
    closedDuring = !win.TimerView.TimerEnabled() && !pv::PreviewOpen() && !pv::pvCarMesh[3];
    // A timer event still due renders nothing.
    win.Vehicle().TimerView_Timer();
    // The hand-back in order: build the preview, show the vehicle's data, then let the timer run
    // again.
    seams.InitCarSelect();
    seams.SetPropCar();
    seams.TimerView(true);
  };
  driver_->Click("imgMainMenu(7)");
  driver_->Step(3);
  EXPECT_TRUE(closedDuring);
  EXPECT_TRUE(pv::PreviewOpen());
  EXPECT_TRUE(w.TimerView.TimerEnabled());
  EXPECT_EQ(pv::ShownCar, 3);
  ASSERT_TRUE(pv::pvCarFrame[3]);
  // The scene's last child is the frame of the shown vehicle, here the saved car 3.
  EXPECT_EQ(pv::pvScene->Children().back(), pv::pvCarFrame[3]);
  // The close releases the preview.
  w.Unload();
  driver_->Step(2);
  EXPECT_FALSE(pv::PreviewOpen());
}

// ---- The garage ----

TEST_F(VehiclePageTest, TheGarageSpendsOnlyStrictlyMoreMoneyThanThePrice) {
  // Repairs cost 100, 250 and 500 and the engine 300. Having exactly the price is refused with "No
  // Money." and changes nothing, while 500.5 buys the 500 repair and leaves 0.5.
  StartWith(0);
  EXPECT_FALSE(window_->GrandPrix().picMenuGP->Visible) << "nothing shows the panel";
  struct Case {
    qv::Single money;
    int option;  // 0..2 repair, 3 the engine
    qv::Long damage;
    qv::Single moneyAfter;
    qv::Long damageAfter;
    bool noMoney;
  };
  const Case cases[] = {
      {1000, 0, 10, 900, 8, false}, {1000, 1, 10, 750, 5, false}, {1000, 2, 10, 500, 0, false},
      {100, 0, 10, 100, 10, true},  {250, 1, 10, 250, 10, true},  {500.5f, 2, 7, 0.5f, 0, false},
      {1000, 3, 0, 700, 0, false},  {300, 3, 0, 300, 0, true},
  };
  for (const Case& c : cases) {
    v::Money = c.money;
    v::Damage = c.damage;
    // Taken anew for each case, since a bought engine stays in the vehicle record and adds 0.5 for
    // the cases after it.
    const qv::Single cil = v::Vehicles[0].Cilinder;
    driver_->boxes.clear();
    // Registered before the click below, which opens the garage. The callback presses the buttons
    // and closes the box, so the results can be checked once the click returns.
    driver_->WhenShown("frmToolVehicle", [&](qv::ui::Window&) {
      if (c.option < 3) {
        driver_->Click("optRepair(" + std::to_string(c.option) + ")");
        driver_->Click("cmdRepair");
      } else {
        driver_->Click("cmdChangeEngine");
      }
      driver_->Step(3);
      driver_->CloseBox("frmToolVehicle");
    });
    window_->GrandPrix().cmdMenuGP_Click(0);
    EXPECT_EQ(v::Money, c.moneyAfter) << c.money << " option " << c.option;
    EXPECT_EQ(v::Damage, c.damageAfter) << c.money << " option " << c.option;
    EXPECT_EQ(driver_->boxes, c.noMoney ? std::vector<std::string>{"No Money."} : std::vector<std::string>{});
    EXPECT_EQ(v::Vehicles[0].Cilinder, c.option == 3 && !c.noMoney ? cil + 0.5f : cil);
  }
  // Two upgrades from 1000: 100 cm3 twice and 400 left.
  modRoutine::LoadVehicleSetup();
  v::Money = 1000;
  // Read after LoadVehicleSetup, so the engine bought in the loop above cannot upset the
  // comparison.
  const qv::Single cil = v::Vehicles[0].Cilinder;
  qv::game::frmToolVehicle garage;
  garage.Load();
  garage.cmdChangeEngine_Click();
  garage.cmdChangeEngine_Click();
  // Each upgrade adds 0.5, which is 100 cm3 at 200 per unit, and costs 300: 1000 - 2 * 300 = 400.
  EXPECT_EQ(v::Vehicles[0].Cilinder, cil + 1);
  EXPECT_EQ(v::Money, 400);
  EXPECT_EQ(garage.lblEngine->Caption, qv::Str((cil + 1) * 200));
}

TEST_F(VehiclePageTest, TheGarageShowsMoneyNameDamageAndEngine) {
  StartWith(0);
  v::Money = 1234.5f;
  v::Damage = 3;
  v::MaxDamage = 1;
  qv::game::frmToolVehicle garage;
  garage.Load();
  // The separators follow the running system's settings, so the expected texts are built from them
  // and not written out.
  const char dec = qv::DecimalSeparator(), th = qv::ThousandsSeparator();
  // "\x80" is the euro sign in Windows-1252. It is a string of its own because a hex escape takes
  // in the digits after it, so "\x801" would be read as one character.
  EXPECT_EQ(garage.lblMoney.Caption, std::string("\x80") + "1" + th + "234" + dec + "50");
  EXPECT_EQ(qv::game::MoneyText(1000000), std::string("\x80") + "1" + th + "000" + th + "000" + dec + "00");
  EXPECT_EQ(qv::game::MoneyText(0), std::string("\x80") + "0" + dec + "00");
  // Damage is shown as a share of MaxDamage and is not capped: 3 / 1 reads 300%.
  EXPECT_EQ(garage.lblDamage.Caption, "300%");
  EXPECT_EQ(garage.lblNameCar.Caption, qv::sys::TrimBlanks(v::Vehicles[0].NameCar));
  v::MaxDamage = 25000;
  v::Damage = 12600;
  garage.GetProperty();
  // 12600 / 25000 is 50.4%, shown without decimals.
  EXPECT_EQ(garage.lblDamage.Caption, "50%");
  // A zero maximum must not make the division throw; the text shown for it is left open here.
  v::MaxDamage = 0;
  EXPECT_NO_THROW(garage.GetProperty());
  v::MaxDamage = 1;
  v::Damage = 3;
  garage.GetProperty();
  garage.Show();
  driver_->Step(2);
  qv::test::WritePng(driver_->Composed("frmToolVehicle"), std::string(QV_ARTIFACTS_DIR) + "/garage.png");
  garage.Unload();
  driver_->Step();
}

}  // namespace
