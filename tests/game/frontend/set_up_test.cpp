// The start window headless: its start-up on the default game folder (through a folder of links
// to it, so that nothing is written there), its settings, the option handlers, the menu and the
// race choice with its map.
#include "game/frontend/set_up.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "game/data/mod_declare_var.h"
#include "game/race/track_path.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/random.h"
#include "platform/ui/driver.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
namespace fs = std::filesystem;
using qv::test::GameFolder;
using Win = qv::game::SetUp;
using qv::game::StartWindowSeams;
using Log = std::vector<std::string>;

// Every test runs on a fake clock, silent sound and its own folder of links. The window comes from
// Start(), or is put into `window_` by the test itself when it must not swallow an ended program.
// The seams push into `calls`, and two of them also into the window's Trace, which fixes their
// place among the numbered start-up steps.
class StartWindow : public ::testing::Test {
 protected:
  // The values in modDeclareVar are global and outlive a test, so they are set here to figures
  // that start-up must change: TypeRace 3 has to become 0, Police.Blocks 5 has to become 0, Money
  // 0 has to become 1000. Left at the expected figures, those checks would pass without start-up
  // doing anything.
  void SetUp() override {
    qv::snd::AudioDevice::UseSilent();
    qv::sys::SetClock(&clock_);
    qv::ui::ResetProgramEnded();
    qv::ui::Install();
    driver_ = std::make_unique<qv::ui::Driver>();
    driver_->UseClock(&clock_, 0.01);
    v::NickName.clear();
    v::CameraMode = 0;
    v::OnlyMusic = 0;
    v::Money = 0;
    v::TypeRace = 3;
    v::Police.Blocks = 5;
  }
  // The order matters: the window goes first, while the driver and the installed UI still exist.
  // The clock pointer is cleared last but one because `clock_` is a member that dies with the
  // fixture, and the global would otherwise point at a dead object in the next test.
  void TearDown() override {
    window_.reset();
    driver_.reset();
    qv::ui::Uninstall();
    qv::ui::ResetProgramEnded();
    qv::sys::SetClock(nullptr);
    qv::snd::AudioDevice::Reset();
  }
  // The seams a test watches: every one logs into `calls`.
  StartWindowSeams Seams() {
    // The lambdas hold `this` and read `login_ok`, `during_login` and `during_race` at the moment
    // of the call. A test may therefore set them after the window was built, as the race test
    // does.
    StartWindowSeams s;
    s.Login = [this] {
      calls.push_back("Login");
      // The trace line is written before the hook runs, so anything the hook causes is traced
      // after "login". The pointer is tested because the seam could be called before `window_` has
      // been assigned.
      if (window_) window_->Trace.push_back("login");
      if (during_login) during_login();
      return login_ok;
    };
    s.GetDrivers = [this] {
      calls.push_back("GetDrivers");
      if (window_) window_->Trace.push_back("drivers");
    };
    s.RunRace = [this](Win& w) {
      calls.push_back("RunRace");
      if (during_race) during_race(w);
    };
    s.UnloadConnect = [this] { calls.push_back("UnloadConnect"); };
    s.UnloadRecords = [this] { calls.push_back("UnloadRecords"); };
    s.ShowRecords = [this] { calls.push_back("ShowRecords"); };
    return s;
  }
  // Catches the exception that ends the program, so a test can still look at the window's trace
  // and flags after a start-up that stopped half-way. The fixture keeps ownership. A second call
  // builds the new window before the old one is destroyed, unless `window_` was reset first.
  Win& Start() {
    window_ = std::make_unique<Win>(Seams());
    try {
      window_->Show();
    } catch (const qv::ui::ProgramEnded&) {
    }
    return *window_;
  }
  std::vector<uint8_t> SettingsBytes() { return qv::sys::ReadFileBytes(game_.settings()); }

  qv::sys::FakeClock clock_{10.0};
  GameFolder game_;
  std::unique_ptr<qv::ui::Driver> driver_;
  std::unique_ptr<Win> window_;
  // The names of the called seams in call order; tests compare the whole list or count one name in
  // it.
  Log calls;
  bool login_ok = true;
  // Runs inside the Login seam, that is in the middle of Show(), and so stands for things that
  // happen while start-up is under way.
  std::function<void()> during_login;
  std::function<void(Win&)> during_race;
};

TEST_F(StartWindow, StartUpRunsItsStepsInOrderAndEndsOnTheIdleMenu) {
  Win& w = Start();
  ASSERT_TRUE(w.Ready());
  Log want;
  // Steps 13, 24 and 25 leave no trace entry, so 37 step lines are wanted, plus the two seam
  // lines. "login" follows "step 3" because a step is traced before its work is done.
  for (int s = 1; s <= 40; ++s) {
    if (s == 13 || s == 24 || s == 25) continue;
    want.push_back("step " + std::to_string(s));
    if (s == 3) want.push_back("login");
    if (s == 12) want.push_back("drivers");
  }
  EXPECT_EQ(w.Trace, want);
  EXPECT_TRUE(w.Shown());
  EXPECT_TRUE(w.picView[0]->Visible);
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(w.picView[size_t(i)]->Visible);
  // ImageB is the face of the chosen button and ImageA that of the others; comparing pixels shows
  // which picture was really copied.
  EXPECT_EQ(w.imgMainMenu[0]->Picture.pixels, w.ImageB.Picture.pixels);
  EXPECT_EQ(w.imgMainMenu[1]->Picture.pixels, w.ImageA.Picture.pixels);
  for (auto* b : w.picButton) EXPECT_TRUE(b->Visible);
  EXPECT_EQ(v::Money, 1000);
  EXPECT_EQ(v::OnlyMusic, -1);
  EXPECT_EQ(w.chkSound[2]->Value(), 1);
  EXPECT_EQ(v::TypeRace, 0);
  EXPECT_EQ(w.cmbPlayRace->ListIndex(), 0);
  EXPECT_EQ(v::TimeTrial.LeftS, 50);
  EXPECT_EQ(v::TimeTrial.BaseS, 50);
  EXPECT_EQ(v::Police.Blocks, 0);
  EXPECT_EQ(v::UseVideoMem, -1);
  EXPECT_EQ(v::ExtractRes, -1);
  EXPECT_EQ(v::OnLine, 0);
  // No settings file: zeros put inside their ranges, and the controls that mirror them.
  EXPECT_EQ(w.cmbPowerOpp->ListIndex(), v::PowerOpp - 1);
  // The list begins with "no opponents", so its index is one above LastOpp: -1 is index 0. The
  // traffic list works from 9 instead: LastTraffic 9 is index 0, 14 is index 5 and 19 is index 10.
  EXPECT_EQ(w.cmbOppTraf[0]->ListIndex(), v::LastOpp + 1);
  EXPECT_EQ(w.cmbOppTraf[1]->ListIndex(), 0);
  EXPECT_EQ(w.cmbMulte->ListIndex(), 2);
  EXPECT_TRUE(w.optShades[1]->Value());
  EXPECT_EQ(w.chkKeyJoy[0]->Value(), 1);
  EXPECT_EQ(w.imgKeyJoy[0]->BorderStyle, 1);
  EXPECT_EQ(w.imgKeyJoy[1]->BorderStyle, 0);
  EXPECT_EQ(w.LabMnu[0]->Caption, " 640x480 16M");
  EXPECT_EQ(w.LabMnu[2]->Caption, " NO");
  EXPECT_EQ(w.LabMnu[7]->Caption, "Automatic");
  EXPECT_EQ(w.LabMnu[11]->Caption, " No");
  EXPECT_EQ(w.LabMnu[13]->Caption, " Min");
  EXPECT_EQ(w.LabMnu[6]->Caption, " 1");
  // The bars at their initial positions still ran their changes.
  EXPECT_EQ(w.lblDistView->Caption, "3000");
  EXPECT_EQ(v::FarView, 1000);
  // MaxRace is the last valid index of Races, not the number of tracks, so it can serve as the
  // bar's maximum as it is.
  EXPECT_EQ(w.HScroll2->Max(), v::MaxRace);
  EXPECT_FALSE(w.lblLeng->Caption.empty());
  EXPECT_FALSE(w.MapDots.empty());
  EXPECT_EQ(v::OffRoadDist, v::Races[0].OffRoadDist);
  EXPECT_EQ(w.lblTypeView->Caption, "Pilot");
  EXPECT_EQ(w.lstOppCar->ListCount(), 10);
  EXPECT_EQ(w.lstOppCar->ListIndex(), 1);
  // The car list offers numbers 0 to MaxCar - 2, although a slot may hold a number up to MaxCar;
  // the opponent editor has to cope with the difference. The motorbike list offers 0 to MaxMoto.
  EXPECT_EQ(w.cmbChangeOppCar->ListCount(), v::MaxCar - 1);
  EXPECT_EQ(w.cmbChangeOppMoto->ListCount(), v::MaxMoto + 1);
  // Start-up never writes the settings.
  EXPECT_FALSE(fs::exists(game_.settings()));
  EXPECT_EQ(calls, (Log{"Login", "GetDrivers"}));
}

// Type 0 makes start-up draw motorbikes for the even slots, so the result depends on the random
// sequence. Equal arrays after two runs mean that the sequence starts from the same point each
// time.
TEST_F(StartWindow, TwoStartUpsDrawTheSameColoursAndOpponents) {
  qv::game::SettingsRecord r = qv::game::FreshInstallSettings();
  r.TypeVehicleIndex = 0;
  qv::game::WriteSettingsFile(game_.settings(), r);
  Start();
  // Copies are needed, since the second start-up fills the same global arrays. Clearing them in
  // between ensures that the equality comes from a new draw and not from values left standing.
  const auto colours = v::ColorCar;
  const auto cars = v::NCar;
  window_.reset();
  qv::ui::ResetProgramEnded();
  v::ColorCar = {};
  v::NCar = {};
  Start();
  EXPECT_EQ(v::ColorCar, colours);
  EXPECT_EQ(v::NCar, cars);
  EXPECT_EQ(v::ColorCar[3], 0xFF2019);
  EXPECT_EQ(v::ColorCar[21], 0x7F0000);
  // The even slots hold drawn motorbikes.
  for (size_t s : {2, 4, 6, 8}) EXPECT_GE(cars[s], 50);
  EXPECT_EQ(cars[1], 1);
}

// The values are chosen away from the defaults, so that each control must have been filled from
// the file. RaceOption, SpareSetting and the last ShowStrum entry have no range to be forced into
// and must come out of the window as they went in.
TEST_F(StartWindow, SavedSettingsComeBackIntoTheControlsAndTheCloseWritesThemAgain) {
  qv::game::SettingsRecord r = qv::game::FreshInstallSettings();
  r.PowerOpp = 5;
  r.LastTraffic = 14;
  r.KeyJoy = 1;
  r.Shades = 64;
  r.Police = {0, 4, 2, 1, 7, 99, 0};
  r.MaxDamageIndex = 2;
  r.CullingValue = 1;
  r.MusicOn = 0;
  r.ShowStrum = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  r.GearType = {1, 0};
  r.VideoMode = 0;
  r.DistView = 2500;
  r.RaceOption = 77;
  r.SpareSetting = -5;
  r.Lap = 5;
  qv::game::WriteSettingsFile(game_.settings(), r);
  {
    std::ofstream f(game_.settings(), std::ios::binary | std::ios::app);
    f << "tail";
  }
  Win& w = Start();
  // PowerOpp counts from 1 and its list from 0, so 5 is index 4. In the same way MaxBlocks 99 is
  // the special last entry, index 10, and the damage index 2 stands for a limit of 25000.
  EXPECT_EQ(w.cmbPowerOpp->ListIndex(), 4);
  EXPECT_EQ(w.cmbOppTraf[1]->ListIndex(), 5);
  EXPECT_EQ(w.chkKeyJoy[1]->Value(), 1);
  EXPECT_EQ(w.chkKeyJoy[0]->Value(), 0);
  EXPECT_EQ(w.imgKeyJoy[1]->BorderStyle, 1);
  EXPECT_TRUE(w.optShades[0]->Value());
  EXPECT_EQ(w.cmbMulte->ListIndex(), 10);
  EXPECT_EQ(w.cmbPoliceQta->ListIndex(), 2);
  EXPECT_EQ(w.chkHelicopter->Value(), 0);
  EXPECT_FALSE(w.fraPoliceActive->Enabled);
  EXPECT_EQ(v::MaxDamage, 25000);
  EXPECT_EQ(v::DamageEnd, -1);
  EXPECT_EQ(v::CullingOn, -1);
  EXPECT_EQ(w.chkSound[0]->Value(), 0);
  EXPECT_EQ(w.chkStrum[1]->Value(), 1);
  EXPECT_EQ(w.chkStrum[0]->Value(), 0);
  EXPECT_EQ(w.LabMnu[7]->Caption, "Manual");
  EXPECT_EQ(w.LabMnu[0]->Caption, " 640x480 16M");
  EXPECT_EQ(v::FarView, 600);
  // Unload() writes the settings back. The file has 116 bytes of settings followed by "tail", so
  // 120 bytes must remain and the last four must be untouched.
  w.Unload();
  const auto bytes = SettingsBytes();
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(std::string(bytes.begin() + 116, bytes.end()), "tail");
  qv::game::SettingsRecord back = qv::game::DecodeSettings(bytes);
  // Two fields may differ from what was stored. FarView was 0 or a default in the record but is
  // worked out from DistView, and 2500 gives 600; everything else must be equal.
  r.FarView = 600;      // the distance bar derived it again
  r.Police.Blocks = 0;  // set to 0 at start-up
  EXPECT_EQ(back, r);
  EXPECT_EQ(calls, (Log{"Login", "GetDrivers", "UnloadConnect", "UnloadRecords"}));
}

TEST_F(StartWindow, AStoredValueOutOfRangeIsReplacedBeforeTheControlsTakeIt) {
  // A damaged file: LastTraffic 0, DistView 0, the damage index 4, CurRace past the list.
  qv::game::SettingsRecord r{};
  r.CurRace = 999;
  r.MaxDamageIndex = 4;
  r.NCar[0] = -1;
  qv::game::WriteSettingsFile(game_.settings(), r);
  Win& w = Start();
  ASSERT_TRUE(w.Ready());
  EXPECT_TRUE(driver_->boxes.empty());
  EXPECT_TRUE(qv::ui::RefusedSets().empty() || qv::ui::RefusedSets().back().find("SetUp.") == std::string::npos);
  EXPECT_EQ(v::LastTraffic, 9);
  EXPECT_EQ(v::DistView, 3000);
  EXPECT_EQ(v::CurRace, 0);
  EXPECT_EQ(v::NCar[0], 0);
  // Damage index 4 falls back to index 0, whose limit is 1.
  EXPECT_EQ(v::MaxDamage, 1);
  EXPECT_EQ(w.cmbMaxDamage->ListIndex(), 0);
}

TEST_F(StartWindow, ARefusedTrackListIsOneBoxAndTheProgramEndsWithoutWritingTheSettings) {
  const fs::path list = game_.path() / "TrackCount.trk";
  // The entry in the folder is a link, and removing it leaves its target alone. The bad list is
  // then written as a new file in the test's own folder, so the default game folder keeps its
  // track list.
  fs::remove(list);
  qv::sys::WriteFileAtomic(list, std::vector<uint8_t>{0x10, 0x00, 1, 2, 3});
  Win& w = Start();
  EXPECT_FALSE(w.Ready());
  EXPECT_TRUE(qv::ui::ProgramHasEnded());
  ASSERT_EQ(driver_->boxes.size(), 1u);
  // The single box must name both the step that failed and the file, and no further box may follow
  // from the steps that were cut off.
  EXPECT_NE(driver_->boxes[0].find("step 14"), std::string::npos) << driver_->boxes[0];
  EXPECT_NE(driver_->boxes[0].find("TrackCount.trk"), std::string::npos) << driver_->boxes[0];
  EXPECT_FALSE(fs::exists(game_.settings()));
}

TEST_F(StartWindow, AFailedLoginEndsTheProgramBeforeAnyDataIsRead) {
  login_ok = false;
  Win& w = Start();
  EXPECT_TRUE(qv::ui::ProgramHasEnded());
  // "login" being the last entry shows that step 4 was never begun; the lone Login call shows the
  // same for the drivers.
  EXPECT_EQ(w.Trace.back(), "login");
  EXPECT_EQ(calls, Log{"Login"});
}

TEST_F(StartWindow, InputDuringStartUpIsDroppedAndACloseIsCarriedOutAfterIt) {
  bool queued = false;
  during_login = [&] {
    // A modal shown by the start-up takes its input; the start window does not.
    driver_->Click("imgMainMenu(7)");
    driver_->Click("imgMainMenu(2)");
    // Proves that the hook ran. Without this flag the checks below, which expect nothing to
    // happen, would also pass if no click had been queued.
    queued = true;
  };
  // Built by hand and not through Start(), so an unexpected end of the program escapes as an
  // exception and fails the test.
  window_ = std::make_unique<Win>(Seams());
  Win& w = *window_;
  w.Show();
  EXPECT_TRUE(queued);
  // Several steps are run so that a click merely held back would have time to act. No race and
  // page 0 still showing mean that the clicks were thrown away, not postponed.
  driver_->Step(5);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunRace"), 0);
  EXPECT_TRUE(w.picView[0]->Visible);
  // Once ready, the same click works.
  driver_->Click("imgMainMenu(2)");
  driver_->Step(3);
  EXPECT_TRUE(w.picView[2]->Visible);
}

TEST_F(StartWindow, ACloseAskedForDuringStartUpWaitsForItsEnd) {
  // The request arrives during step 3. It must not cut start-up short: step 40 is still traced
  // once, and only then comes "close" as the final entry.
  during_login = [] { qv::sys::CurrentEventSink()->CloseRequested(); };
  Win& w = Start();
  driver_->Step(3);
  EXPECT_FALSE(w.Loaded());
  EXPECT_EQ(w.Trace.back(), "close");
  EXPECT_EQ(std::count(w.Trace.begin(), w.Trace.end(), "step 40"), 1);
  // The settings were read, so the close saved them.
  EXPECT_TRUE(fs::exists(game_.settings()));
}

TEST_F(StartWindow, ADoubleClickOnStartRaceStartsOneRaceAndTheInputComesBack) {
  Win& w = Start();
  int clicks_in_race = 0;
  // These checks run inside RunRace, so they see the state as the race finds it: input off,
  // Racing() true and the damage of 99 set below already cleared.
  during_race = [&](Win& win) {
    EXPECT_TRUE(win.Racing());
    EXPECT_FALSE(win.InputEnabled);
    EXPECT_EQ(v::Damage, 0);
    // Clicks while the race runs go nowhere.
    driver_->Click("imgMainMenu(8)");
    ++clicks_in_race;
  };
  v::Damage = 99;
  // Both clicks are queued before the driver takes a step, so the second is already waiting when
  // the first one starts the race.
  driver_->Click("imgMainMenu(7)");
  driver_->Click("imgMainMenu(7)");
  driver_->Step(4);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunRace"), 1);
  EXPECT_EQ(clicks_in_race, 1);
  EXPECT_TRUE(w.Loaded());
  EXPECT_TRUE(w.InputEnabled);
  EXPECT_FALSE(w.Racing());
  // Start Race saved the settings and left the faces and the page alone.
  EXPECT_TRUE(fs::exists(game_.settings()));
  EXPECT_EQ(w.imgMainMenu[0]->Picture.pixels, w.ImageB.Picture.pixels);
  EXPECT_TRUE(w.picView[0]->Visible);
  // The label beside a button works like the button, and reaching page 4 shows that input is
  // accepted again.
  driver_->Click("lblMenu(4)");
  driver_->Step(3);
  EXPECT_TRUE(w.picView[4]->Visible);
}

TEST_F(StartWindow, AFailedSettingsWriteIsReportedOnceAndTheRaceAndTheCloseStillHappen) {
  Win& w = Start();
  fs::create_directory(game_.settings());  // nothing can replace a folder with a file
  driver_->Click("imgMainMenu(7)");
  driver_->Step(3);
  driver_->Click("imgMainMenu(7)");
  driver_->Step(3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunRace"), 2);
  // Two races and this close make three attempts to save, all of which fail on the folder. Only
  // the first may open a box, and neither a race nor the close may be held up by the failure.
  w.Unload();
  EXPECT_FALSE(w.Loaded());
  ASSERT_EQ(driver_->boxes.size(), 1u);
  EXPECT_NE(driver_->boxes[0].find("settings could not be saved"), std::string::npos);
}

TEST_F(StartWindow, TheContainerIsCentredInTheClientAreaAndNeverLeavesIt) {
  Win& w = Start();
  struct Case {
    int cw, ch, left, top;
  };
  // The left values are half the width beyond 1024: 1100 gives 76 / 2 = 38. The tops for heights
  // 768 and 1024 fit (height - 528) / 2, but 640 gives 32 and not 56, which fits height - 608.
  // Where either figure would fall below 0, as at 800x600, the container stays at 0.
  for (const Case& c : {Case{1024, 768, 0, 120}, Case{1280, 1024, 128, 248}, Case{1024, 608, 0, 0},
                        Case{1100, 640, 38, 32}, Case{800, 600, 0, 0}, Case{1024, 600, 0, 0}}) {
    w.Width = c.cw;
    w.Height = c.ch;
    w.CentreContainer();
    EXPECT_EQ(w.picContainer.Left, c.left) << c.cw << "x" << c.ch;
    EXPECT_EQ(w.picContainer.Top, c.top) << c.cw << "x" << c.ch;
  }
}

TEST_F(StartWindow, MenuButtonsSwitchPagesAndFacesAndExitClosesOnce) {
  Win& w = Start();
  // Button 6 takes the chosen face but has no page of its own, so page 0 remains in view.
  driver_->Click("imgMainMenu(6)");
  driver_->Step(2);
  EXPECT_EQ(w.imgMainMenu[6]->Picture.pixels, w.ImageB.Picture.pixels);
  EXPECT_EQ(w.imgMainMenu[0]->Picture.pixels, w.ImageA.Picture.pixels);
  EXPECT_TRUE(w.picView[0]->Visible);
  // Button 5 only opens the records through the seam. Its face is copied beforehand to show that
  // the click changes neither it nor the face of button 6.
  const auto five = w.imgMainMenu[5]->Picture.pixels;
  driver_->Click("imgMainMenu(5)");
  driver_->Step(2);
  EXPECT_EQ(w.imgMainMenu[6]->Picture.pixels, w.ImageB.Picture.pixels);
  EXPECT_EQ(w.imgMainMenu[5]->Picture.pixels, five);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowRecords"), 1);
  driver_->Click("imgMainMenu(3)");
  driver_->Step(2);
  EXPECT_TRUE(w.picView[3]->Visible);
  EXPECT_FALSE(w.picView[0]->Visible);
  driver_->Click("imgMainMenu(8)");
  driver_->Step(2);
  EXPECT_FALSE(w.Loaded());
  // The count guards against closing twice, for example once from the button and once more from
  // the unloading.
  EXPECT_EQ(std::count(w.Trace.begin(), w.Trace.end(), "close"), 1);
}

TEST_F(StartWindow, MovingOverTheMenuLeavesOneLabelBoldAndOverAPageNone) {
  Win& w = Start();
  auto bold = [&] {
    int n = 0;
    for (auto* l : w.lblMenu) n += l->FontBold;
    return n;
  };
  // Both moves are queued before the step, so the pointer jumps from one entry to another with no
  // move over the page between them. The first label must still lose its bold face.
  driver_->MouseMove("imgMainMenu(1)", 0, 10, 10);
  driver_->MouseMove("lblMenu(4)", 0, 10, 10);
  driver_->Step(2);
  EXPECT_EQ(bold(), 1);
  EXPECT_TRUE(w.lblMenu[4]->FontBold);
  driver_->MouseMove("picView(0)", 0, 500, 100);
  driver_->Step(2);
  // Moving over the page itself has to clear the last label, as no further menu entry is there to
  // take the bold face over.
  EXPECT_EQ(bold(), 0);
}

TEST_F(StartWindow, OptionButtonsStepThroughTheirCaptions) {
  Win& w = Start();
  struct Case {
    int k;
    Log captions;  // after each click, ending where it began
  };
  // Each list ends on the caption start-up left, so a full round brings the option back and the
  // cases do not affect one another.
  const Case cases[] = {
      {0, {" 800x600 16M", " 1024x768 16M", " 1280x1024 16M", " 640x480 16M"}},
      {7, {"Manual", "Automatic"}},
      {11, {" Yes", " Up", " No"}},
      {12, {" Med", " Max", " Min"}},
      {13, {" Med", " Max", " Min"}},
      {2, {" SI", " NO"}},
      {10, {"Giorno", "Sera", "Notte", "Mattina"}},
  };
  for (const Case& c : cases) {
    Log got;
    for (size_t i = 0; i < c.captions.size(); ++i) {
      // The handler is called directly because some of these buttons sit in a hidden frame, where
      // a driver click could not stand for a user's.
      w.Menu_Click(qv::Int(c.k));
      got.push_back(w.LabMnu[size_t(c.k)]->Caption);
    }
    EXPECT_EQ(got, c.captions) << "Menu(" << c.k << ")";
  }
  EXPECT_EQ(v::GearType[0], 0);
  // The two clicks in the table brought GearType back to 0, "Automatic"; this third one leaves it
  // at 1, "Manual".
  w.Menu_Click(7);
  EXPECT_EQ(v::GearType[0], 1);
  // The hidden frame keeps fog, sky, conditions and fog depth out of reach.
  EXPECT_FALSE(w.Menu[2]->EffectivelyVisible());
  EXPECT_TRUE(w.Menu[13]->EffectivelyVisible());
}

TEST_F(StartWindow, EachRaceOptionWritesItsSharedValue) {
  Win& w = Start();
  w.cmbOppTraf[0]->SetListIndex(0);
  EXPECT_EQ(v::LastOpp, -1);
  w.cmbOppTraf[1]->SetListIndex(10);
  EXPECT_EQ(v::LastTraffic, 19);
  w.cmbPowerOpp->SetListIndex(5);
  EXPECT_EQ(v::PowerOpp, 6);
  // Index 0 comes last so that DamageEnd is seen going back from -1 to 0. With that entry damage
  // does not end the race, and the limit is just 1.
  const std::pair<int, qv::Long> damage[] = {{1, 12500}, {2, 25000}, {3, 50000}, {0, 1}};
  for (auto [i, limit] : damage) {
    w.cmbMaxDamage->SetListIndex(i);
    EXPECT_EQ(v::MaxDamage, limit);
    EXPECT_EQ(v::DamageEnd, i ? -1 : 0);
  }
  for (int i = 0; i <= 10; ++i) {
    w.cmbMulte->SetListIndex(i);
    EXPECT_EQ(v::Police.MaxBlocks, i == 10 ? 99 : i + 1);
  }
  // Police on with "03" cars: six opponents, the list locked.
  w.cmbPoliceQta->SetListIndex(2);
  w.chkActivePolice->SetValue(1);
  EXPECT_EQ(v::Police.Active, -1);
  EXPECT_EQ(v::LastOpp, 5);
  EXPECT_EQ(w.cmbOppTraf[0]->ListIndex(), 6);
  EXPECT_FALSE(w.cmbOppTraf[0]->Enabled);
  EXPECT_TRUE(w.fraPoliceActive->Enabled);
  w.cmbPoliceQta->SetListIndex(0);
  EXPECT_EQ(v::LastOpp, 3);
  w.chkActivePolice->SetValue(0);
  EXPECT_TRUE(w.cmbOppTraf[0]->Enabled);
  EXPECT_EQ(v::LastOpp, 3);
  w.cmbPolicePower->SetListIndex(7);
  w.cmbTypePolice->SetListIndex(2);
  w.chkHelicopter->SetValue(0);
  EXPECT_EQ(v::Police.Power, 7);
  EXPECT_EQ(v::Police.TypePolice, 2);
  EXPECT_EQ(v::Police.Helicopter, 0);
  // FarView grows by about 0.8 for each unit of the bar, from 600 at 2500 to 6592 at 10000. The
  // caption shows the bar's own value, not the derived one.
  const std::pair<int, int> far[] = {{2500, 600}, {3000, 1000}, {10000, 6592}, {5000, 2598}};
  for (auto [d, f] : far) {
    w.hscrDistView->SetValue(d);
    EXPECT_EQ(v::FarView, f) << d;
    EXPECT_EQ(w.lblDistView->Caption, std::to_string(d));
  }
  w.optShades[0]->SetValue(true);
  EXPECT_EQ(v::Shades, 64);
  w.optShades[1]->SetValue(true);
  EXPECT_EQ(v::Shades, 256);
  w.chkAO->SetValue(1);
  EXPECT_EQ(v::CullingOn, -1);
  w.chkStrum[2]->SetValue(0);
  EXPECT_EQ(v::ShowStrum[2], 0);
  // The control device and the sound switches act on the mouse's release.
  driver_->Click("imgMainMenu(0)");
  driver_->Click("imgKeyJoy(1)");
  driver_->Step(3);
  EXPECT_EQ(v::KeyJoy, 1);
  EXPECT_EQ(w.chkKeyJoy[0]->Value(), 0);
  EXPECT_EQ(w.imgKeyJoy[1]->BorderStyle, 1);
  driver_->Click("chkKeyJoy(0)");
  driver_->Step(3);
  EXPECT_EQ(v::KeyJoy, 0);
  EXPECT_EQ(w.chkKeyJoy[0]->Value(), 1);
  // The click toggles the box, so the result -1 below means something only if the music was off
  // before.
  ASSERT_EQ(v::MusicOn, 0);
  driver_->Click("chkSound(0)");
  driver_->Step(3);
  EXPECT_EQ(w.chkSound[0]->Value(), 1);
  EXPECT_EQ(v::MusicOn, -1);
  driver_->Click("imgMainMenu(4)");
  driver_->Click("chkSound(1)");
  driver_->Step(3);
  EXPECT_EQ(v::Sound3DOn, -1);
}

TEST_F(StartWindow, TheOpponentsVehicleTypeDrawsMotorbikesFromTheGenerator) {
  Win& w = Start();
  std::vector<float> draws;
  float next = 0.0f;
  // Replaces the generator by a counter that rises by 0.1 and goes back to 0 before reaching 1,
  // keeping each draw in the range from 0 up to but not including 1. The lambda refers to local
  // variables, so the source has to be taken out again before the test returns.
  qv::sys::SetRandomSource([&] {
    draws.push_back(next);
    float r = next;
    next += 0.1f;
    if (next >= 1) next = 0;
    return r;
  });
  v::NCar = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  w.cmbTypeVehicle->SetListIndex(1);  // "Only Moto"
  // One draw for each of slots 1 to 9; slot 0 is the player's and is not drawn. The number is 50 +
  // floor(draw * MaxMoto), so the first draw, 0, gives 50.
  EXPECT_EQ(draws.size(), 9u);
  for (size_t s = 1; s <= 9; ++s) EXPECT_EQ(v::NCar[s], 50 + int(std::floor(double(draws[s - 1]) * v::MaxMoto))) << s;
  const auto motos = v::NCar;
  w.cmbTypeVehicle->SetListIndex(2);  // "Only Car" keeps them
  EXPECT_EQ(v::NCar, motos);
  draws.clear();
  w.cmbTypeVehicle->SetListIndex(0);  // "Car & Moto" draws the even slots again
  // Slots 2, 4, 6 and 8 take one draw each, and the odd slots must keep what they held.
  EXPECT_EQ(draws.size(), 4u);
  for (size_t s : {1, 3, 5, 7, 9}) EXPECT_EQ(v::NCar[s], motos[s]);
  qv::sys::SetRandomSource(nullptr);
  EXPECT_EQ(w.lstOppCar->ListCount(), 10);
}

TEST_F(StartWindow, TheOpponentSlotsEditorChangesOneSlotAndSkipsCarsItDoesNotOffer) {
  Win& w = Start();
  v::NCar = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  w.PrepareListOpponent();
  w.lstOppCar->SetListIndex(3);
  EXPECT_EQ(w.cmbChangeOppCar->ListIndex(), 3);
  // Choosing in the car list writes the slot selected in lstOppCar and renews that row's text. The
  // index is the car number itself.
  w.cmbChangeOppCar->SetListIndex(0);
  EXPECT_EQ(v::NCar[3], 0);
  EXPECT_EQ(w.lstOppCar->List(3), w.cmbChangeOppCar->List(0));
  // The player's car may be one the list does not offer: nothing selected, nothing written.
  v::NCar[0] = qv::Int(v::MaxCar);
  w.cmdAllCar_Click();
  for (size_t s = 1; s <= 9; ++s) EXPECT_EQ(v::NCar[s], v::MaxCar);
  w.lstOppCar->SetListIndex(5);
  EXPECT_EQ(w.cmbChangeOppCar->ListIndex(), -1);
  EXPECT_EQ(v::NCar[5], v::MaxCar);
  // A motorbike slot selects in the motorbike list, which writes nothing.
  v::NCar[6] = 51;
  w.lstOppCar->SetListIndex(6);
  EXPECT_EQ(w.cmbChangeOppMoto->ListIndex(), 1);
  w.cmbChangeOppMoto->SetListIndex(0);
  EXPECT_EQ(v::NCar[6], 51);
}

TEST_F(StartWindow, LapsStepByTwoWithinOneToElevenAndPointToPointTracksKeepTheCircuitCount) {
  Win& w = Start();
  v::NLap = v::NLapCircuit = 1;
  Log got;
  for (int i = 0; i < 6; ++i) {
    w.cmdLap_Click(1);
    got.push_back(w.LabMnu[6]->Caption);
  }
  EXPECT_EQ(got, (Log{" 3", " 5", " 7", " 9", " 11", " 11"}));
  v::NLap = 1;
  w.cmdLap_Click(0);
  // Steps that would overshoot stop at the limits: 1 - 2 and 2 - 2 both end at 1, and 10 + 2 ends
  // at 11.
  EXPECT_EQ(v::NLap, 1);
  v::NLap = 2;
  w.cmdLap_Click(0);
  EXPECT_EQ(v::NLap, 1);
  v::NLap = 10;
  w.cmdLap_Click(1);
  EXPECT_EQ(v::NLap, 11);
  EXPECT_EQ(v::NLapCircuit, 11);
  // Two tracks of the list: make one a point-to-point track.
  ASSERT_GE(v::MaxRace, 1);
  v::Races[1].TypeTrack = 1;
  v::Races[0].TypeTrack = 0;
  w.HScroll2->SetValue(0);
  v::NLap = 5;
  // Up to 7 and down to 5 again: it is the button handler that copies the laps into NLapCircuit.
  // Setting NLap alone would leave nothing to restore when the circuit is chosen again.
  w.cmdLap_Click(1);
  w.cmdLap_Click(0);
  w.HScroll2->SetValue(1);
  EXPECT_EQ(v::NLap, 1);
  EXPECT_FALSE(w.cmdLap[0]->Enabled);
  EXPECT_EQ(w.LabCT->Caption, "Track");
  EXPECT_EQ(w.lblLap->Caption, "1");
  w.HScroll2->SetValue(0);
  EXPECT_EQ(v::NLap, 5);
  EXPECT_TRUE(w.cmdLap[1]->Enabled);
  EXPECT_EQ(w.LabCT->Caption, "Circuit");
  EXPECT_EQ(v::CurRace, 0);
}

// ---- The map ----

class RaceMap : public StartWindow {
 protected:
  // A road of n points along X (so the dots run down the map) into its own track folder.
  void Road(const std::string& file, float n, int points) {
    // MapTest is a folder of its own, so no linked road is overwritten. The file is the point
    // count as a single, then seven singles a point, of which the first is X and the third Z. The
    // count `n` is separate from `points` so that a file can claim more than it holds.
    fs::create_directories(game_.road() / "MapTest");
    qv::sys::BinaryWriter w;
    w.WriteSingle(n);
    for (int i = 1; i <= points; ++i)
      for (float x : {float(i), 0.0f, float(i % 100), 0.0f, 0.0f, 1.0f, 0.0f}) w.WriteSingle(x);
    qv::sys::WriteFileAtomic(game_.road() / "MapTest" / file, w.Bytes());
  }
  qv::game::RaceTrack& Track(const std::string& file, int div = 10) {
    // Overwrites the first loaded track in place, so it must be called after Start(), which reads
    // the track list.
    auto& r = v::Races[0];
    r.Folder = "MapTest";
    r.RoadFile = file;
    r.MapDiv = qv::Int(div);
    r.MapLeft = 5;
    r.MapTop = 5;
    return r;
  }
  // Keyed by point index, which lets a test ask for the colour of a given point; points without a
  // dot are absent.
  std::map<int, qv::Long> Colours() const {
    std::map<int, qv::Long> c;
    for (const auto& d : window_->MapDots) c[d.I] = d.Colour;
    return c;
  }
};

TEST_F(RaceMap, ATimeTrialLaysOutItsCheckpointsAndResetsTheTimeLeft) {
  Win& w = Start();
  struct Case {
    float n;
    int ncheck, first, second;
  };
  // The figures fit d = N - 2 and a spacing of 800 up to d = 2000, then 1000. So 2002 gives 2000 /
  // 800 = 2 checkpoints from 800, 2003 gives 2001 / 1000 = 2 from 1000, and 801 gives 799 / 800 =
  // 0. The last file claims a billion points but holds 30000: 29998 / 1000 = 29.
  const Case cases[] = {{1900, 2, 800, 1600}, {2002, 2, 800, 1600}, {2003, 2, 1000, 2000}, {801, 0, 0, 0},
                        {1.0e9f, 29, 1000, 2000}};
  for (const Case& c : cases) {
    Road("r.trk", c.n, std::min<int>(int(c.n), 30000));
    Track("r.trk");
    v::TypeRace = 2;  // a grand-prix entry plays as a time trial
    v::TimeTrial.LeftS = 3;
    v::TimeTrial.LeftM = 7;
    v::TimeTrial.CurCheck = 9;
    w.ViewMap(0);
    EXPECT_EQ(v::TimeTrial.NCheck, c.ncheck) << c.n;
    EXPECT_EQ(v::TimeTrial.LeftS, 50);
    EXPECT_EQ(v::TimeTrial.LeftM, 0);
    EXPECT_EQ(v::TimeTrial.CurCheck, 0);
    if (c.ncheck) {
      EXPECT_EQ(v::TimeTrial.Checks[0].Pos, c.first);
      EXPECT_EQ(v::TimeTrial.Checks[1].Pos, c.second);
      EXPECT_EQ(v::TimeTrial.Checks[1].Bonus, 30);
    }
  }
  // A single race leaves the time trial alone.
  v::TypeRace = 0;
  v::TimeTrial.LeftS = 3;
  w.ViewMap(0);
  EXPECT_EQ(v::TimeTrial.LeftS, 3);
}

TEST_F(RaceMap, DotsTakeTheColoursOfTheStartTheFinishAndTheCheckpoints) {
  Win& w = Start();
  Road("single.trk", 206, 206);  // d = 204; d - 40 = 164 is on the grid of every sixth point
  Track("single.trk");
  v::TypeRace = 0;
  w.ViewMap(0);
  auto c = Colours();
  const qv::Long red = qv::draw::RGB(255, 0, 0), blue = qv::draw::RGB(10, 10, 255), grey = qv::draw::RGB(240, 240, 240);
  // Dots stand at 2, 8, 14 and so on. The first is black, those up to 50 red. The blue finish
  // begins strictly after d - 40 = 164, so 164 itself is still grey and 170 is the first blue one.
  EXPECT_EQ(c[2], 0);
  for (int i = 8; i <= 50; i += 6) EXPECT_EQ(c[i], red) << i;
  for (int i = 56; i <= 164; i += 6) EXPECT_EQ(c[i], grey) << i;
  for (int i = 170; i <= 200; i += 6) EXPECT_EQ(c[i], blue) << i;
  EXPECT_EQ(c.size(), size_t((204 - 2) / 6 + 1));
  // The dot of point i lies at (Z / MapDiv + MapLeft, X / MapDiv + MapTop), 3 pixels wide.
  const auto& img = w.PicMap->Image();
  // Both come to 10: 5.6 + 5 and 5.7 + 5, cut to whole pixels. The mask below drops the top byte,
  // and the grey has three equal parts, so their order does not matter.
  const int x = int(float(56 % 100) / 10 + 5), y = int(float(57) / 10 + 5);  // entry 56 is file point 57
  EXPECT_EQ(img.At(x, y) & 0xFFFFFF, 0xF0F0F0u);
  // A time trial of 1900 points: the marks around 800 and 1600, 19 points either side.
  Road("tt.trk", 1900, 1900);
  // A divisor of 20 brings the far end of the road to 1900 / 20 + 5 = 100, which keeps the late
  // dots in the picture.
  Track("tt.trk", 20);
  v::TypeRace = 1;
  w.ViewMap(0);
  c = Colours();
  const qv::Long purple = qv::draw::RGB(192, 0, 192);
  std::vector<int> marks;
  for (auto [i, col] : c)
    if (col == purple) marks.push_back(i);
  std::vector<int> want;
  // Of the points from 781 to 819 the grid of every sixth holds 782 to 818. Around 1600 it holds
  // 1586 to 1616, since 1580 and 1622 are more than 19 points away.
  for (int i = 782; i <= 818; i += 6) want.push_back(i);
  for (int i = 1586; i <= 1616; i += 6) want.push_back(i);
  EXPECT_EQ(marks, want);
  EXPECT_EQ(c[824], grey);
  EXPECT_EQ(c[1622], grey);
  EXPECT_EQ(c[1862], blue);
}

TEST_F(RaceMap, AMissingShortHugeOrUndividedRoadDrawsOnlyWhatItHolds) {
  Win& w = Start();
  v::TypeRace = 1;
  Track("missing.trk");
  w.ViewMap(0);
  EXPECT_TRUE(w.MapDots.empty());
  // A road that cannot be read still resets the time trial: no checkpoints, and the full 50
  // seconds. Looking at it must not create the file either.
  EXPECT_EQ(v::TimeTrial.NCheck, 0);
  EXPECT_EQ(v::TimeTrial.LeftS, 50);
  EXPECT_FALSE(fs::exists(game_.road() / "MapTest" / "missing.trk"));
  // N says a billion points, the file holds 300: only those are read.
  Road("huge.trk", 1.0e9f, 300);
  Track("huge.trk");
  w.ViewMap(0);
  EXPECT_EQ(w.MapPts.size(), 300u);
  // The checkpoints are laid out from the 300 points read, too few for one at 800, and not from
  // the count in the file.
  EXPECT_EQ(v::TimeTrial.NCheck, 0);
  Road("one.trk", 1, 1);
  Track("one.trk");
  w.ViewMap(0);
  EXPECT_TRUE(w.MapDots.empty());
  // MapDiv 0 draws no dots; dots beyond the picture are not drawn.
  Road("r.trk", 500, 500);
  Track("r.trk", 0);
  w.ViewMap(0);
  EXPECT_TRUE(w.MapDots.empty());
  Track("r.trk", 1);
  w.ViewMap(0);
  for (const auto& d : w.MapDots) EXPECT_LT(d.Y, w.PicMap->Height);
  EXPECT_LT(w.MapDots.size(), size_t(498 / 6 + 1));
}

}  // namespace
