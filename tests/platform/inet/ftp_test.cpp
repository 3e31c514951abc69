/*
 * Tests an FTP client at three levels: its parsing functions on literal strings, its conversations
 * with scripted fake servers, and its listings against a server on a temporary folder. In the
 * scripted tests a lambda plays the server's side step by step while the test drives an Internet
 * root and the FtpConnection it hands out. The connection is released before Join() where a script
 * ends in WaitForClose, since that release is what lets the script finish. Join() returns the
 * command lines the server received; login accounts for the first four, so a test's own commands
 * start at index 4. Variables a status callback writes to are declared before the root that calls
 * it.
 */
#include "platform/inet/ftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/inet/ftp_test_servers.h"
#include "support/temp_dir.h"

namespace qv::inet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qv::test;

// Both time-outs default to 10 s, far above what a healthy loopback exchange takes, so they cannot
// decide a test by accident. Tests about stalling pass 300 or 400 ms for the idle one. The port
// goes in here because ConnectFtp takes only an address.
Options TestOptions(uint16_t port, std::chrono::milliseconds idle = 10000ms) {
  Options o;
  o.port = port;
  o.connect_timeout = 10000ms;
  o.idle_timeout = idle;
  return o;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the caller goes on. An existing file is truncated.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// still fails when the file has vanished.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Looks at the names directly inside the folder, not in subfolders. A partial download is
// recognised by ".part-" anywhere in its name.
bool HasTempDebris(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".part-") != std::string::npos) return true;
  return false;
}


// An empty pattern accepts every name, and case matters. "*a" against "banana" needs backtracking:
// the star must give up its first two tries at 'a' and settle on the last one. The literal holding
// "\xA9" is split before "c" because a hex escape would otherwise swallow the c as another digit.
TEST(FtpNames, PatternsMatchAsTheServerSpellsNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"", "anything", true},        {"*", "", true},
      {"*", "a.txt", true},          {"*.txt", "a.txt", true},
      {"*.txt", "a.TXT", false},     {"*.txt", "a.txt.bak", false},
      {"a?c", "abc", true},          {"a?c", "ac", false},
      {"a?c", "a\xC3\xA9" "c", true},  // one character, two bytes
      {"?", "\xE2\x82\xAC", true},   {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},    {"report", "report", true},
      {"report", "Report", false},   {"*a", "banana", true},
      {"**x", "x", true},            {"x*", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FtpNames, ListingsDropNamesThatCouldAddressSomethingElse) {
  // The name is what follows the first space, so "a b.txt" keeps its own space. Entries typed cdir
  // and pdir go, and so do names with a slash. Fact names count in any case, and a bare LF ends a
  // line as well.
  std::string mlsd =
      "type=cdir;perm=el; .\r\ntype=pdir;perm=el; ..\r\ntype=file;size=3; a b.txt\r\n"
      "type=dir;perm=el; sub\r\ntype=file;size=1; ../evil\r\ntype=file;size=1; x/y\r\n"
      "Type=File;Size=1; upper.txt\n";
  EXPECT_EQ(ParseMlsd(mlsd), (std::vector<std::string>{"a b.txt", "sub", "upper.txt"}));
  // The folder asked for is "sub", so "sub/three" is accepted and cut to "three", while
  // "other/four" belongs elsewhere and is dropped. The blank line and the 300-character name are
  // dropped too, without stopping the parse: "five" after them is still found.
  std::string nlst = "one\r\n../two\r\n.\r\n..\r\nsub/three\r\nother/four\r\n\r\n" +
                     std::string(300, 'n') + "\r\nfive";
  EXPECT_EQ(ParseNlst(nlst, "sub"), (std::vector<std::string>{"one", "three", "five"}));
  EXPECT_TRUE(SafeForCommand("name with spaces \xC3\xA9"));
  // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
  // stop at "a", which is a harmless name.
  for (const std::string& bad : {std::string("a\r\nDELE b"), std::string("a\n"), std::string("a\0b", 3), std::string("\r")})
    EXPECT_FALSE(SafeForCommand(bad));
}

TEST(FtpNames, PassiveRepliesGiveOnlyAPort) {
  struct Case {
    const char* reply;
    // The expected port, or -1 when the reply gives no usable one.
    int epsv, pasv;
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446, -1},
      {"229 ok (!!!6446!)", 6446, -1},
      {"229 ok (|||0|)", -1, -1},
      {"229 ok (|||70000|)", -1, -1},
      {"229 ok (|||)", -1, -1},
      {"229 ok (||6446|)", -1, -1},
      {"229 ok (|||12", -1, -1},
      {"229 no parentheses", -1, -1},
      {"227 Entering Passive Mode (127,0,0,2,25,22)", -1, 25 * 256 + 22},
      {"227 =10,0,0,1,4,1", -1, 1025},
      {"227 (1,2,3,4,300,1)", -1, -1},
      {"227 (1,2,3,4,5)", -1, -1},
      {"227 (99999999999999,0,0,1,1,1)", -1, -1},
      {"227 (0,0,0,0,0,0)", -1, -1},
      {"227", -1, -1},
  };
  // Both parsers see every reply, so the -1 in the other column also checks that neither accepts
  // the other's format. A PASV port is high byte times 256 plus low byte: 4,1 gives 4 * 256 + 1 =
  // 1025. Port 0, ports above 65535 and fields above 255 are refused, and the 14-digit field must
  // not wrap round into a valid number.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseEpsvPort(c.reply), c.epsv) << c.reply;
    EXPECT_EQ(ParsePasvPort(c.reply), c.pasv) << c.reply;
  }
}

// --- against a scripted server --------------------------------------------------------------

std::unique_ptr<FtpConnection> ConnectTo(Internet& root, const FakeFtpServer& server) {
  return root.ConnectFtp(server.address(), "user", "secret");
}

TEST(FtpClientFake, LoginRepliesTable) {
  // These two feed the limits on reply size: one line of over 10,000 characters, and 2,000
  // continuation lines of 66 bytes, about 132 kB, before the closing "220 ok". The second is well
  // formed, so only a cap on the total can refuse it.
  std::string long_line(10000, 'x');
  std::string many_lines;
  for (int i = 0; i < 2000; ++i) many_lines += "220-" + std::string(60, 'm') + "\r\n";
  struct Case {
    std::string name;
    std::string greeting;
    std::string pass_reply;
    bool ok;
  } cases[] = {
      {"multi-line greeting, bare LF", "220-hello\n220-more\n220 ok\n", "230 in\r\n", true},
      {"preliminary greeting", "120 wait\r\n220 ok\r\n", "230 in\r\n", true},
      {"multi-line reply ending in a bare code", "220-hello\r\n220\r\n", "230 in\r\n", true},
      {"multi-line login reply", "220 ok\r\n", "230-welcome\r\n230 is not the end yet\r\n230 in\r\n",
       true},
      {"wrong password", "220 ok\r\n", "530 no\r\n", false},
      {"over-long line", "220 " + long_line, "230 in\r\n", false},
      {"endless multi-line reply", "220-start\r\n" + many_lines + "220 ok\r\n", "230 in\r\n", false},
      {"not a reply", "hello there\r\n", "230 in\r\n", false},
  };
  for (const Case& c : cases) {
    // After the greeting the replies follow the login's order: user name, password, feature list,
    // binary mode. The feature list offers EPSV but no MLSD.
    FakeFtpServer server([&](FakeSession& s) {
      s.Send(c.greeting);
      s.Answer("331 password please\r\n");
      s.Answer(c.pass_reply);
      s.Answer("211-Features:\r\n EPSV\r\n211 End\r\n");
      s.Answer("200 binary\r\n");
      s.WaitForClose();
    });
    QV_REQUIRE_SERVER(server);
    Internet root("test", TestOptions(server.port()));
    auto conn = ConnectTo(root, server);
    EXPECT_EQ(conn != nullptr, c.ok) << c.name;
    // Harmless when the login failed and conn is already null. When it succeeded, the script is
    // sitting in WaitForClose and needs this before Join().
    conn.reset();
    auto commands = server.Join();
    // The password never reaches a server that has not asked for it.
    if (c.name == "over-long line" || c.name == "not a reply") {
      for (const auto& cmd : commands) EXPECT_EQ(cmd.find("secret"), std::string::npos) << c.name;
    }
  }
}

TEST(FtpClientFake, StalledServerCostsOnlyTheIdleTimeout) {
  // The TCP connection succeeds but no greeting follows, so it is the wait for a reply that must
  // end. The 2 s bound lies well under the 10 s connect time-out, so it can be met only if the 300
  // ms idle limit applies.
  FakeFtpServer server([](FakeSession& s) { s.WaitForClose(); });
  QV_REQUIRE_SERVER(server);
  Internet root("test", TestOptions(server.port(), 300ms));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectTo(root, server), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(FtpClientFake, AReplyDrippedSlowerThanTheIdleTimeoutBreaksTheConnection) {
  // Each byte comes well within the time-out, the whole reply far beyond it.
  std::string slow = "250-first line\r\n";
  // Twelve lines, 185 bytes in total. With gaps of 40 ms a timer restarted at every byte would
  // never reach 300 ms, so the limit has to cover the reply as a whole.
  for (int i = 0; i < 10; ++i) slow += "250-more of it\r\n";
  slow += "250 end\r\n";
  for (bool greeting : {true, false}) {
    SCOPED_TRACE(greeting ? "greeting" : "reply to a command");
    FakeFtpServer server([&](FakeSession& s) {
      if (greeting) {
        // Dropping the first four characters swaps "250-" for "220-", which makes the same text
        // open as a greeting. The closing "250 end" does not carry the greeting's code.
        s.Drip("220-" + slow.substr(4), 40ms);
        return;
      }
      s.Login();
      std::string cmd;
      s.ReadLine(cmd);
      s.Drip(slow, 40ms);
      s.WaitForClose();
    });
    QV_REQUIRE_SERVER(server);
    Internet root("test", TestOptions(server.port(), 300ms));
    auto start = std::chrono::steady_clock::now();
    auto conn = ConnectTo(root, server);
    if (greeting) {
      EXPECT_EQ(conn, nullptr);
    } else {
      ASSERT_NE(conn, nullptr);
      EXPECT_FALSE(conn->SetCurrentDirectory("sub"));
      // The rest of the late reply may still arrive and would be taken for the answer to the next
      // command. The connection is therefore given up for good, and later calls fail without
      // sending anything.
      EXPECT_FALSE(conn->IsUsable());
      EXPECT_FALSE(conn->SetCurrentDirectory("sub"));  // without asking the server again
      EXPECT_FALSE(conn->DeleteFile("x"));
    }
    // 1 s is over three time-outs, and a quarter of the time the reply takes to drip.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    conn.reset();
    auto commands = server.Join();
    if (!greeting) {
      // The count also shows that no QUIT goes out on a broken connection, whereas closing a
      // healthy one sends it.
      ASSERT_EQ(commands.size(), 5u);  // the login's four, the one CWD
      EXPECT_EQ(commands[4], "CWD sub");
    }
  }
}

TEST(FtpClientFake, ConnectTriesEachAddressInTurnWithinTheConnectTimeout) {
  // An address where nothing listens (refused at once), one whose queue is full (the connection
  // never completes), then the real server.
  FakeFtpServer server([](FakeSession& s) {
    s.Login();
    s.WaitForClose();
  });
  QV_REQUIRE_SERVER(server);
  std::string refused, why;
  // One port option serves every address tried, so the refused address must have the server's own
  // port free. Listening there and closing again yields such an address.
  int probe = ListenOnLoopback(refused, why, server.port());
  ASSERT_GE(probe, 0) << why;
  ::close(probe);
  std::string full;
  int jammed = ListenOnLoopback(full, why);
  ASSERT_GE(jammed, 0) << why;
  const uint16_t jammed_port = PortOf(jammed);
  ::listen(jammed, 0);
  // With a backlog of 0 a few pending connections fill the queue, and further attempts get no
  // answer. The sockets are non-blocking because the later ones would hang here themselves. They
  // stay open until the end of the test to keep the queue full.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(jammed_port);
    ::inet_pton(AF_INET, full.c_str(), &sa.sin_addr);
    ::connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(f);
  }
  Options o = TestOptions(server.port());
  o.connect_timeout = 400ms;
  std::vector<std::string> order{refused, server.address()};
  // Captures the list by reference, so assigning to order later changes what the second root
  // resolves without a new resolver.
  o.resolver = [&](const std::string&) { return order; };
  std::vector<std::string> log;
  Internet root("test", o);
  root.SetStatusCallback([&](const Notification& n) {
    // Keeps only the lookup and connect steps. The expected log shows their pattern: 10 carries
    // the host name, 11 the first address found, 20 each address tried, and 21 only the one that
    // accepted.
    if (n.status >= 10 && n.status <= 21) log.push_back(std::to_string(n.status) + " " + n.text);
  });
  auto conn = root.ConnectFtp("ftp.test", "user", "secret");
  EXPECT_NE(conn, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"10 ftp.test", "11 " + refused, "20 " + refused,
                                           "20 " + server.address(), "21 " + server.address()}));
  conn.reset();
  server.Join();

  // A server whose connection never completes costs the connect timeout, then False.
  order = {full};
  o.port = jammed_port;
  Internet jammed_root("test", o);
  jammed_root.SetStatusCallback([&](const Notification& n) {
    if (n.status >= 10 && n.status <= 21) log.push_back(std::to_string(n.status) + " " + n.text);
  });
  log.clear();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(jammed_root.ConnectFtp("ftp.test", "user", "secret"), nullptr);
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound, a little under 400 ms to allow for timer slack, proves that the attempt
  // really waited and was not refused at once. The log ending in 20 with no 21 shows it never
  // connected.
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(log.back(), "20 " + full);
  for (int f : fillers) ::close(f);
  ::close(jammed);
}

TEST(FtpClientFake, PassiveAddressOfTheReplyIsIgnoredAndListingsAreFiltered) {
  bool data_came = false;
  FakeFtpServer server([&](FakeSession& s) {
    s.Login();
    s.Answer("502 no EPSV here\r\n");
    // The listener must exist before its port is announced. The port is sent as two bytes: 6422,
    // for example, becomes 25,22.
    int port = s.ListenData();
    // Points at another host: the client must still come to us.
    s.Answer("227 Entering Passive Mode (127,0,0,2," + std::to_string(port / 256) + "," +
             std::to_string(port % 256) + ")\r\n");
    std::string cmd;
    s.ReadLine(cmd);
    int data = s.AcceptData();
    data_came = data >= 0;
    s.Send("150 here it comes\r\n");
    std::string listing = "a.txt\r\n../x.txt\r\nsub/y.txt\r\n.\r\n..\r\nb c.txt\r\nnotes.md\r\n";
    // Closing the data connection marks the end of the listing, so it happens before the final
    // 226.
    if (data >= 0) ::send(data, listing.data(), listing.size(), MSG_NOSIGNAL), ::close(data);
    s.Send("226 done\r\n");
    s.WaitForClose();
  });
  QV_REQUIRE_SERVER(server);
  Internet root("test", TestOptions(server.port()));
  auto conn = ConnectTo(root, server);
  ASSERT_NE(conn, nullptr);
  std::vector<std::string> names;
  EXPECT_TRUE(conn->FindFiles("*.txt", names));
  // Two filters are at work: the slash and dot entries are dropped as names, while "notes.md" is a
  // valid name that fails the pattern.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b c.txt"}));
  conn.reset();
  auto commands = server.Join();
  EXPECT_TRUE(data_came);
  // Four login commands, the refused EPSV and then PASV fill indexes 0 to 5, which puts the
  // listing command at 6.
  ASSERT_GE(commands.size(), 7u);
  // The pattern stays with us: the server is asked for the whole folder.
  EXPECT_EQ(commands[6], "NLST");
}

TEST(FtpClientFake, ListingCutShortOrTooLargeGivesNothing) {
  for (bool too_large : {false, true}) {
    FakeFtpServer server([&](FakeSession& s) {
      s.Login();
      s.AnswerEpsv();
      std::string cmd;
      s.ReadLine(cmd);
      int data = s.AcceptData();
      s.Send("150 here\r\n");
      std::string listing;
      // The names come to 10 * 11 + 90 * 12 = 1190 bytes, well over the 200 allowed in the
      // too-large case.
      for (int i = 0; i < 100; ++i) listing += "file" + std::to_string(i) + ".txt\r\n";
      if (data >= 0) ::send(data, listing.data(), listing.size(), MSG_NOSIGNAL), ::close(data);
      // In the cut-short case the data connection closes just as it would after a full listing.
      // Only the 426 tells the client that the listing cannot be relied on.
      s.Send(too_large ? "226 done\r\n" : "426 connection lost\r\n");
      s.WaitForClose();
    });
    QV_REQUIRE_SERVER(server);
    Options o = TestOptions(server.port());
    if (too_large) o.max_listing_bytes = 200;
    Internet root("test", o);
    auto conn = ConnectTo(root, server);
    ASSERT_NE(conn, nullptr);
    std::vector<std::string> names{"untouched"};
    EXPECT_FALSE(conn->FindFiles("", names));
    // The caller's vector is written only on success, so its earlier contents survive a failure.
    EXPECT_EQ(names, std::vector<std::string>{"untouched"});
  }
}

TEST(FtpClientFake, DownloadCutShortLeavesTheLocalFileAsItWas) {
  struct Case {
    const char* name;
    bool stall;  // else the server drops both connections
  } cases[] = {{"dropped", false}, {"stalled", true}};
  for (const Case& c : cases) {
    FakeFtpServer server([&](FakeSession& s) {
      s.Login();
      s.AnswerEpsv();
      std::string cmd;
      s.ReadLine(cmd);
      int data = s.AcceptData();
      s.Send("150 sending\r\n");
      std::string part(1000, 'p');
      if (data >= 0) ::send(data, part.data(), part.size(), MSG_NOSIGNAL);
      if (c.stall) {
        // Holds the data socket open until the client gives up, so the client sees silence rather
        // than an end of file. In the other case the control connection goes first, and the data
        // then ends with no final reply to confirm it.
        s.WaitForClose();
      } else {
        s.CloseControl();
      }
      if (data >= 0) ::close(data);
    });
    QV_REQUIRE_SERVER(server);
    TempDir dir;
    fs::path local = dir.path() / "keep.bin";
    // The old contents can survive only if received bytes go somewhere else until the transfer is
    // confirmed. The debris check below makes sure that this partial copy is removed as well.
    WriteFile(local, "old contents");
    std::vector<uint32_t> statuses;  // outlives the root, whose closing still reports
    Internet root("test", TestOptions(server.port(), 400ms));
    root.SetStatusCallback([&](const Notification& n) { statuses.push_back(n.status); });
    auto conn = ConnectTo(root, server);
    ASSERT_NE(conn, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->GetFile("big.bin", local.string())) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
    EXPECT_EQ(ReadFile(local), "old contents") << c.name;
    EXPECT_FALSE(HasTempDebris(dir.path())) << c.name;
    // The transfer's handle was made and closed again.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kHandleClosing), 1) << c.name;
    EXPECT_FALSE(conn->IsUsable()) << c.name;
  }
}

TEST(FtpClientFake, NamesThatWouldInjectCommandsNeverReachTheServer) {
  FakeFtpServer server([](FakeSession& s) {
    s.Login();
    // Answers whatever arrives with success, so an injected command would be accepted and would
    // show up in the list from Join().
    std::string line;
    while (s.ReadLine(line)) s.Send("250 ok\r\n");
  });
  QV_REQUIRE_SERVER(server);
  Internet root("test", TestOptions(server.port()));
  auto conn = ConnectTo(root, server);
  ASSERT_NE(conn, nullptr);
  // The length 8 counts the embedded NUL and the text after it; without it the string would be
  // just "a".
  std::string nul("a\0DELE b", 8);
  EXPECT_FALSE(conn->DeleteFile("a\r\nDELE b"));
  EXPECT_FALSE(conn->DeleteFile(nul));
  EXPECT_FALSE(conn->RenameFile("a", "b\nDELE c"));
  // The two calls pin the limit on a path: 260 characters are refused before anything is sent, 259
  // pass.
  EXPECT_FALSE(conn->SetCurrentDirectory(std::string(260, 'd')));
  EXPECT_TRUE(conn->SetCurrentDirectory(std::string(259, 'd')));
  std::vector<std::string> names;
  EXPECT_FALSE(conn->FindFiles("*\r\nDELE b", names));
  conn.reset();
  auto commands = server.Join();
  ASSERT_EQ(commands.size(), 6u);  // the login, the one good CWD, QUIT
  EXPECT_EQ(commands[4], "CWD " + std::string(259, 'd'));
  EXPECT_EQ(commands[5], "QUIT");
  Internet root2("test", TestOptions(server.port()));
  EXPECT_EQ(root2.ConnectFtp("127.0.0.1", "user\r\nDELE x", "pw"), nullptr);
}

// --- against a real server ------------------------------------------------------------------

TEST(FtpClientReal, ListsTheSameWithAndWithoutMlsd) {
  // The second round takes MLSD away from the server, so the client has to fall back on plain name
  // listings. The results must not differ.
  for (bool mlsd : {true, false}) {
    TempDir root;
    for (const char* n : {"a.txt", "b.dat", "c d.txt", "\xC3\xA9t\xC3\xA9.txt"}) WriteFile(root.path() / n, "x");
    fs::create_directory(root.path() / "sub");
    WriteFile(root.path() / "sub" / "inner.txt", "y");
    WriteFile(root.path() / "sub" / "inner.bin", "y");
    PyFtpServer server(root.path(), mlsd);
    QV_REQUIRE_SERVER(server);
    Internet net("test", TestOptions(server.port()));
    auto conn = net.ConnectFtp(server.address(), "user", "secret");
    ASSERT_NE(conn, nullptr) << "mlsd " << mlsd;
    std::vector<std::string> names;
    ASSERT_TRUE(conn->FindFiles("*.txt", names));
    // A server may list in any order. Strings compare their bytes as unsigned, so the accented
    // name, starting with 0xC3, sorts after the ASCII ones.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c d.txt", "\xC3\xA9t\xC3\xA9.txt"}))
        << "mlsd " << mlsd;
    ASSERT_TRUE(conn->FindFiles("sub/*.txt", names));
    // Names come back without the "sub/" prefix, and the result replaces the previous search's
    // names rather than adding to them.
    EXPECT_EQ(names, std::vector<std::string>{"inner.txt"}) << "mlsd " << mlsd;
    ASSERT_TRUE(conn->FindFiles("", names));
    // Four files and the folder "sub": an empty pattern returns folders too.
    EXPECT_EQ(names.size(), 5u) << "mlsd " << mlsd;
    // A search that matches nothing returns false, just as a failed one does. The connection stays
    // usable, as the next call shows.
    EXPECT_FALSE(conn->FindFiles("*.none", names));
    std::string cwd;
    EXPECT_TRUE(conn->GetCurrentDirectory(cwd));
    EXPECT_EQ(cwd, "/");
  }
}

}  // namespace
}  // namespace qv::inet
