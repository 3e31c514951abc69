#pragma once
// The login window: the nick and password of the player, sent to the web service's
// "enter-psw.asp". Only an accepted login lets the program go on; Exit and the close box end it,
// also while a login is still waiting for its reply.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/host.h"
#include "platform/net/http_client.h"
#include "platform/sys/user_settings.h"
#include "platform/ui/ui.h"

namespace qv::online {

class frmUserID : public qv::ui::Window {
 public:
  // `store` is the user's settings store; `default_password` the anonymous player's password
  // (missing: the password box starts empty).
  frmUserID(qv::sys::UserSettings& store, std::optional<std::string> default_password);
  ~frmUserID() override;

  void LoadNick();
  void SaveNick();
  void cmdControl_Click(int index);

  // True only after an accepted login.
  bool logged_in() const { return login_; }
  // Whether a login is waiting for its reply.
  bool pending() const { return pending_; }
  // The browser control's request (tests shorten its time-outs).
  qv::net::HttpClient& WebBrowser1() { return browser_; }
  // The FTP control the window carries (null when it could not be created).
  qv::com::HostedControl* Kelfinctr1() const { return kelfin_.get(); }

  qv::ui::Label& lblUID = Add<qv::ui::Label>("Label1", 0);
  qv::ui::TextBox& txtUID = Add<qv::ui::TextBox>("txtUID");
  qv::ui::Label& lblPSW = Add<qv::ui::Label>("Label1", 1);
  qv::ui::TextBox& txtPSW = Add<qv::ui::TextBox>("txtPSW");
  qv::ui::Button& cmdContinue = Add<qv::ui::Button>("cmdControl", 0);
  qv::ui::Button& cmdExit = Add<qv::ui::Button>("cmdControl", 1);
  qv::ui::PictureBox& picAbout = Add<qv::ui::PictureBox>("picAbout");

 private:
  void WaitForBrowser();
  void WipePasswords();

  qv::sys::UserSettings& store_;
  std::optional<std::string> default_password_;
  qv::net::HttpClient browser_;
  qv::ui::Site site_;
  std::unique_ptr<qv::com::HostedControl> kelfin_;
  bool login_ = false;
  bool pending_ = false;
  // The nick and password of the login under way, saved when it is accepted.
  std::string sent_uid_, sent_psw_;
};

// Start-up's web address: `WebBase` from the game folder's online settings. An address that is
// not http or https is refused in a message box naming the setting, and the program ends
// (qv::ui::ProgramEnded is thrown on to the caller).
void LoadWebBase(const std::filesystem::path& game_folder);
// Start-up's login: the login window shown modally, its default password from the game
// folder's online settings. True once a login was accepted (`NickName` is set); false when the
// player left, which ends the program.
bool ShowLogin(const std::filesystem::path& game_folder);
// The same with an explicit store (tests point it at their own folder).
bool ShowLogin(const std::filesystem::path& game_folder, qv::sys::UserSettings& store);

}  // namespace qv::online
