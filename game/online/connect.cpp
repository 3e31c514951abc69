/*
 * Links the game to the race server as a client. ClientOpen asks the web list for the server's
 * port and IP, AddressArrived connects to them, and arriving bytes go through stream_, which
 * splits them into messages for Handle. A 10 ms timer drives Poll, which moves the web request, a
 * wanted reconnect and the socket forward. NetClientActive turns true once the server has both
 * activated the connection and given a pilot number. TheConnect makes the shared Connect on first
 * use and UnloadConnect ends it.
 */
#include "game/online/connect.h"

#include <algorithm>
#include <cstdio>

#include "game/data/mod_declare_var.h"
#include "game/online/vehicle_state.h"
#include "game/online/web_requests.h"
#include "platform/draw/message_box.h"
#include "platform/net/body_text.h"

namespace qv::online {

namespace {

constexpr const char* kEol = "\r\n";
constexpr std::string_view kProtocolWords[] = {"cn=", "ac=", "rp=on", "mx=", "var=", "typ="};

// Made by its first use and ended by UnloadConnect only, never by the program's exit, when the
// window layer it belongs to may be gone already.
Connect*& Form() {
  static Connect* form = nullptr;
  return form;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Accepts blanks around an optional sign and digits, and nothing else: " +7 " gives 7, while "",
// "-" and "7a" fail. out is written only on success.
bool ParsePilotNumber(std::string_view t, Int& out) {
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t digits = i;
  long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i++] - '0');
    // Stopping here keeps v from overflowing on long input. 32768 must still pass at this point
    // because -32768 is valid; the later test refuses it without the minus sign.
    if (v > 32768) return false;
  }
  if (i == digits) return false;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i != t.size()) return false;
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return false;
  out = static_cast<Int>(v);
  return true;
}

std::string ChatForLog(std::string_view bytes) {
  bytes = bytes.substr(0, kChatLineBytes);
  std::string out;
  size_t from = 0;
  // Runs one step past the last byte so that the text after the last control character is also
  // written. The bytes 61 07 62 give "a", the replacement character U+FFFD and "b".
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const bool end = i == bytes.size();
    const unsigned char c = end ? 0 : static_cast<unsigned char>(bytes[i]);
    const bool control = !end && ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F);
    if (end || control) {
      out += qv::net::Cp1252ToUtf8(bytes.substr(from, i - from));
      if (control) out += "\xEF\xBF\xBD";
      from = i + 1;
    }
  }
  return out;
}

Connect::Connect() : Window("Connect") {
  Caption = "Client";
  Visible = false;
  lblPort.Caption = "Port:";
  lblIP.Caption = "IP:";
  txtPort.Locked = true;
  txtIP.Locked = true;
  client_.OnConnect = [this] {
    // The connection is made.
    SetLog("");
    SetButtons(true, false, true);
  };
  client_.OnClose = [this] { CloseClient(); };
  client_.OnError = [this](int number, const std::string& description) {
    AppendLog(description + " - Client Error " + std::to_string(number) + kEol);
    SetButtons(false, true, false);
    CloseClient();
  };
  client_.OnData = [this](std::span<const uint8_t> bytes) { Client_DataArrival(bytes); };
  timer_.SetHandler([this] { Poll(); });
  timer_.SetInterval(10);
  timer_.SetEnabled(true);
}

Connect::~Connect() { modDeclareVar::NetClientActive = false; }

void Connect::UsePage(const ConnectionPage& page) {
  page_ = std::make_unique<ConnectionPage>(page);
  ShowLog();
}

void Connect::SetButtons(bool send, bool connect, bool diconnect) {
  if (!page_) return;
  page_->cmdSend.Enabled = send;
  page_->cmdConnect0.Enabled = connect;
  page_->cmdConnect1.Enabled = diconnect;
}

void Connect::ShowLog() {
  if (page_) page_->txtLog.SetText(qv::net::Utf8ToCp1252(log_));
}

void Connect::SetLog(const std::string& utf8) {
  log_ = utf8;
  AppendLog("");
}

void Connect::AppendLog(const std::string& utf8) {
  log_ += utf8;
  size_t lines = static_cast<size_t>(std::count(log_.begin(), log_.end(), '\n'));
  if (lines > kLogLines) {
    size_t cut = 0;
    // Each pass moves cut just behind one more line end, so with two lines too many the two oldest
    // go. The find succeeds because lines counted those same line ends.
    for (; lines > kLogLines; --lines) cut = log_.find('\n', cut) + 1;
    log_.erase(0, cut);
  }
  ShowLog();
}

void Connect::ClientOpen() {
  // A connection under way or made is not started twice.
  if (client_.State() != qv::net::kSockClosed || reconnect_) return;
  SetLog("Connecting ......");
  // A second click while the address is still being asked for passes the test above, since the
  // socket is still closed; the request is then stopped and made anew.
  browser_.Stop();
  browser_.Navigate(ListUrl(modDeclareVar::WebBase));
  asking_ = true;
}

void Connect::AddressArrived(const std::string& body) {
  // The answer has the form port:ip, with port -1 for a server that is off-line. A failed request
  // comes in as an empty text and ends at the missing colon.
  const size_t colon = body.find(':');
  if (colon == std::string::npos) {
    qv::draw::MsgBox("Error Response Server.", qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
    return;
  }
  txtPort.SetText(body.substr(0, colon));
  txtIP.SetText(body.substr(colon + 1));
  if (txtPort.Text() == "-1") {
    SetLog("No Connect, Server Off-Line");
    return;
  }
  SetButtons(false, false, true);
  // A pilot number from an earlier connection must not count for this one.
  got_pilot_ = false;
  client_.Connect(txtIP.Text(), txtPort.Text());
  modDeclareVar::OnLine = qv::kTrue;
}

void Connect::CloseClient() {
  SetButtons(false, true, false);
  client_.Close();
  stream_.Clear();
  Active = false;
  modDeclareVar::NetClientActive = false;
  // The other pilots are heard no more: their racers leave a race under way until a state
  // comes again, rather than stand frozen where they were, in the way, to the end of it.
  modDeclareVar::NetRacerHeard = {};
  reconnect_ = false;
  // Tells the loop in Client_DataArrival that the connection its messages came from is gone.
  ++closes_;
  AppendLog(std::string("Connection close") + kEol);
}

void Connect::SendInfo() {
  if (!Active || client_.State() != qv::net::kSockConnected) return;
  client_.Send(SendPilotVar(PilotNo, modDeclareVar::Pilots[0]), true);
}

void Connect::SendChat(const std::string& ansi_text) {
  const std::string line = modDeclareVar::NickName + ">" + ansi_text;
  for (std::string_view w : kProtocolWords) {
    // A line that starts with a protocol word could be taken for a command instead of chat. None
    // of the words contains '>', so only the nick can cause this: the nick "cn=5" would send
    // "cn=5>hello".
    if (std::string_view(line).substr(0, w.size()) == w) {
      AppendLog(std::string("Chat not possible with this nick") + kEol);
      return;
    }
  }
  // When sending fails the typed text stays in txtMessage and is not logged as said.
  if (!client_.Send(line)) return;
  AppendLog(qv::net::Cp1252ToUtf8(line) + kEol);
  if (page_) page_->txtMessage.SetText("");
}

void Connect::Poll() {
  if (asking_) {
    browser_.Poll();
    if (!browser_.Busy()) {
      // Cleared first, so that a poll running while AddressArrived shows its box does not handle
      // the same reply again.
      asking_ = false;
      const qv::net::HttpReply& r = browser_.Reply();
      AddressArrived(r.ok ? r.text : std::string());
    }
  }
  if (reconnect_) {
    reconnect_ = false;
    got_pilot_ = false;
    client_.Connect(txtIP.Text(), txtPort.Text());
  }
  client_.Poll();
}

void Connect::Client_DataArrival(std::span<const uint8_t> bytes) {
  if (in_data_) return;  // never inside itself
  in_data_ = true;
  stream_.Append(bytes);
  // A handled message may close the connection, which empties stream_ and raises closes_; the loop
  // then stops. Boxes are shown only after in_data_ is cleared, so data that arrives while one is
  // open is still accepted.
  const uint64_t closes = closes_;
  RaceMessage m;
  while (closes == closes_ && stream_.Next(m)) Handle(m);
  in_data_ = false;
  ShowPendingBoxes();
}

void Connect::Handle(const RaceMessage& m) {
  using K = RaceMessage::Kind;
  auto box = [this](const char* text) {
    if (std::find(boxes_.begin(), boxes_.end(), text) == boxes_.end()) boxes_.emplace_back(text);
  };
  switch (m.kind) {
    case K::kCn: {
      Int n = 0;
      if (!ParsePilotNumber(m.text, n)) {
        AppendLog(std::string("Invalid pilot number") + kEol);
        return;
      }
      PilotNo = n;
      got_pilot_ = true;
      client_.Send(modDeclareVar::CameraMode ? "typ=Camera;" : "typ=Pilot;");
      modDeclareVar::NumPilot = PilotNo;
      // The number and "ac=on" may come in either order: each case sets its own flag, and
      // NetClientActive turns true with the second.
      modDeclareVar::NetClientActive = Active && got_pilot_;
      return;
    }
    case K::kAc:
      if (m.text.substr(0, 2) == "on") {
        Active = true;
        modDeclareVar::NetClientActive = got_pilot_;
      } else if (m.text.substr(0, 2) == "of") {
        CloseClient();
        Active = false;
        box("User or Password Error or Client in Use.");
      }
      AppendLog(std::string("Connection Active ") + (Active ? "True" : "False") + kEol);
      return;
    case K::kRpOn:
      AppendLog(std::string("Repeat Connection") + kEol);
      if (client_.State() != qv::net::kSockClosed) CloseClient();
      // Must follow CloseClient, which clears this flag.
      reconnect_ = true;  // from the next poll
      return;
    case K::kMx:
      if (m.text == "cm") box("Out of Max Camera.");
      else if (m.text == "pl") box("Out of Max Pilot.");
      if (client_.State() != qv::net::kSockClosed) CloseClient();
      return;
    case K::kVar:
      if (!Active) return;
      if (ReadPilotVar(std::span(reinterpret_cast<const uint8_t*>(m.text.data()), m.text.size())).outcome ==
          VarOutcome::kBadPilot)
        ++dropped_records_;
      return;
    case K::kChat:
      if (!Active) return;
      AppendLog("2>" + ChatForLog(m.text) + kEol);
      return;
  }
}

void Connect::ShowPendingBoxes() {
  std::vector<std::string> boxes;
  // Emptied before the first box opens, so a message queued meanwhile goes into the fresh list and
  // does not disturb the loop.
  boxes.swap(boxes_);
  for (const auto& b : boxes) qv::draw::MsgBox(b, qv::draw::kDefaultMessageTitle, qv::draw::MsgIcon::kCritical);
}

Connect& TheConnect() {
  Connect*& f = Form();
  if (!f) f = new Connect();
  return *f;
}

bool ConnectLoaded() { return Form() != nullptr; }

void UnloadConnect() {
  Connect*& f = Form();
  // Looks at the pointer itself rather than calling TheConnect, which would make a Connect just to
  // delete it.
  if (!f) return;
  // Form_QueryUnload: an open socket is closed.
  if (f->Client().State() != qv::net::kSockClosed) f->CloseClient();
  delete f;
  f = nullptr;
}

void BuildConnectionPage(const ConnectionPage& page) {
  TheConnect().UsePage(page);
  page.cmdConnect0.Click = [] { SetUpPage::cmdConnect_Click(0); };
  page.cmdConnect1.Click = [] { SetUpPage::cmdConnect_Click(1); };
  page.cmdSend.Click = [] { SetUpPage::cmdSend_Click(); };
  if (page.cmdTypeView) page.cmdTypeView->Click = [] { SetUpPage::cmdTypeView_Click(); };
}

namespace SetUpPage {

void cmdConnect_Click(int index) {
  if (index == 0) TheConnect().ClientOpen();
  else if (index == 1) TheConnect().CloseClient();
}

void cmdSend_Click() {
  Connect& c = TheConnect();
  if (c.Page()) c.SendChat(c.Page()->txtMessage.Text());
}

void cmdTypeView_Click() {
  using modDeclareVar::CameraMode;
  // Handle sends the mode in its answer to a pilot number, so a switch made after that answer is
  // not sent until another number arrives.
  CameraMode = CameraMode ? 0 : 1;
  Connect& c = TheConnect();
  if (c.Page()) c.Page()->lblTypeView.Caption = CameraMode ? "Camera" : "Pilot";
}

}  // namespace SetUpPage

}  // namespace qv::online
