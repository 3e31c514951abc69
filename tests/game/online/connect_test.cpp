// The race-server client against the substitute web service and race server on 127.0.0.1.
#include "game/online/connect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "game/data/mod_declare_var.h"
#include "game/online/vehicle_state.h"
#include "platform/draw/message_box.h"
#include "tests/platform/net/web_test_support.h"
#include "tools/raceserver/race_server.h"

namespace {

using namespace modDeclareVar;
using qv::online::Connect;
using qv::online::ConnectionPage;

// A stand-in of the start window's connection page, in its design states.
class PageWindow : public qv::ui::Window {
 public:
  // The body runs after the member initialisers below, so every control already exists here. The
  // tests compare later Enabled states with these: only cmdConnect(0) can be clicked before a
  // connection is made.
  PageWindow() : Window("SetUp") {
    txtMessage.MaxLength = 22;
    cmdSend.Enabled = false;
    cmdConnect1.Enabled = false;
    cmdTypeView.Enabled = false;
    lblTypeView.Caption = "Pilot";
  }
  qv::ui::Label& lblNickName = Add<qv::ui::Label>("lblNickName");
  qv::ui::TextBox& txtLog = Add<qv::ui::TextBox>("txtLog");
  qv::ui::TextBox& txtMessage = Add<qv::ui::TextBox>("txtMessage");
  qv::ui::Button& cmdSend = Add<qv::ui::Button>("cmdSend");
  // Both buttons carry the name "cmdConnect" and are told apart by index: 0 connects, 1 closes.
  qv::ui::Button& cmdConnect0 = Add<qv::ui::Button>("cmdConnect", 0);
  qv::ui::Button& cmdConnect1 = Add<qv::ui::Button>("cmdConnect", 1);
  qv::ui::Button& cmdTypeView = Add<qv::ui::Button>("cmdTypeView");
  qv::ui::Label& lblTypeView = Add<qv::ui::Label>("lblTypeView");
  ConnectionPage Page() {
    // The values go in by position. The two text boxes, the two labels and the three plain buttons
    // share types, so swapping two of a kind would still compile and fail only in the tests.
    return {txtLog, txtMessage, cmdSend, cmdConnect0, cmdConnect1, lblNickName, lblTypeView, &cmdTypeView};
  }
};

// Runs up to two clients in one process against a real race server and web service. NickName,
// Pilots, OnLine and NumPilot are globals that both clients share, so a test that needs another
// nick changes it just before the call.
class RaceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Boxes are recorded instead of shown, and each one must have the critical icon. The earlier
    // handler is kept for TearDown to put back.
    boxes_before = qv::draw::SetMessageBoxHandler([this](const qv::draw::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      EXPECT_EQ(r.icon, qv::draw::MsgIcon::kCritical);
    });
    // ServerOptions() is virtual and called from SetUp, not from a constructor, so the override of
    // a derived fixture takes effect.
    server = std::make_unique<qv::racesvc::RaceServer>(ServerOptions());
    server->Bind();
    server->Start();
    qv::websvc::ServiceOptions o;
    o.race_server = std::to_string(server->Port()) + ":127.0.0.1";
    web = qv::test::StartWebService(o);
    WebBase = web->Base();
    OnLine = 0;
    NumPilot = 0;
    CameraMode = 0;
    NickName = "Rex";
    Pilots = {};
    NetClientActive = false;
  }
  void TearDown() override {
    // The clients go while both servers and the recording handler are still there. The globals are
    // cleared afterwards, since closing a client leaves OnLine and NumPilot as they were.
    a.reset();
    b.reset();
    server.reset();
    web.reset();
    qv::draw::SetMessageBoxHandler(boxes_before);
    OnLine = 0;
    NumPilot = 0;
    NetClientActive = false;
    Pilots = {};
  }
  virtual qv::racesvc::ServerOptions ServerOptions() { return {}; }

  // Polls every client until `done` holds; false after the deadline.
  template <typename F>
  bool Until(F done, double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline and before any poll, so one that already holds
    // returns true at once. Only `a` and `b` are polled; a test with another client needs its own
    // loop.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      for (auto* c : {a.get(), b.get()})
        if (c) c->Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::unique_ptr<Connect> Open(PageWindow* page = nullptr) {
    auto c = std::make_unique<Connect>();
    // The page is attached before the connection starts, so the first log text and button changes
    // already reach it. ClientOpen returns before the client is active, which is why callers go on
    // to Activated.
    if (page) c->UsePage(page->Page());
    c->ClientOpen();
    return c;
  }
  bool Activated(Connect& c) {
    return Until([&] { return c.Active; });
  }

  std::unique_ptr<qv::racesvc::RaceServer> server;
  std::unique_ptr<qv::websvc::WebService> web;
  std::unique_ptr<Connect> a, b;
  std::vector<std::string> boxes;
  qv::draw::MessageBoxHandler boxes_before;
};

TEST_F(RaceServerTest, ConnectAnswersTheGreetingWithThePilotRoleAndBecomesActive) {
  PageWindow page;
  a = Open(&page);
  EXPECT_EQ(a->LogText(), "Connecting ......");
  EXPECT_EQ(OnLine, 0) << "not before the address is known";
  ASSERT_TRUE(Activated(*a));
  EXPECT_EQ(a->txtPort.Text(), std::to_string(server->Port()));
  EXPECT_EQ(a->txtIP.Text(), "127.0.0.1");
  EXPECT_EQ(a->Caption, "Client");
  EXPECT_EQ(a->PilotNo, 1);
  EXPECT_EQ(NumPilot, 1);
  EXPECT_EQ(OnLine, qv::kTrue);
  EXPECT_TRUE(NetClientActive);
  // The exact match also shows that "Connecting ......" is gone: the log begins anew once the
  // server has answered.
  EXPECT_EQ(a->LogText(), "Connection Active True\r\n");
  EXPECT_EQ(page.txtLog.Text(), "Connection Active True\r\n");
  EXPECT_TRUE(page.cmdSend.Enabled);
  EXPECT_FALSE(page.cmdConnect0.Enabled);
  EXPECT_TRUE(page.cmdConnect1.Enabled);
  // The server works apart from the client's polls, so what it has received is waited for, not
  // read at once.
  EXPECT_TRUE(Until([&] { return server->Received(1) == "typ=Pilot;"; }));
  EXPECT_EQ(server->ActivePilots(), std::vector<int>{1});
  // A second Connect while connected does not connect again.
  a->ClientOpen();
  EXPECT_EQ(a->LogText(), "Connection Active True\r\n");
  // Set by hand, so that the close below has something to clear.
  NetRacerHeard[1] = true;
  a->CloseClient();
  EXPECT_EQ(a->LogText(), "Connection Active True\r\nConnection close\r\n");
  EXPECT_FALSE(NetClientActive);
  EXPECT_FALSE(NetRacerHeard[1]) << "the other pilots are heard no more";
  EXPECT_EQ(OnLine, qv::kTrue) << "a close keeps OnLine, NumPilot and PilotNo";
  EXPECT_EQ(NumPilot, 1);
  EXPECT_FALSE(page.cmdSend.Enabled);
  EXPECT_TRUE(page.cmdConnect0.Enabled);
  EXPECT_FALSE(page.cmdConnect1.Enabled);
  EXPECT_TRUE(Until([&] { return server->Connections() == 0; }));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RaceServerTest, ChatAndStatesGoBothWaysThroughTheServer) {
  PageWindow pa, pb;
  a = Open(&pa);
  ASSERT_TRUE(Activated(*a));
  b = Open(&pb);
  ASSERT_TRUE(Activated(*b));
  ASSERT_EQ(b->PilotNo, 2);
  pa.txtMessage.SetText("hello");
  a->SendChat(pa.txtMessage.Text());
  EXPECT_EQ(pa.txtMessage.Text(), "");
  EXPECT_EQ(a->LogText(), "Connection Active True\r\nRex>hello\r\n");
  // The "2>" marks a received line, not its sender: this one comes from pilot 1, and the line from
  // pilot 2 below gets the same mark. The sender's own log shows the line without it.
  ASSERT_TRUE(Until([&] { return b->LogText().find("2>Rex>hello\r\n") != std::string::npos; }));
  NickName = "Ann";
  // An empty text is still sent, as the nick and ">" alone.
  b->SendChat("");
  ASSERT_TRUE(Until([&] { return a->LogText().find("2>Ann>\r\n") != std::string::npos; }));

  // A's state arrives in B's element of A's pilot number, field by field.
  qv::game::PilotState s;
  s.KeyUp = 1;
  s.Speed = 42.5f;
  s.PosX = 100;
  s.PosZ = -7;
  s.DirX = 1;
  s.Vehicle = 3;
  s.Covered = 4321;
  s.Gear = 4;
  // A client's own state stands in element 0 and arrives under its pilot number: A is pilot 1, so
  // Pilots[0] here becomes Pilots[1] on the receiving side.
  Pilots[0] = s;
  a->SendInfo();
  ASSERT_TRUE(Until([&] { return Pilots[1].Covered == 4321; }));
  // Compares the whole wire part of the state, so the fields left at their defaults are checked as
  // well.
  EXPECT_EQ(std::memcmp(&Pilots[1], &s, qv::game::kPilotStateWireBytes), 0);
  EXPECT_EQ(server->RelayedRecords(), 1);
  // A record claiming another pilot's number is dropped by the server and never reaches B.
  s.Covered = 99;
  // Goes straight to the socket, because SendInfo would put in A's own number 1 and not the false
  // 2.
  ASSERT_TRUE(a->Client().Send(qv::online::SendPilotVar(2, s)));
  // The drop is awaited first; otherwise the zero checked next would also hold while the record
  // was still on its way.
  ASSERT_TRUE(Until([&] { return server->DroppedRecords() == 1; }));
  EXPECT_EQ(Pilots[2].Covered, 0);
  EXPECT_EQ(server->RelayedRecords(), 1);
}

TEST_F(RaceServerTest, AServerThatRefusesClosesWithItsBoxAndLeavesNoNetworkSlot) {
  // Must be set before the client opens, so that its first answer from the server is the refusal.
  server->SetRefuse(true);
  PageWindow page;
  a = Open(&page);
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes, std::vector<std::string>{"User or Password Error or Client in Use."});
  EXPECT_EQ(a->LogText(), "Connection close\r\nConnection Active False\r\n");
  EXPECT_FALSE(a->Active);
  EXPECT_FALSE(NetClientActive);
  // OnLine follows the address, not the acceptance: it was set when the address came and stays set
  // though the server refused.
  EXPECT_EQ(OnLine, qv::kTrue);
  EXPECT_EQ(a->Client().State(), qv::net::kSockClosed);
  EXPECT_TRUE(page.cmdConnect0.Enabled);
}

// The same fixture with room for one pilot, so the second client meets the limit.
class OnePilotServer : public RaceServerTest {
  qv::racesvc::ServerOptions ServerOptions() override { return {.max_pilots = 1}; }
};

TEST_F(OnePilotServer, ASecondPilotIsToldThePlacesAreFull) {
  a = Open();
  // The first client must hold the only place before the second opens, or either of them could be
  // the one turned away.
  ASSERT_TRUE(Activated(*a));
  b = Open();
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes, std::vector<std::string>{"Out of Max Pilot."});
  // Unlike a refusal, a full server leaves no "Connection Active False" line after the close.
  EXPECT_EQ(b->LogText(), "Connection close\r\n");
  EXPECT_FALSE(b->Active);
  EXPECT_TRUE(a->Active);
}

TEST_F(RaceServerTest, RepeatConnectionClosesAndConnectsAgainToTheSameAddress) {
  PageWindow page;
  a = Open(&page);
  ASSERT_TRUE(Activated(*a));
  ASSERT_TRUE(server->SendRepeat(1));
  // Stops at the first poll that logs the close, before the new connection is up, so the log and
  // buttons between the two can be checked.
  ASSERT_TRUE(Until([&] { return a->LogText().find("Connection close") != std::string::npos; }));
  EXPECT_EQ(a->LogText(), "Connection Active True\r\nRepeat Connection\r\nConnection close\r\n");
  // The buttons stay as the close set them until the connection is made.
  EXPECT_TRUE(page.cmdConnect0.Enabled);
  EXPECT_FALSE(page.cmdSend.Enabled);
  // Nobody calls ClientOpen again: polling alone brings the connection back, and its log starts
  // without the lines of the first one.
  ASSERT_TRUE(Activated(*a));
  EXPECT_EQ(a->LogText(), "Connection Active True\r\n");
  EXPECT_TRUE(page.cmdSend.Enabled);
  // The place freed by the close is given out again, so the client is pilot 1 once more and not
  // pilot 2.
  EXPECT_EQ(server->ActivePilots(), std::vector<int>{1});
}

TEST_F(RaceServerTest, HostileControlTextsNeitherEndTheProgramNorRenumberTheClient) {
  a = Open();
  ASSERT_TRUE(Activated(*a));
  // In turn: no number, not a number, far out of range, and a fraction.
  for (const char* bad : {"cn=", "cn=x", "cn=99999", "cn=3.5"}) {
    server->SendRaw(1, bad);
    ASSERT_TRUE(Until([&] { return a->LogText().find("Invalid pilot number\r\n") != std::string::npos; })) << bad;
    EXPECT_EQ(a->PilotNo, 1) << bad;
    EXPECT_TRUE(a->Active) << bad;
    // Each text gets a new client, because the message of the previous one would still be found in
    // the old log. The old client closes first, so that number 1, which SendRaw and the check use,
    // can be given out again.
    a->CloseClient();
    a = Open();
    ASSERT_TRUE(Activated(*a));
  }
  // A bad record's pilot number ends its decoding; the chat after it is still logged.
  qv::game::PilotState s;
  s.Speed = 9;
  // One send carries three pieces: a record for pilot 12, one for pilot 2 and a chat line. Only
  // the first is dropped, so the count is 1, Pilots[2] still gets its speed of 9 and the chat is
  // logged.
  server->SendRaw(1, qv::online::SendPilotVar(12, s) + qv::online::SendPilotVar(2, s) + "Bob>hi");
  ASSERT_TRUE(Until([&] { return a->LogText().find("2>Bob>hi") != std::string::npos; }));
  EXPECT_EQ(a->DroppedRecords(), 1u);
  EXPECT_EQ(Pilots[2].Speed, 9);
  // Control characters show as replacement marks, and an "ac=" that is neither logs the flag.
  server->SendRaw(1, std::string("Bob>a\x01\x7F\tb\xE9", 10));
  // Bytes 01 and 7F each become the three-byte replacement mark, the tab stays, and the single
  // byte E9 becomes the two UTF-8 bytes C3 A9.
  ASSERT_TRUE(Until([&] { return a->LogText().find("2>Bob>a\xEF\xBF\xBD\xEF\xBF\xBD\tb\xC3\xA9\r\n") != std::string::npos; }));
  server->SendRaw(1, "ac=xx");
  // The last line so far is chat, so this ending can only come from a new line. It reports True
  // because the unknown value left the flag alone.
  ASSERT_TRUE(Until([&] { return a->LogText().ends_with("Connection Active True\r\n"); }));
  server->SendRaw(1, "mx=cmXX");
  ASSERT_TRUE(Until([&] { return !a->Active; }));
  EXPECT_TRUE(boxes.empty()) << "no box for mx=cmXX, but the close";
}

TEST_F(RaceServerTest, AChatLineIsNotSentWhenTheNickWouldMakeItAProtocolWord) {
  a = Open();
  ASSERT_TRUE(Activated(*a));
  // With this nick the line would be "mx=pl>hi", which begins like a control text such as
  // "mx=cmXX".
  NickName = "mx=pl";
  a->SendChat("hi");
  EXPECT_TRUE(a->LogText().ends_with("Chat not possible with this nick\r\n"));
  a->CloseClient();
  NickName = "Rex";
  const std::string log = a->LogText();
  a->SendChat("lost");  // a closed socket sends nothing and logs nothing
  EXPECT_EQ(a->LogText(), log);
  // A condition that never holds makes this a plain wait of 0.2 s, time enough for a line sent by
  // mistake to reach the server.
  Until([] { return false; }, 0.2);
  EXPECT_TRUE(server->Chat().empty());
}

TEST_F(RaceServerTest, TheAddressIsUsedAsTheServiceGivesIt) {
  struct Case {
    std::string reply;
    std::string box;
    std::string log;  // its start
  };
  // The colon decides. "-1:" is read as a server off-line, while "-1" and other text without a
  // colon bring the box. ":" has two empty parts but still goes on to a connection, which fails on
  // the port. The error texts follow "Connecting ......" directly because it has no line end.
  const Case cases[] = {
      {"-1:", "", "No Connect, Server Off-Line"},
      {"-1", "Error Response Server.", "Connecting ......"},
      {"nothing here", "Error Response Server.", "Connecting ......"},
      {":", "", "Connecting ......Servname not supported for ai_socktype - Client Error -8\r\nConnection close\r\n"},
      {"1:127.0.0.1", "", "Connecting ......Connection refused - Client Error 111\r\nConnection close\r\n"},
      {"7000:no-such-host.invalid", "", "Connecting ......"},
  };
  for (const auto& c : cases) {
    boxes.clear();
    // An earlier case may have left it set, and closing does not clear it.
    OnLine = 0;
    web->SetRaceServer(c.reply);
    a = Open();
    ASSERT_TRUE(Until([&] {
      // Both parts are needed: the socket is also closed before the address arrives, so its state
      // alone would hold at once. The 30 s leave room for a slow name lookup.
      return !a->Asking() && a->Client().State() == qv::net::kSockClosed;
    }, 30)) << c.reply;
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.reply;
    EXPECT_TRUE(a->LogText().starts_with(c.log)) << c.reply << ": " << a->LogText();
    const bool connected_to = c.log.find("Client Error") != std::string::npos || c.reply.find("invalid") != std::string::npos;
    EXPECT_EQ(OnLine, connected_to ? qv::kTrue : 0) << c.reply;
    if (c.reply.find("invalid") != std::string::npos) {
      // The resolver's error text differs between machines, so only the start and the end of this
      // log are checked.
      EXPECT_TRUE(a->LogText().ends_with("\r\nConnection close\r\n"));
    }
  }
}

TEST_F(RaceServerTest, AFailedOrStalledAddressRequestShowsTheServerError) {
  web->SetMode(qv::websvc::Mode::kStall);
  // Built by hand and not with Open, because the timeouts must be set before the request goes out.
  a = std::make_unique<Connect>();
  a->Browser().SetTimeouts(200, 400);
  a->ClientOpen();
  a->ClientOpen();  // a second click while waiting asks once more, and connects at most once
  ASSERT_TRUE(Until([&] { return !a->Asking(); }));
  // Two clicks, but one box.
  EXPECT_EQ(boxes, std::vector<std::string>{"Error Response Server."});
  EXPECT_EQ(OnLine, 0);
}

TEST_F(RaceServerTest, AServerThatResetsOrStopsReadingNeitherHangsNorGrowsTheQueue) {
  a = Open();
  ASSERT_TRUE(Activated(*a));
  // Unread bytes fill the system's socket buffers first and only then pile up in the client's own
  // queue.
  server->StallReading(true);
  qv::game::PilotState s;
  // Until the socket's buffers are full and the queue has reached its cap.
  for (int i = 0; i < 400000 && a->Client().QueuedBytes() <= qv::net::kSendQueueCap - 200; ++i) {
    a->SendInfo();
    a->Poll();
    ASSERT_LE(a->Client().QueuedBytes(), qv::net::kSendQueueCap);
  }
  // No polls in between, so nothing drains, and SendInfo itself must keep the queue within its
  // cap.
  for (int i = 0; i < 1000; ++i) a->SendInfo();
  ASSERT_LE(a->Client().QueuedBytes(), qv::net::kSendQueueCap);
  // Within 200 bytes of the cap counts as full, since the queue need not hit it exactly.
  EXPECT_GT(a->Client().QueuedBytes(), qv::net::kSendQueueCap - 200) << "the socket's buffers filled up";
  // A chat line still finds room: the oldest states make way for it.
  a->SendChat("still here");
  EXPECT_TRUE(a->LogText().ends_with("Rex>still here\r\n"));
  NetRacerHeard[1] = NetRacerHeard[2] = true;
  // The server ends the connection while the client still has a full queue, and the client learns
  // of it only in a later poll.
  server->CloseClient(1, true);
  ASSERT_TRUE(Until([&] { return a->Client().State() == qv::net::kSockClosed; }));
  EXPECT_TRUE(a->LogText().ends_with("Connection close\r\n"));
  EXPECT_FALSE(NetClientActive);
  EXPECT_FALSE(NetRacerHeard[1] || NetRacerHeard[2]) << "a lost server leaves no racer standing in a race";
}

TEST_F(RaceServerTest, ThePageHandlersOpenAndCloseAndTheRoleButtonTogglesTheLabel) {
  PageWindow page;
  a = std::make_unique<Connect>();  // not the form the handlers reach
  qv::online::BuildConnectionPage(page.Page());
  page.cmdConnect0.Click();
  // The page's handlers work on this one shared form, which Until does not poll; hence the loops
  // written out here. Both loops share a single deadline of 10 s.
  Connect& form = qv::online::TheConnect();
  EXPECT_EQ(form.LogText(), "Connecting ......");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!form.Active && std::chrono::steady_clock::now() < until) {
    form.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(form.Active);
  page.txtMessage.SetText("hello");
  page.cmdSend.Click();
  EXPECT_TRUE(form.LogText().ends_with("Rex>hello\r\n"));
  EXPECT_EQ(page.txtMessage.Text(), "");
  page.cmdTypeView.Click();
  EXPECT_EQ(CameraMode, 1);
  EXPECT_EQ(page.lblTypeView.Caption, "Camera");
  page.cmdTypeView.Click();
  EXPECT_EQ(CameraMode, 0);
  EXPECT_EQ(page.lblTypeView.Caption, "Pilot");
  page.cmdConnect1.Click();
  EXPECT_TRUE(form.LogText().ends_with("Connection close\r\n"));
  // Index 2 belongs to neither button. The click on the connect button after it must still work.
  qv::online::SetUpPage::cmdConnect_Click(2);
  page.cmdConnect0.Click();
  while (!form.Active && std::chrono::steady_clock::now() < until) {
    form.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(form.Active);
  // Unloaded while still connected, so the form has to end its connection itself; the server's
  // count of 0 below shows that it did.
  qv::online::UnloadConnect();
  EXPECT_FALSE(qv::online::ConnectLoaded());
  EXPECT_FALSE(NetClientActive);
  EXPECT_TRUE(Until([&] { return server->Connections() == 0; }));
}

}  // namespace

namespace {

TEST(ConnectLog, KeepsItsLast500LinesAndAChatLineOf512BytesAtMost) {
  Connect c;
  // Set by hand, as no server is there to send "ac=on". The data goes straight into the arrival
  // handler.
  c.Active = true;
  for (int i = 0; i < 600; ++i) {
    const std::string line = "Bob>line " + std::to_string(i);
    c.Client_DataArrival(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
  const std::string& log = c.LogText();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 500);
  EXPECT_TRUE(log.starts_with("2>Bob>line 100\r\n"));
  EXPECT_TRUE(log.ends_with("2>Bob>line 599\r\n"));
  const std::string big(2000, 'x');
  c.Client_DataArrival(std::span(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  // The limit counts the chat text alone: 512 of the 2000 characters stay, and the "2>" and the
  // line end come on top.
  EXPECT_TRUE(c.LogText().ends_with("\r\n2>" + std::string(512, 'x') + "\r\n"));
  // Before "ac=on" chat is ignored, and records are framed and dropped all the same.
  Connect idle;
  qv::game::PilotState s;
  s.Speed = 3;
  // Pilot number 5 is a valid one, so the record is dropped only because the client is not active
  // yet.
  const std::string bytes = qv::online::SendPilotVar(5, s) + "Bob>early";
  idle.Client_DataArrival(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(idle.LogText(), "");
  EXPECT_EQ(Pilots[5].Speed, 0);
}

}  // namespace
