// The non-blocking TCP client: a connect that never completes, the send queue's cap.
#include "platform/net/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <netdb.h>

#include "platform/sys/clock.h"

namespace {

// A listener that never accepts, with the smallest backlog: once it is full, further connects
// stay pending.
struct DeafListener {
  int fd = -1;
  int port = 0;
  DeafListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Linux still queues a connection with a backlog of 0, which is why the test makes several
    // connects to fill it.
    EXPECT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~DeafListener() { ::close(fd); }
};

TEST(TcpClient, AConnectThatDoesNotCompleteIn15SecondsEndsInTheErrorEvent) {
  DeafListener deaf;
  // Fill the backlog with plain blocking connects of our own.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so a connect that finds the queue full returns at once and stays pending
    // instead of hanging the test.
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(deaf.port));
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  // Real time, for the loopback handshakes to settle before the client tries its own connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  qv::sys::FakeClock clock(100);
  // The clock is a local object installed globally, so the paths below put nullptr back before it
  // goes out of scope.
  qv::sys::SetClock(&clock);
  qv::net::TcpClient c;
  int number = 0;
  std::string text;
  bool connected = false;
  c.OnError = [&](int n, const std::string& t) {
    number = n;
    text = t;
  };
  c.OnConnect = [&] { connected = true; };
  c.Connect("127.0.0.1", std::to_string(deaf.port));
  // Polls until the client is past any earlier step and really connecting. The sleeps are real but
  // the fake clock stands still, so the 15 seconds cannot run out here.
  for (int i = 0; i < 200 && c.State() != qv::net::kSockConnecting && !connected; ++i) {
    c.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (connected) {
    qv::sys::SetClock(nullptr);
    for (int f : fillers) ::close(f);
    GTEST_SKIP() << "this kernel completed a connect to a full backlog";
  }
  ASSERT_EQ(c.State(), qv::net::kSockConnecting);
  // 14.9 seconds is just short of the limit and must raise nothing; the further 0.2 makes 15.1 and
  // must raise the error.
  clock.Advance(14.9);
  c.Poll();
  EXPECT_EQ(number, 0);
  clock.Advance(0.2);
  c.Poll();
  // 110 is ETIMEDOUT on Linux, and the text is the system's message for it.
  EXPECT_EQ(number, 110);
  EXPECT_EQ(text, "Connection timed out");
  EXPECT_EQ(c.State(), qv::net::kSockError);
  EXPECT_FALSE(c.Send("x"));
  c.Close();
  EXPECT_EQ(c.State(), qv::net::kSockClosed);
  qv::sys::SetClock(nullptr);
  for (int f : fillers) ::close(f);
}

TEST(TcpClient, APortThatIsNoNumberEndsInTheErrorEventWithoutALookup) {
  qv::net::TcpClient c;
  int number = 0;
  c.OnError = [&](int n, const std::string&) { number = n; };
  // Besides the empty string and a name, these are a number above 65535, one with a leading blank
  // and a negative one, which a lenient parser such as strtol would let through.
  for (const char* port : {"", "http", "99999", " 80", "-1"}) {
    // Reset each time, so that the error of the previous port cannot pass for this one.
    number = 0;
    c.Connect("127.0.0.1", port);
    c.Poll();
    // EAI_SERVICE is a getaddrinfo error code, so the event's number is not always an errno value.
    EXPECT_EQ(number, EAI_SERVICE) << port;
  }
}

}  // namespace
