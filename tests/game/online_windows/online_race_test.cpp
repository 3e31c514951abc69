// A first run of a player, drawn offscreen: the login window offers the anonymous player and
// logs in at the substitute web service, a race runs to its end through the harness with the
// program's seams, and the records window posts that race's record and shows it. Pictures of
// both windows go to the artifacts with probes of what they show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/data/mod_declare_var.h"
#include "game/online/frm_race_time.h"
#include "game/online/frm_user_id.h"
#include "game/online/online_settings.h"
#include "platform/com/com.h"
#include "platform/draw/display.h"
#include "platform/sys/user_settings.h"
#include "platform/ui/driver.h"
#include "support/png_file.h"
#include "game/seam_builder.h"
#include "support/race_harness.h"
#include "support/skip_or_fail.h"
#include "support/temp_dir.h"
#include "tests/platform/net/web_test_support.h"

namespace {

namespace ui = qv::ui;
namespace dv = modDeclareVar;
using qv::draw::Image;

int Red(uint32_t p) { return int(p >> 16 & 255); }
int Green(uint32_t p) { return int(p >> 8 & 255); }
int Blue(uint32_t p) { return int(p & 255); }

std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> out;
  std::stringstream in(record);
  for (std::string f; std::getline(in, f, ';');) out.push_back(f);
  return out;
}

// Runs of columns in a rectangle of the picture that hold a pixel `is_ink` accepts.
int InkRuns(const Image& img, int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& is_ink) {
  int runs = 0;
  bool in_run = false;
  for (int x = x0; x < x1; ++x) {
    bool ink = false;
    for (int y = y0; y < y1 && !ink; ++y) ink = is_ink(img.At(x, y));
    if (ink && !in_run) ++runs;
    in_run = ink;
  }
  return runs;
}

TEST(OnlineRace, AFirstRunLogsInRacesAndPostsThatRacesRecord) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::unsetenv(qv::online::kWebBaseOverride);
  qv::test::TempDir config;
  qv::test::TempDir game;
  setenv("QUARVEX_GAME_DIR", game.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  qv::draw::Display& d = qv::draw::Display::Get();
  if (!d.is_open() && !d.Open("Quarvex", 1024, 768)) QV_SKIP_OR_FAIL("no offscreen display: " + d.last_error());
  d.CaptureSwaps(true);
  auto svc = qv::test::StartWebService();
  // The control registry of this run, with Kelfin in it: the login window carries its control.
  const std::filesystem::path registry = config.path() / "com-registry";
  ASSERT_EQ(std::system((std::string(QV_REGCTL_PATH) + " register '" + QV_KELFIN_PATH + "' --registry '" +
                         registry.string() + "' >/dev/null")
                            .c_str()),
            0);
  qv::com::SetRegistryPath(registry);

  qv::test::HarnessOptions options;
  options.recordsWindow = true;
  qv::test::RaceHarness h(options);
  {
    qv::online::OnlineSettings s;
    s.WebBase = svc->Base();
    s.DefaultPassword = "907153";
    std::ofstream(game.path() / qv::online::kOnlineSettingsFile) << qv::online::EncodeOnlineSettings(s);
  }
  ui::Install();
  auto driver = std::make_unique<ui::Driver>();
  struct Down {
    std::unique_ptr<ui::Driver>& driver;
    ~Down() {
      driver.reset();
      ui::Uninstall();
      ui::ResetProgramEnded();
      qv::draw::Display::Get().CaptureSwaps(false);
      qv::com::SetRegistryPath({});
      qv::com::FreeUnusedLibraries();
    }
  } down{driver};

  // The start window under the online windows: its known colour shows through the records.
  ui::Window start("SetUp");
  start.IsMain = true;
  start.Caption = "Quarvex NET - 2007";
  start.BackColor = qv::draw::RGB(200, 120, 40);
  start.Show();
  driver->Step(3);

  // The login window.
  bool login_seen = false;
  driver->WhenShown("frmUserID", [&](ui::Window& w) {
    auto& login = static_cast<qv::online::frmUserID&>(w);
    login_seen = true;
    driver->Step(2);
    EXPECT_EQ(login.txtUID.Text(), "Anonimo");
    EXPECT_EQ(login.txtPSW.Text(), "907153");
    EXPECT_TRUE(login.Kelfinctr1()) << "the FTP control is placed on the window";
    const Image pic = driver->Picture("frmUserID");
    EXPECT_TRUE(qv::test::WritePng(pic, std::string(QV_ARTIFACTS_DIR) + "/online_login_window.png"));
    // Caption: white letters on the blue caption band of a tool window (2 px border, 18 px band).
    const int band_y0 = 2, band_y1 = 2 + 18;
    EXPECT_GE(InkRuns(pic, 8, band_y0, 200, band_y1, [](uint32_t p) { return Red(p) > 200 && Blue(p) > 200; }), 12)
        << "the caption's letters";
    EXPECT_EQ(pic.At(pic.width / 2 + 60, band_y0 + 2) & 0xFFFFFF, 0x1C468Cu) << "the caption band";
    // The password box shows six stars, nothing else; the nick box shows the nick.
    auto dark = [](uint32_t p) { return Red(p) < 110 && Green(p) < 110 && Blue(p) < 110; };
    const int cx = 2 + login.txtPSW.Left, cy = 2 + 18 + login.txtPSW.Top;
    EXPECT_EQ(InkRuns(pic, cx + 3, cy + 3, cx + login.txtPSW.Width - 3, cy + login.txtPSW.Height - 3, dark), 6);
    const int ux = 2 + login.txtUID.Left, uy = 2 + 18 + login.txtUID.Top;
    EXPECT_GE(InkRuns(pic, ux + 3, uy + 3, ux + login.txtUID.Width - 3, uy + login.txtUID.Height - 3, dark), 6);
    driver->Click("frmUserID.cmdControl(0)");
  });
  // The start window's start-up steps 2 and 3, as the program fills them.
  const auto startSeams = qv::seams::BuildStartWindowSeams();
  ASSERT_TRUE(startSeams.LoadWebBase && startSeams.Login);
  startSeams.LoadWebBase();
  EXPECT_EQ(dv::WebBase, svc->Base());
  EXPECT_TRUE(startSeams.Login());
  EXPECT_TRUE(login_seen);
  EXPECT_EQ(dv::NickName, "Anonimo");

  // A one-lap race to its finish; its end path opens the records window.
  std::string expected;
  bool records_seen = false;
  qv::online::frmRaceTime* records = nullptr;
  driver->WhenShown("frmRaceTime", [&](ui::Window& w) {
    records = static_cast<qv::online::frmRaceTime*>(&w);
    expected = records->GetRecordString();
  });
  ui::SetIdleHook([&] {
    if (records_seen || !records || !records->cmdClose.Enabled) return;
    records_seen = true;
    driver->Step(2);
    const Image pic = driver->Picture("frmRaceTime");
    EXPECT_TRUE(qv::test::WritePng(pic, std::string(QV_ARTIFACTS_DIR) + "/online_records_window.png"));
    // Below the view, left of Close: the window's black at 178/255 over the start window.
    const uint32_t p = pic.At(400, 555);
    EXPECT_NEAR(Red(p), 200 * 77 / 255.0, 1.5);
    EXPECT_NEAR(Green(p), 120 * 77 / 255.0, 1.5);
    EXPECT_NEAR(Blue(p), 40 * 77 / 255.0, 1.5);
    driver->Click("frmRaceTime.cmdClose");
  });
  ASSERT_TRUE(h.Load());
  h.beforeTick = [](long t) {
    dv::RaceProgress[0][0] = static_cast<qv::Long>(t * 10);
    if (t >= 150) dv::RaceProgress[1][0] = 200;
  };
  h.RunUntilEnd(400);
  ui::SetIdleHook(nullptr);
  ASSERT_TRUE(h.Ended());
  EXPECT_TRUE(records_seen);
  ASSERT_TRUE(records);

  const auto stored = svc->Records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Fields(stored[0]), Fields(expected));
  EXPECT_EQ(Fields(expected).size(), 12u);
  EXPECT_EQ(Fields(expected)[0], "Anonimo");
  EXPECT_EQ(Fields(expected)[4], "1") << "first place";
  const std::string text = records->PageView().Text();
  // The records page lays each record out as one row of its table.
  std::string row;
  for (const auto& f : Fields(expected))
    if (!f.empty()) row += (row.empty() ? "" : " ") + f;
  EXPECT_NE(text.find(row), std::string::npos) << row << "\nin\n" << text;

  qv::sys::UserSettings store;
  EXPECT_EQ(store.folder(), config.path() / "quarvex");
  EXPECT_EQ(store.Get("Quarvex", "Settings", "UID"), "Anonimo");
  const auto psw = store.Get("Quarvex", "Settings", "PSW");
  ASSERT_TRUE(psw);
  EXPECT_EQ(psw->find("907153"), std::string::npos);
  EXPECT_EQ(store.Unprotect(*psw), "907153");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("QUARVEX_GAME_DIR");
}

}  // namespace
