// The login window against the substitute web service: what a first run offers, accepted and
// refused logins, the nick kept after a refusal, what is remembered, and leaving while a login
// is still waiting for its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/online/frm_user_id.h"
#include "tests/game/online_windows/online_window_support.h"

namespace {

using qv::online::frmUserID;
using qv::test::OnlineWindowTest;
using qv::websvc::Mode;
namespace ui = qv::ui;

using Login = OnlineWindowTest;

// The settings store starts without a login here, so the nick offered is the anonymous one and the
// password is the default handed to the constructor.
TEST_F(Login, AFirstRunOffersTheAnonymousPlayerAndTheAcceptedLoginIsRemembered) {
  frmUserID w(*store, std::string("907153"));
  w.Show();
  driver->Step(2);
  EXPECT_EQ(w.Caption, "Enter Nick & Password");
  EXPECT_EQ(w.Border, ui::WindowBorder::kFixedToolWindow);
  EXPECT_FALSE(w.MaxButton);
  EXPECT_EQ(w.txtUID.Text(), "Anonimo");
  EXPECT_EQ(w.txtPSW.Text(), "907153");
  EXPECT_EQ(w.txtPSW.PasswordChar, '*');
  EXPECT_TRUE(w.txtUID.FontBold);
  EXPECT_FLOAT_EQ(w.txtPSW.FontSize, 9.75f);
  EXPECT_EQ(w.lblUID.Caption, "Nick Name:");
  EXPECT_EQ(w.lblPSW.Caption, "Password:");
  EXPECT_FALSE(w.picAbout.Visible) << "hidden once the browser control is ready";
  driver->Enter();  // Continue is the default button
  // The reply arrives while the driver steps, so the window's unloading is the sign of an accepted
  // login; a refused one would leave it loaded.
  ASSERT_TRUE(driver->WaitUntil([&] { return !w.Loaded(); }));
  EXPECT_TRUE(w.logged_in());
  EXPECT_TRUE(driver->boxes.empty());
  EXPECT_EQ(modDeclareVar::NickName, "Anonimo");
  const auto seen = svc->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].page, "enter-psw.asp");
  EXPECT_EQ(seen[0].params, (std::vector<std::pair<std::string, std::string>>{{"UID", "Anonimo"}, {"PSW", "907153"}}));
  EXPECT_EQ(store->Get("Quarvex", "Settings", "UID"), "Anonimo");
  const auto psw = store->Get("Quarvex", "Settings", "PSW");
  ASSERT_TRUE(psw);
  EXPECT_EQ(psw->find("907153"), std::string::npos) << "never stored in clear";
  EXPECT_EQ(store->Unprotect(*psw), "907153");
  // The window object is a local of the test and outlives its own unloading, so its text box can
  // still be read here.
  EXPECT_TRUE(w.txtPSW.Text().empty()) << "the box's password is wiped once the window has unloaded";
}

TEST_F(Login, ARefusalKeepsTheWindowAndTheTypedNickAndStoresNothing) {
  // The nick contains "&", the separator of request parameters, so sent unescaped it would be cut
  // after "Pilota ".
  svc->AddPlayer("Pilota & Co", "giusta");
  frmUserID w(*store, std::string("907153"));
  w.Show();
  driver->Step(2);
  w.txtUID.SetText("Pilota & Co");
  w.txtPSW.SetText("sbagliata");
  driver->Click("cmdControl(0)");
  ASSERT_TRUE(driver->WaitUntil([&] { return !driver->boxes.empty(); }));
  EXPECT_EQ(driver->boxes, (std::vector<std::string>{"Error Nick or Password"}));
  driver->Step(3);
  EXPECT_TRUE(w.Shown());
  EXPECT_FALSE(w.logged_in());
  // The global nick takes the typed name even though the login was refused; the settings store
  // does not.
  EXPECT_EQ(modDeclareVar::NickName, "Pilota & Co");
  EXPECT_EQ(w.txtUID.Text(), "Pilota & Co");
  EXPECT_FALSE(store->Get("Quarvex", "Settings", "UID"));
  EXPECT_FALSE(store->Get("Quarvex", "Settings", "PSW"));
  // The right password then goes through; the nick with its "&" arrives whole.
  w.txtPSW.SetText("giusta");
  driver->Click("cmdControl(0)");
  ASSERT_TRUE(driver->WaitUntil([&] { return !w.Loaded(); }));
  // The list of boxes was not cleared after the refusal, so a count still at 1 means the second
  // attempt raised none.
  EXPECT_EQ(driver->boxes.size(), 1u);
  EXPECT_EQ(svc->Requests().back().params[0].second, "Pilota & Co");
  EXPECT_EQ(store->Get("Quarvex", "Settings", "UID"), "Pilota & Co");
  EXPECT_EQ(store->Unprotect(*store->Get("Quarvex", "Settings", "PSW")), "giusta");
}

// A stored empty nick reads as the anonymous player; a stored password comes back unprotected.
TEST_F(Login, TheRememberedLoginIsOfferedAtTheNextStart) {
  store->Save("Quarvex", "Settings", "UID", "");
  // The password is saved in protected form, as an accepted login leaves it. It must win over the
  // 907153 passed to the constructor.
  store->Save("Quarvex", "Settings", "PSW", *store->Protect("segreta"));
  frmUserID w(*store, std::string("907153"));
  w.Show();
  driver->Step();
  EXPECT_EQ(w.txtUID.Text(), "Anonimo");
  EXPECT_EQ(w.txtPSW.Text(), "segreta");
}

// Only a success status with a text ending in "ok" is a login; every failure of the service,
// its time-out included, is a refusal with the one message.
TEST_F(Login, EveryFailureOfTheServiceIsARefusal) {
  // `accepted` is the expected outcome. With `unreachable` set the window is pointed at a port
  // without a service, so `mode` plays no part in that case.
  struct Case {
    const char* name;
    Mode mode;
    bool unreachable;
    bool accepted;
  } cases[] = {
      {"upper-case OK", Mode::kUpperOk, false, true},
      {"an HTML page saying ok", Mode::kHtmlOk, false, true},
      {"a server error ending in ok", Mode::kServerError, false, false},
      {"ok and a line break", Mode::kOkNewline, false, false},
      {"no service", Mode::kNormal, true, false},
      {"a stalled service", Mode::kStall, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc->SetMode(c.mode);
    modDeclareVar::WebBase =
        c.unreachable ? "http://127.0.0.1:" + std::to_string(qv::test::UnusedPort()) + "/quarvex/" : svc->Base();
    // The wait below ends as soon as a box exists, so one left from the previous case would end it
    // before this case's reply.
    driver->boxes.clear();
    // The two accepted cases store Anonimo and 907153, the same values a first run offers, so the
    // later cases still send the same login.
    frmUserID w(*store, std::string("907153"));
    // The stalled service never completes its reply, so that case ends through these time-outs.
    w.WebBrowser1().SetTimeouts(1000, 1500);
    w.Show();
    driver->Step();
    driver->Click("cmdControl(0)");
    // Either outcome ends the wait: acceptance unloads the window, refusal shows the box and keeps
    // the window loaded.
    ASSERT_TRUE(driver->WaitUntil([&] { return !w.Loaded() || !driver->boxes.empty(); }, 100000));
    EXPECT_EQ(w.logged_in(), c.accepted);
    EXPECT_EQ(driver->boxes.empty(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(driver->boxes, (std::vector<std::string>{"Error Nick or Password"}));
      driver->Step(2);
      EXPECT_TRUE(w.Shown());
      // A refused window is still on screen, so it is hidden before the next case shows its own;
      // an accepted one has already unloaded.
      w.Hide();
    }
  }
  svc->SetMode(Mode::kNormal);
}

// The stalled reply keeps the first login pending while a second click and the Enter key, which
// presses the default Continue button, try to send it again.
TEST_F(Login, ASecondContinueWhileTheReplyIsAwaitedSendsNothing) {
  svc->SetMode(Mode::kStall);
  frmUserID w(*store, std::string("907153"));
  w.WebBrowser1().SetTimeouts(1000, 1500);
  w.Show();
  driver->Step();
  driver->Click("cmdControl(0)");
  driver->Click("cmdControl(0)");
  driver->Enter();
  ASSERT_TRUE(driver->WaitUntil([&] { return !driver->boxes.empty(); }, 100000));
  EXPECT_EQ(driver->boxes.size(), 1u);
  // Three presses gave one request and one box, so the later two were dropped rather than queued
  // until the time-out.
  EXPECT_EQ(svc->Requests().size(), 1u);
  EXPECT_FALSE(w.pending());
  svc->SetMode(Mode::kNormal);
}

// Exit and the close box end the program at once, also while a login waits for its reply; the
// request is dropped and nothing is remembered.
TEST_F(Login, ExitAndTheCloseBoxEndTheProgramEvenWhileALoginIsPending) {
  WriteOnlineSettings(svc->Base());
  for (bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "Exit");
    // The first pass ends the program. Without this reset the second would start with the flag
    // already set, and the check of ProgramHasEnded would prove nothing.
    ui::ResetProgramEnded();
    svc->SetMode(Mode::kStall);
    frmUserID* shown = nullptr;
    // ShowLogin returns after the login is over, so the test has to act from inside it: this
    // callback presses Continue, and the idle hook below leaves.
    driver->WhenShown("frmUserID", [&](ui::Window& w) {
      shown = static_cast<frmUserID*>(&w);
      driver->Click("frmUserID.cmdControl(0)");
    });
    bool exit_sent = false;
    // Once the login is under way (the service has the request), leave.
    const auto start = std::chrono::steady_clock::now();
    ui::SetIdleHook([&] {
      clock.Advance(0.01);
      // `exit_sent` is tested first so that `shown` is not followed once leaving has begun, since
      // the window belongs to ShowLogin and may be gone.
      if (exit_sent || !shown || !shown->pending() || svc->Requests().empty()) return;
      exit_sent = true;
      if (close_box)
        driver->CloseBox("frmUserID");
      else
        driver->Click("frmUserID.cmdControl(1)");
    });
    EXPECT_FALSE(qv::online::ShowLogin(game.path(), *store));
    // The previous hook refers to locals of this pass, so it is replaced before they go out of
    // scope; the clock must still advance.
    ui::SetIdleHook([&] { clock.Advance(0.01); });
    EXPECT_TRUE(exit_sent);
    // Measured on the real clock, not the one the idle hook advances.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait for the stalled reply";
    EXPECT_TRUE(ui::ProgramHasEnded());
    EXPECT_FALSE(store->Get("Quarvex", "Settings", "UID"));
    EXPECT_FALSE(store->Get("Quarvex", "Settings", "PSW"));
  }
  svc->SetMode(Mode::kNormal);
}

TEST_F(Login, TheStartUpReadsTheServiceAddressAndRefusesOneThatIsNotWeb) {
  WriteOnlineSettings("ftp://127.0.0.1/quarvex/");
  // An address with the ftp scheme ends the start-up by exception, after one box that names the
  // setting at fault.
  EXPECT_THROW(qv::online::LoadWebBase(game.path()), ui::ProgramEnded);
  ASSERT_EQ(driver->boxes.size(), 1u);
  EXPECT_NE(driver->boxes[0].find("WebBase"), std::string::npos);
  ui::ResetProgramEnded();
  driver->boxes.clear();
  WriteOnlineSettings(svc->Base());
  // Emptied so that the address compared at the end can only have come from the settings file.
  modDeclareVar::WebBase.clear();
  // Registered before ShowLogin, which does not return until the window has closed.
  driver->WhenShown("frmUserID", [&](ui::Window&) { driver->Enter(); });
  qv::online::LoadWebBase(game.path());
  EXPECT_TRUE(qv::online::ShowLogin(game.path(), *store));
  EXPECT_EQ(modDeclareVar::WebBase, svc->Base());
  EXPECT_EQ(modDeclareVar::NickName, "Anonimo");
  EXPECT_TRUE(driver->boxes.empty());
}

}  // namespace
