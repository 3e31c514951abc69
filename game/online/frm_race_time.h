#pragma once
// The race records window: posts the player's result of the last race to the web service's
// "new-record.asp" once per opening, shows the records page the service answers with, and fills
// a small panel with the race's figures and lap times; then `RaceResults` is erased, so the next
// opening posts a record of zeros.
#include <functional>
#include <memory>
#include <string>

#include "platform/net/http_client.h"
#include "platform/net/page_view.h"
#include "platform/ui/ui.h"

namespace qv::online {

class frmRaceTime : public qv::ui::Window {
 public:
  // `set_container_visible` shows or hides the start window's content panel (may be empty).
  explicit frmRaceTime(std::function<void(bool)> set_container_visible = {});
  ~frmRaceTime() override;

  void InsRecord();
  // The record string of RaceResults(0), NickName, the player's vehicle, NumPilot and CurRace.
  std::string GetRecordString() const;
  void cmdOpenClose_Click();
  void cmdClose_Click();

  qv::net::HttpClient& WebBrowser() { return browser_; }
  qv::net::PageView& PageView() { return view_; }
  // How many records this opening has posted (0 or 1).
  int posts() const { return posts_; }

  qv::ui::PictureBox& picTitle = Add<qv::ui::PictureBox>("picTitle");
  qv::ui::Label& lblWait = Add<qv::ui::Label>("Label2");
  qv::ui::HostArea& WebBrowser1 = Add<qv::ui::HostArea>("WebBrowser1");
  qv::ui::PictureBox& picProp = Add<qv::ui::PictureBox>("picProp");
  qv::ui::Label& lblProp0 = Add<qv::ui::Label>("Label1", 0, &picProp);
  qv::ui::TextBox& Text10 = Add<qv::ui::TextBox>("Text1", 0, &picProp);
  qv::ui::Label& lblProp1 = Add<qv::ui::Label>("Label1", 1, &picProp);
  qv::ui::TextBox& Text11 = Add<qv::ui::TextBox>("Text1", 1, &picProp);
  qv::ui::Label& lblProp2 = Add<qv::ui::Label>("Label1", 2, &picProp);
  qv::ui::TextBox& Text12 = Add<qv::ui::TextBox>("Text1", 2, &picProp);
  qv::ui::Label& lblProp3 = Add<qv::ui::Label>("Label1", 3, &picProp);
  qv::ui::TextBox& Text13 = Add<qv::ui::TextBox>("Text1", 3, &picProp);
  qv::ui::Label& lblProp4 = Add<qv::ui::Label>("Label1", 4, &picProp);
  qv::ui::TextBox& Text14 = Add<qv::ui::TextBox>("Text1", 4, &picProp);
  qv::ui::Label& lblProp5 = Add<qv::ui::Label>("Label1", 5, &picProp);
  qv::ui::TextBox& Text15 = Add<qv::ui::TextBox>("Text1", 5, &picProp);
  qv::ui::Button& cmdOpenClose = Add<qv::ui::Button>("cmdOpenClose");
  qv::ui::Button& cmdClose = Add<qv::ui::Button>("cmdClose");

  qv::ui::TextBox& Text1(int i);

  // The panel's height when closed.
  static constexpr int kPanelClosedHeight = 2;

 private:
  void WaitForBrowser();
  int OpenPanelHeight() const;
  void ShowLapPicture();

  std::function<void(bool)> set_container_visible_;
  qv::net::HttpClient browser_;
  qv::net::PageView view_;
  int posts_ = 0;
  bool posted_ = false;
  bool post_done_ = false;
  qv::draw::Image lap_picture_;
};

// The records window of the program: a new one for every opening, shown modally; it stays
// loaded only while it is shown. `set_container_visible` as above.
void ShowRaceTime(const std::function<void(bool)>& set_container_visible);
// Unloads it if it is loaded (the start window's close).
void UnloadRaceTime();
// The window of the last opening (null before the first); tests read it.
frmRaceTime* LastRaceTime();

}  // namespace qv::online
