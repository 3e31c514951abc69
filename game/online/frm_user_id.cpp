/*
 * Sends the typed nick and password to the web service and lets the modal window close normally
 * after an accepted reply. cmdControl_Click copies the boxes into sent_uid_ and sent_psw_, waits
 * while pumping events, and sets login_ before it calls Unload. Form_QueryUnload reads login_ to
 * choose between ending the program and saving the login. SaveNick has to run before Form_Unload
 * wipes the passwords, because it stores sent_psw_.
 */
#include "game/online/frm_user_id.h"

#include <cstdio>
#include <iostream>

#include "ftpctl/kelfin_ids.h"
#include "game/data/mod_declare_var.h"
#include "game/online/online_settings.h"
#include "game/online/stored_login.h"
#include "game/online/web_requests.h"

namespace qv::online {

namespace {

void UseLoginFont(qv::ui::Control& c) {
  c.FontName = "Tahoma";
  c.FontSize = 9.75f;
  c.FontBold = true;
}

}  // namespace

frmUserID::frmUserID(qv::sys::UserSettings& store, std::optional<std::string> default_password)
    : Window("frmUserID"), store_(store), default_password_(std::move(default_password)) {
  Caption = "Enter Nick & Password";
  Border = qv::ui::WindowBorder::kFixedToolWindow;
  MaxButton = false;
  CentreOnScreen = true;
  Move(0, 0, 300, 150);
  lblUID.Caption = "Nick Name:";
  lblUID.Move(16, 10, 200, 18);
  lblUID.BackTransparent = true;
  UseLoginFont(lblUID);
  txtUID.Move(16, 28, 268, 22);
  UseLoginFont(txtUID);
  lblPSW.Caption = "Password:";
  lblPSW.Move(16, 58, 200, 18);
  lblPSW.BackTransparent = true;
  UseLoginFont(lblPSW);
  txtPSW.Move(16, 76, 268, 22);
  txtPSW.PasswordChar = '*';
  UseLoginFont(txtPSW);
  cmdContinue.Caption = "Continue";
  cmdContinue.Default = true;
  cmdContinue.Move(104, 112, 88, 26);
  cmdExit.Caption = "Exit";
  cmdExit.Move(196, 112, 88, 26);
  cmdContinue.Click = [this] { cmdControl_Click(0); };
  cmdExit.Click = [this] { cmdControl_Click(1); };
  // The white picture over the window until the browser control is ready.
  picAbout.BackColor = qv::draw::RGB(255, 255, 255);
  picAbout.ForeColor = qv::draw::RGB(40, 40, 120);
  picAbout.FontName = "Tahoma";
  picAbout.FontSize = 14.25f;
  picAbout.FontBold = true;
  picAbout.Move(0, 0, 300, 150);

  Form_Load = [this] {
    login_ = false;
    // The FTP control lives and is released with the window; nothing calls it.
    const qv::com::ControlIdentity id{Kelfin::kClsidKelfinctr, Kelfin::kIidKelfinctr, Kelfin::kIidKelfinctrEvents,
                                      "Kelfinctr1"};
    kelfin_ = qv::com::CreateControlOrReport(id, &site_, nullptr);
    qv::draw::PictureBox& about = picAbout.surface();
    about.AutoRedraw = true;
    about.Cls();
    about.CurrentX = 96;
    about.CurrentY = 60;
    about.Print("Quarvex");
    about.AutoRedraw = false;
    LoadNick();
    // Lets the cover picture be painted before Form_Activate hides it.
    qv::ui::DoEvents();
  };
  Form_Activate = [this] {
    WaitForBrowser();
    picAbout.Visible = false;
  };
  Form_QueryUnload = [this](int& /*cancel*/, int /*mode*/) {
    // Every way out but an accepted login ends the program; the request under way is dropped.
    if (!login_) qv::ui::EndProgram();
    SaveNick();
  };
  Form_Unload = [this](int& /*cancel*/) {
    kelfin_.reset();
    WipePasswords();
  };
}

// Repeats the clean-up of Form_Unload for ways out that skip that handler; running it twice does
// no harm.
frmUserID::~frmUserID() {
  browser_.Stop();
  kelfin_.reset();
  WipePasswords();
}

void frmUserID::WipePasswords() {
  qv::sys::WipeSecret(sent_psw_);
  // The box's own text: overwritten in place, without a change event.
  qv::sys::WipeSecret(const_cast<std::string&>(txtPSW.Text()));
  // Puts the caret at the start, so it keeps no position in the former text.
  txtPSW.SetSelStart(0);
}

void frmUserID::LoadNick() {
  StoredLogin s = LoadStoredLogin(store_, default_password_, &std::cerr);
  txtUID.SetText(s.uid);
  txtPSW.SetText(s.psw);
  qv::sys::WipeSecret(s.psw);
}

// Saves the pair that was sent, not what the boxes hold now, as they can be edited during the
// wait. The member is wiped once the local copy exists, and that copy is wiped on success and on
// failure before the exception goes on.
void frmUserID::SaveNick() {
  StoredLogin s{sent_uid_, sent_psw_};
  qv::sys::WipeSecret(sent_psw_);
  try {
    SaveStoredLogin(store_, s, std::cerr);
  } catch (...) {
    qv::sys::WipeSecret(s.psw);
    throw;
  }
  qv::sys::WipeSecret(s.psw);
}

// Events keep running during the wait, so Exit, the close box and a second Continue can all be
// handled inside this loop.
void frmUserID::WaitForBrowser() {
  while (browser_.Busy()) {
    browser_.Poll(1);
    qv::ui::DoEvents();
  }
}

// Index 0 is Continue, 1 is Exit, anything else is ignored. Exit works during a pending login too:
// login_ is false, so the unload ends the program.
void frmUserID::cmdControl_Click(int index) {
  if (index == 1) {
    login_ = false;
    Unload();
    return;
  }
  if (index != 0) return;
  // A second press while the reply is awaited changes nothing.
  if (pending_) return;
  // Set before the reply is known; a retry after a refusal overwrites it.
  modDeclareVar::NickName = txtUID.Text();
  sent_uid_ = txtUID.Text();
  qv::sys::WipeSecret(sent_psw_);
  sent_psw_ = txtPSW.Text();
  {
    std::string url = EnterPswUrl(modDeclareVar::WebBase, sent_uid_, sent_psw_);
    browser_.Navigate(url, qv::net::kSmallReplyCap);
    qv::sys::WipeSecret(url);
  }
  // Clears the flag if the wait is left by an exception. The normal path clears it by hand below,
  // because the guard runs only at the end of the function, after the message box or the unload.
  struct Pending {
    bool& flag;
    ~Pending() { flag = false; }
  } pending{pending_};
  pending_ = true;
  WaitForBrowser();
  pending_ = false;
  const qv::net::HttpReply& reply = browser_.Reply();
  if (!LoginAccepted(reply)) {
    // The reason, never the address or the reply: both may hold the password.
    if (!reply.ok)
      std::fprintf(stderr, "Login refused: %s\n", reply.reason.c_str());
    else
      std::fprintf(stderr, "Login refused: the web service did not accept the nick and password\n");
    // Forgets the refused pair but leaves the boxes filled, so the player can correct them and
    // press Continue again.
    qv::sys::WipeSecret(sent_psw_);
    sent_uid_.clear();
    qv::ui::MsgBox("Error Nick or Password", qv::com::kMsgCritical);
    return;
  }
  // Must come before Unload, whose query handler ends the program while login_ is false.
  login_ = true;
  Unload();
}

void LoadWebBase(const std::filesystem::path& game_folder) {
  const OnlineSettings settings = ReadOnlineSettings(game_folder);
  if (const std::string why = CheckWebBase(settings.WebBase); !why.empty()) {
    qv::ui::MsgBox(why, qv::com::kMsgCritical);
    qv::ui::EndProgram();
  }
  // Reached only with an accepted address, since EndProgram does not return.
  modDeclareVar::WebBase = settings.WebBase;
}

bool ShowLogin(const std::filesystem::path& game_folder, qv::sys::UserSettings& store) {
  frmUserID window(store, ReadOnlineSettings(game_folder).DefaultPassword);
  window.Show(qv::ui::kModal);
  // Both are checked, as the program can also be ended after the login was accepted.
  return window.logged_in() && !qv::ui::ProgramHasEnded();
}

bool ShowLogin(const std::filesystem::path& game_folder) {
  // The window keeps a reference to the store; this local one outlives it because the inner call
  // returns only after the window is gone.
  qv::sys::UserSettings store;
  return ShowLogin(game_folder, store);
}

}  // namespace qv::online
