// The records window against the substitute web service: one post per opening whatever raises
// boxes or windows over it during the wait, the erase after it, the figures and lap lines of
// the panel, "View Laps", the records page in the page view, and a service that fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/online/frm_race_time.h"
#include "game/online/record_string.h"
#include "tests/game/online_windows/online_window_support.h"

namespace {

using qv::online::frmRaceTime;
using qv::test::OnlineWindowTest;
using qv::websvc::Mode;
namespace ui = qv::ui;
namespace dv = modDeclareVar;

class Records : public OnlineWindowTest {
 protected:
  void SetUp() override {
    OnlineWindowTest::SetUp();
    dv::NickName = "Rex";
    dv::NumPilot = 1;
    dv::CurRace = 1;
    dv::NCar[0] = 0;
    dv::Vehicles[0].NameCar = "  Fulmine                       ";
    qv::game::RaceResult& r = dv::RaceResults[0];
    r = {};
    r.NLap = 3;
    r.Laps[1] = {0, 1, 5, 250};
    r.Laps[2] = {0, 1, 4, 999};
    r.Laps[3] = {0, 1, 4, 500};
    r.Total = {0, 3, 14, 749};
    r.TopSpeed = 187.5f;
    r.AvgSpeed = 150.25f;
    r.Position = 2;
    r.Distance = 12345;
  }
  void TearDown() override {
    dv::RaceResults = {};
    dv::Vehicles = {};
    OnlineWindowTest::TearDown();
  }
  // Opens the records window as the race's end path and the menu do: `loading` runs while it
  // loads (before it posts), `during` once it is shown, `after` once the record is posted
  // (Close enabled); then Close is clicked.
  void Open(std::function<void(frmRaceTime&)> during, std::function<void(frmRaceTime&)> after,
            std::function<void(frmRaceTime&)> loading = nullptr) {
    frmRaceTime* seen = nullptr;
    bool done = false;
    ui::SetIdleHook([&] {
      clock.Advance(0.01);
      frmRaceTime* f = qv::online::LastRaceTime();
      if (!f || !f->Loaded()) return;
      if (seen != f) {
        seen = f;
        if (loading) loading(*f);
      }
      if (done || !f->cmdClose.Enabled) return;
      done = true;
      if (after) after(*f);
      driver->Click("frmRaceTime.cmdClose");
    });
    if (during) driver->WhenShown("frmRaceTime", [during](ui::Window& w) { during(static_cast<frmRaceTime&>(w)); });
    qv::online::ShowRaceTime([this](bool v) { container.push_back(v); });
    ui::SetIdleHook([this] { clock.Advance(0.01); });
    EXPECT_TRUE(done) << "the window closed without its record posted";
  }
  std::vector<bool> container;
};

TEST_F(Records, EachOpeningPostsOnceThenTheResultsAreErased) {
  std::string expected;
  // A box and a window raised over it while it waits for the service post nothing more.
  Open(
      [&](frmRaceTime& w) {
        expected = w.GetRecordString();
        EXPECT_FALSE(w.cmdClose.Enabled);
        EXPECT_TRUE(w.lblWait.Visible);
        ui::MsgBox("Out of Max Pilot.", qv::com::kMsgExclamation);
        ui::Window other("frmOther");
        driver->WhenShown("frmOther", [this](ui::Window&) { driver->CloseBox("frmOther"); });
        other.Show(ui::kModal);
      },
      [&](frmRaceTime& w) {
        EXPECT_EQ(w.posts(), 1);
        EXPECT_EQ(w.WebBrowser1.Top, 56) << "the view moves over the wait label";
        EXPECT_EQ(w.Opacity, 178);
        EXPECT_TRUE(w.DropShadow);
        EXPECT_EQ(w.Border, ui::WindowBorder::kNone);
      });
  EXPECT_EQ(driver->boxes, (std::vector<std::string>{"Out of Max Pilot."}));
  EXPECT_EQ(expected, "Rex;Fulmine;" + [] {
    auto d = qv::online::Today();
    char s[16];
    std::snprintf(s, sizeof s, "%02d/%02d/%04d", d.day, d.month, d.year);
    return std::string(s);
  }() + ";187.500;2;00:03:14:749;3;00:01:04:500;1;0;12.345;2;");
  EXPECT_EQ(svc->Records(), (std::vector<std::string>{expected}));
  EXPECT_EQ(container, (std::vector<bool>{false, true}));
  frmRaceTime* w = qv::online::LastRaceTime();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->Loaded());
  EXPECT_EQ(dv::RaceResults[0].NLap, 0);
  EXPECT_EQ(dv::RaceResults[0].Distance, 0);
  // The records page shows the posted record.
  const std::string text = w->PageView().Text();
  for (const char* field : {"Rex", "Fulmine", "187.500", "00:03:14:749", "00:01:04:500", "12.345"})
    EXPECT_NE(text.find(field), std::string::npos) << field << " in\n" << text;

  // The menu's "All Records" then posts the all-zero record, as the window has erased the results.
  Open(nullptr, nullptr);
  const auto records = svc->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[1].find("Rex;Fulmine;"), std::string::npos);
  EXPECT_NE(records[1].find(";0.000;0;00:00:00:000;0;00:00:00:000;1;0;0.000;2;"), std::string::npos) << records[1];
}

TEST_F(Records, ThePanelHoldsTheFiguresAndLapLinesAndViewLapsTwiceClosesIt) {
  Open(nullptr, [&](frmRaceTime& w) {
    EXPECT_EQ(w.Text1(0).Text(), "2");
    EXPECT_EQ(w.Text1(1).Text(), "2");
    EXPECT_EQ(w.Text1(2).Text(), "12.345");
    EXPECT_EQ(w.Text1(3).Text(), "0:3:14:749");
    EXPECT_EQ(w.Text1(4).Text(), "150.25");
    EXPECT_EQ(w.Text1(5).Text(), "187.5");
    EXPECT_EQ(w.picProp.Height, frmRaceTime::kPanelClosedHeight);
    EXPECT_EQ(w.picProp.BorderStyle, 0);
    driver->Click("frmRaceTime.cmdOpenClose");
    driver->Step();
    EXPECT_EQ(w.picProp.Height, frmRaceTime::kPanelClosedHeight + 300);
    EXPECT_EQ(w.picProp.BorderStyle, 1);
    // The lap lines stand in the panel's persistent picture: light text at its top left, one
    // line under the other.
    const qv::draw::Image& img = w.picProp.Image();
    ASSERT_EQ(img.height, frmRaceTime::kPanelClosedHeight + 300);
    auto lit_rows = [&](int y0, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < 200; ++x)
          if ((img.At(x, y) & 0xFF) > 128) ++n;
      return n;
    };
    EXPECT_GT(lit_rows(0, 13), 20);
    EXPECT_GT(lit_rows(13, 26), 20);
    EXPECT_GT(lit_rows(26, 40), 20);
    const int below = [&] {
      int n = 0;
      for (int y = 100; y < img.height; ++y)
        for (int x = 0; x < 200; ++x)
          if ((img.At(x, y) & 0xFFFFFF) != 0) ++n;
      return n;
    }();
    EXPECT_EQ(below, 0) << "three lines only";
    driver->Click("frmRaceTime.cmdOpenClose");
    driver->Step();
    EXPECT_EQ(w.picProp.Height, frmRaceTime::kPanelClosedHeight);
    EXPECT_EQ(w.picProp.BorderStyle, 0);
  });
}

// A service that cannot be reached or never answers never traps the player: the panel is
// filled, Close is enabled and the view says what failed.
TEST_F(Records, AFailingServiceStillFillsThePanelAndEnablesClose) {
  for (bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "stalled" : "unreachable");
    svc->SetMode(stalled ? Mode::kStall : Mode::kNormal);
    dv::WebBase = stalled ? svc->Base() : "http://127.0.0.1:" + std::to_string(qv::test::UnusedPort()) + "/quarvex/";
    dv::RaceResults[0].Position = 3;
    std::string view_text;
    Open(nullptr,
         [&](frmRaceTime& w) {
           EXPECT_EQ(w.Text1(1).Text(), "3");
           view_text = w.PageView().Text();
         },
         [](frmRaceTime& w) { w.WebBrowser().SetTimeouts(1000, 1500); });
    EXPECT_NE(view_text.find("127.0.0.1"), std::string::npos) << view_text;
    EXPECT_EQ(view_text.find("aStr"), std::string::npos) << "the address's query is never shown";
  }
  svc->SetMode(Mode::kNormal);
}

}  // namespace
