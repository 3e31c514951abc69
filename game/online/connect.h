#pragma once
// The race-server client, the hidden form Connect (caption "Client"): it asks the web service
// for the server's address, connects, answers "cn=" with the player's role, becomes active on
// "ac=on", stores the other pilots' states, logs events and chat in the connection page's log,
// and sends the player's state every tick. Everything runs on the window thread: a timer polls
// the address request and the socket.
//
// The connection page's controls belong to the start window, which hands them over once:
//   qv::online::BuildConnectionPage({*w.txtLog, *w.txtMessage, *w.cmdSend, *w.cmdConnect[0],
//                                    *w.cmdConnect[1], *w.lblNickName, *w.lblTypeView,
//                                    w.cmdTypeView});
// and calls qv::online::UnloadConnect() when it closes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/online/race_stream.h"
#include "platform/net/http_client.h"
#include "platform/net/tcp_client.h"
#include "platform/sys/events.h"
#include "platform/sys/numeric.h"
#include "platform/ui/ui.h"

namespace qv::online {

// The controls of the start window's "Connection  Net" page and the options page's role label.
struct ConnectionPage {
  qv::ui::TextBox& txtLog;
  qv::ui::TextBox& txtMessage;
  qv::ui::Button& cmdSend;
  qv::ui::Button& cmdConnect0;  // "Connect"
  qv::ui::Button& cmdConnect1;  // "Diconnect"
  qv::ui::Label& lblNickName;
  qv::ui::Label& lblTypeView;
  qv::ui::Button* cmdTypeView = nullptr;  // its handler is set when given
};

// The log keeps this many lines; one logged chat line keeps this many bytes of what came.
inline constexpr size_t kLogLines = 500;
inline constexpr size_t kChatLineBytes = 512;

class Connect : public qv::ui::Window {
 public:
  Connect();
  ~Connect() override;

  qv::ui::Label& lblPort = Add<qv::ui::Label>("lblPort");
  qv::ui::TextBox& txtPort = Add<qv::ui::TextBox>("txtPort");
  qv::ui::Label& lblIP = Add<qv::ui::Label>("lblIP");
  qv::ui::TextBox& txtIP = Add<qv::ui::TextBox>("txtIP");

  Int PilotNo = 0;
  bool Active = false;

  void ClientOpen();
  void CloseClient();
  void SendInfo();
  // The page's Send button: the chat line NickName & ">" & text.
  void SendChat(const std::string& ansi_text);
  // Received bytes, as one read of the socket brought them.
  void Client_DataArrival(std::span<const uint8_t> bytes);
  // Moves the address request and the socket on (the form's timer calls it too).
  void Poll();

  void UsePage(const ConnectionPage& page);
  ConnectionPage* Page() { return page_.get(); }
  // The log as UTF-8 (what the page's log box shows, in Windows-1252 there).
  const std::string& LogText() const { return log_; }
  bool Asking() const { return asking_; }
  qv::net::TcpClient& Client() { return client_; }
  qv::net::HttpClient& Browser() { return browser_; }
  // Records dropped by the decoder (an invalid pilot number), for tests and diagnostics.
  uint64_t DroppedRecords() const { return dropped_records_; }

 private:
  void SetLog(const std::string& utf8);
  void AppendLog(const std::string& utf8);
  void ShowLog();
  void SetButtons(bool send, bool connect, bool diconnect);
  void AddressArrived(const std::string& body);
  void Handle(const RaceMessage& m);
  void ShowPendingBoxes();

  qv::net::HttpClient browser_;
  qv::net::TcpClient client_;
  RaceStream stream_;
  qv::sys::Timer timer_;
  std::unique_ptr<ConnectionPage> page_;
  std::string log_;
  std::vector<std::string> boxes_;
  bool asking_ = false;
  bool reconnect_ = false;
  bool got_pilot_ = false;
  uint64_t closes_ = 0;
  uint64_t dropped_records_ = 0;
  bool in_data_ = false;
};

// The form, made by its first use.
Connect& TheConnect();
bool ConnectLoaded();
// The start window's close: the form's unload (an open socket is closed) and its end.
void UnloadConnect();

// Hands the start window's page over to the form and sets the page's handlers.
void BuildConnectionPage(const ConnectionPage& page);

// The start window's handlers of the page.
namespace SetUpPage {
// 0 opens the connection, 1 closes it; any other index does nothing.
void cmdConnect_Click(int index);
void cmdSend_Click();
void cmdTypeView_Click();
}  // namespace SetUpPage

// "cn=" text as a pilot number: optional blanks, an optional sign, digits, optional blanks,
// fitting an Int. False for anything else.
bool ParsePilotNumber(std::string_view text, Int& out);
// Received chat bytes for the log: Windows-1252 to UTF-8, control characters other than TAB
// and line breaks as U+FFFD, at most kChatLineBytes of them.
std::string ChatForLog(std::string_view bytes);

}  // namespace qv::online
