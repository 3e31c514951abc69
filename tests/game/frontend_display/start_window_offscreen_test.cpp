// The program as a player meets it, in the game's window on Mesa's software renderer with no X
// server: the start window opens on the default game folder, every page is reached by a click at
// the menu button's real place, the options of pages 0, 2 and 4 and "Gear Type" are set, a time
// trial is chosen, Start Race runs the race (the window's seams), Esc ends it, the window takes
// input again and is closed; the settings file holds exactly the choices, and a second start
// shows them. Pictures of the pages, the opening picture and the map go to the artifacts folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/data/mod_declare_var.h"
#include "game/frontend/set_up.h"
#include "game/race/mesh_resources.h"
#include "game/seam_builder.h"
#include "platform/draw/display.h"
#include "platform/sound/audio_device.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/clock.h"
#include "platform/sys/events.h"
#include "platform/sys/random.h"
#include "platform/ui/driver.h"
#include "support/png_file.h"
#include "tests/game/frontend/game_folder_links.h"

namespace {

namespace v = modDeclareVar;
using Win = qv::game::SetUp;

uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

class StartWindowOffscreen : public ::testing::Test {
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
    // The race's waits pass at once; while a race holds the window, Esc ends it (and then
    // leaves its end screen), as the player's key would.
    qv::sys::SetWaitHook([this] {
      clock_.Advance(1.0 / 120.0);
      if (qv::sys::CurrentEventSink() == qv::ui::LayerSink() || !window_ || !window_->Racing()) {
        race_waits_ = 0;
        return;
      }
      if (++race_waits_ == 300) {
        race_frame_ = qv::draw::Display::Get().captured();
        race_full_screen_ = qv::draw::Display::Get().full_screen();
      }
      if (race_waits_ % 400 == 0) {
        qv::sys::InputEvent e;
        e.key_code = 27;
        e.type = qv::sys::InputEvent::Type::kKeyDown;
        qv::sys::PostEvent(e);
        e.type = qv::sys::InputEvent::Type::kKeyUp;
        qv::sys::PostEvent(e);
        ++escapes_;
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
    window_ = std::make_unique<Win>(qv::seams::BuildStartWindowSeams());
    window_->Show();
    driver_->Step(3);
    return *window_;
  }
  // A click at the control's real place on the screen, through ImGui's pointer.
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
  void Pick(const std::string& name, int item) {
    driver_->Pick(name, item);
    driver_->Step(2);
  }
  qv::draw::Image Shot(const std::string& name) {
    driver_->Step(2);
    qv::draw::Image im = qv::draw::Display::Get().captured();
    EXPECT_TRUE(qv::test::WritePng(im, std::filesystem::path(QV_ARTIFACTS_DIR) / ("start_window_" + name + ".png")));
    return im;
  }
  // A page pixel is the art under it darkened by the black blend (95 of 255 left).
  void ExpectDarkenedArt(const qv::draw::Image& shot, int page_x, int page_y) {
    Win& w = *window_;
    const int x = w.picContainer.Left + page_x, y = w.picContainer.Top + page_y;
    const uint32_t art = w.Art().At(x * w.Art().width / w.Width, y * w.Art().height / w.Height);
    const uint32_t got = shot.At(x, y);
    for (int s : {16, 8, 0})
      EXPECT_NEAR(int(Channel(got, s)), int(Channel(art, s) * 95 / 255), 1) << page_x << "," << page_y;
  }

  qv::sys::FakeClock clock_{100.0};
  qv::test::GameFolder game_;
  std::unique_ptr<qv::ui::Driver> driver_;
  std::unique_ptr<Win> window_;
  int race_waits_ = 0;
  int escapes_ = 0;
  qv::draw::Image race_frame_;
  bool race_full_screen_ = false;
};

TEST_F(StartWindowOffscreen, APlayerSetsTheOptionsRacesAndComesBackToTheWindow) {
  Win& w = Open();
  ASSERT_TRUE(w.Ready());
  ASSERT_TRUE(driver_->boxes.empty()) << driver_->boxes[0];
  // The opening picture: the art over the whole window, left undarkened outside the container.
  {
    qv::draw::Image opening = w.surface().GetImage();
    EXPECT_TRUE(qv::test::WritePng(opening, std::filesystem::path(QV_ARTIFACTS_DIR) / "start_window_opening.png"));
    const qv::draw::Image shot = Shot("page0_start");
    ASSERT_GE(w.picContainer.Top, 10);
    EXPECT_EQ(shot.At(20, 5) | 0xFF000000u, w.Art().At(20 * w.Art().width / w.Width, 5 * w.Art().height / w.Height) | 0xFF000000u);
    ExpectDarkenedArt(shot, 620, 300);
  }

  // Page 0.
  PointerClick("imgMainMenu(0)");
  Click("Menu(13)");
  Click("Menu(11)");
  Click("Menu(12)");
  Click("chkSound(0)");
  for (int i = 0; i < 3; ++i) Click("chkStrum(" + std::to_string(i) + ")");
  Click("imgKeyJoy(1)");
  EXPECT_TRUE(w.picView[0]->Visible);
  ExpectDarkenedArt(Shot("page0"), 620, 300);
  // "Gear Type" on page 1.
  PointerClick("imgMainMenu(1)");
  EXPECT_TRUE(w.picView[1]->Visible);
  Click("Menu(7)");
  // Page 4.
  PointerClick("imgMainMenu(4)");
  EXPECT_TRUE(w.picView[4]->Visible);
  Click("Menu(0)");
  driver_->ScrollStep("hscrDistView", +1, true);
  driver_->Step(2);
  Click("optShades(0)");
  Click("chkAO");
  Click("chkSound(1)");
  EXPECT_FALSE(w.cmdTypeView->Enabled);
  ExpectDarkenedArt(Shot("page4"), 620, 300);
  // Page 2: the race, its laps and type, the opponents and the police.
  PointerClick("imgMainMenu(2)");
  EXPECT_TRUE(w.picView[2]->Visible);
  int race = 0;
  for (int i = 0; i <= v::MaxRace; ++i)
    if (v::Races[size_t(i)].TypeTrack == 0 && i > 0) {
      race = i;
      break;
    }
  for (int i = 0; i < race; ++i) {
    driver_->ScrollStep("HScroll2", +1);
    driver_->Step(2);
  }
  ASSERT_EQ(v::CurRace, race);
  Click("cmdLap(1)");
  Pick("cmbPlayRace", 1);
  Pick("cmbOppTraf(1)", 2);
  Pick("cmbPowerOpp", 4);
  Pick("cmbTypeVehicle", 2);
  Pick("cmbMaxDamage", 1);
  Pick("lstOppCar", 3);
  Pick("cmbChangeOppCar", 1);
  Pick("cmbOppTraf(0)", 3);
  Click("chkActivePolice");
  Pick("cmbPoliceQta", 1);
  Pick("cmbPolicePower", 2);
  Pick("cmbTypePolice", 1);
  Click("chkHelicopter");
  Pick("cmbMulte", 10);
  EXPECT_EQ(v::LastOpp, 4);
  EXPECT_FALSE(w.cmbOppTraf[0]->Enabled);
  // The time trial's map: dots and checkpoint marks where they were computed.
  EXPECT_EQ(v::TypeRace, 1);
  EXPECT_GT(v::TimeTrial.NCheck, 0);
  const qv::draw::Image map = Shot("page2_time_trial_map");
  ExpectDarkenedArt(map, 620, 440);
  int purple = 0, probed = 0;
  int mx = 0, my = 0;
  w.PicMap->ClientRect(mx, my);
  for (size_t k = 0; k < w.MapDots.size(); ++k) {
    const auto& d = w.MapDots[k];
    // A later dot of another colour over this one's centre hides it.
    bool covered = false;
    for (size_t j = k + 1; j < w.MapDots.size(); ++j)
      covered |= std::abs(w.MapDots[j].X - d.X) <= 1 && std::abs(w.MapDots[j].Y - d.Y) <= 1 && w.MapDots[j].Colour != d.Colour;
    if (covered) continue;
    const uint32_t p = map.At(w.ScreenLeft() + mx + d.X, w.ScreenTop() + my + d.Y) & 0xFFFFFFu;
    const uint32_t want = ((uint32_t(d.Colour) & 0xFF) << 16) | (uint32_t(d.Colour) & 0xFF00) | ((uint32_t(d.Colour) >> 16) & 0xFF);
    if (d.I == 2) continue;  // the first dot is black on the black map
    EXPECT_EQ(p, want) << "dot " << d.I;
    ++probed;
    purple += d.Colour == qv::draw::RGB(192, 0, 192);
  }
  EXPECT_GT(probed, 50);
  EXPECT_GT(purple, 0);

  // The settings the choices make, computed: the zeros of a missing file put in range, then
  // the clicks. The even opponents are the motorbikes the start-up drew after the colours.
  qv::game::SettingsRecord want = qv::game::DecodeSettings({});
  qv::game::ValidateSettings(want, {v::MaxRace, v::MaxCar, v::MaxMoto});
  qv::sys::ResetRandom();
  qv::sys::Randomize(1);
  for (int i = 0; i < 50; ++i) qv::sys::RandomBelow(17);
  for (size_t s : {2, 4, 6, 8}) want.NCar[s] = qv::Int(50 + qv::IntFloor(double(qv::sys::Rnd()) * v::MaxMoto));
  want.NCar[3] = 1;
  want.UseVideoMem = -1;
  want.CurRace = qv::Int(race);
  want.Lap = 3;
  want.GearType = {1, 0};
  want.DistView = 3100;
  want.FarView = qv::CInt(600 + 600 * 0.799);
  want.RoadEarth = v::Races[size_t(race)].Surface;
  want.NightRace = v::Races[size_t(race)].Night;
  want.MirrorMode = want.QualityMode = want.DetailMode = 1;
  want.VideoMode = 1;
  want.ShowStrum = {1, 1, 1};
  want.MusicOn = want.Sound3DOn = -1;
  want.LastOpp = 4;
  want.LastTraffic = 11;
  want.PowerOpp = 5;
  want.KeyJoy = 1;
  want.TypeVehicleIndex = 2;
  want.MaxDamageIndex = 1;
  want.CullingValue = 1;
  want.Shades = 64;
  want.Police = {-1, 2, 1, 1, 0, 99, -1};
  EXPECT_EQ(v::NCar, want.NCar);

  // Start Race: the race runs inside the click and hands back.
  PointerClick("imgMainMenu(7)");
  EXPECT_EQ(w.RacesStarted(), 1);
  EXPECT_FALSE(w.Racing());
  EXPECT_GE(escapes_, 1);
  // The race held the display: a frame of it, full screen at the chosen 800 x 600.
  EXPECT_TRUE(race_full_screen_);
  ASSERT_FALSE(race_frame_.Empty());
  EXPECT_TRUE(qv::test::WritePng(race_frame_, std::filesystem::path(QV_ARTIFACTS_DIR) / "start_window_race.png"));
  EXPECT_TRUE(driver_->boxes.empty()) << driver_->boxes[0];
  EXPECT_EQ(qv::sys::CurrentEventSink(), qv::ui::LayerSink());
  // The input is back: a menu click works.
  PointerClick("imgMainMenu(4)");
  EXPECT_TRUE(w.picView[4]->Visible);
  Shot("after_race");
  PointerClick("imgMainMenu(8)");
  EXPECT_FALSE(w.Loaded());
  want.NetSlots = v::NetSlots;
  want.Police.Blocks = v::Police.Blocks;
  const auto bytes = qv::sys::ReadFileBytes(game_.settings());
  EXPECT_EQ(bytes, qv::game::EncodeSettings(want));
  EXPECT_EQ(qv::game::DecodeSettings(bytes), want);

  // A second start shows the same captions and control states.
  Win& again = Open();
  ASSERT_TRUE(again.Ready());
  EXPECT_EQ(again.LabMnu[0]->Caption, " 800x600 16M");
  EXPECT_EQ(again.LabMnu[7]->Caption, "Manual");
  EXPECT_EQ(again.LabMnu[11]->Caption, " Yes");
  EXPECT_EQ(again.LabMnu[12]->Caption, " Med");
  EXPECT_EQ(again.LabMnu[13]->Caption, " Med");
  EXPECT_EQ(again.LabMnu[6]->Caption, " 3");
  EXPECT_EQ(again.lblDistView->Caption, "3100");
  EXPECT_EQ(again.HScroll2->Value(), race);
  EXPECT_EQ(again.chkSound[0]->Value(), 1);
  EXPECT_EQ(again.chkSound[1]->Value(), 1);
  EXPECT_EQ(again.chkAO->Value(), 1);
  EXPECT_TRUE(again.optShades[0]->Value());
  EXPECT_EQ(again.chkKeyJoy[1]->Value(), 1);
  EXPECT_EQ(again.cmbOppTraf[1]->ListIndex(), 2);
  EXPECT_EQ(again.cmbPowerOpp->ListIndex(), 4);
  EXPECT_EQ(again.cmbMaxDamage->ListIndex(), 1);
  EXPECT_EQ(again.cmbTypeVehicle->ListIndex(), 2);
  EXPECT_EQ(again.chkActivePolice->Value(), 1);
  EXPECT_EQ(again.cmbPoliceQta->ListIndex(), 1);
  EXPECT_EQ(again.cmbOppTraf[0]->ListIndex(), 5);
  EXPECT_EQ(again.cmbMulte->ListIndex(), 10);
  EXPECT_EQ(again.chkHelicopter->Value(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(again.chkStrum[size_t(i)]->Value(), 1);
  again.Unload();
  driver_->Step(2);
}

}  // namespace
