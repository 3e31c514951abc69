#pragma once
// FTP servers for the tests, each on a loopback address of its own (127.0.0.3 and up) and, unless
// a test asks for port 21, on a port the system picks, so that they run for any user and suites
// running side by side never meet:
// - PyFtpServer: the system's pyftpdlib on a temporary root;
// - FakeFtpServer: a scripted server for hostile replies and odd reply orders.
// Everything here stops by itself: bounded waits, a server lifetime, a child killed with us.
//
// A test that needs a server and cannot start one skips with the reason, except under CI
// (environment variable CI set), where it fails: there a missing server is a broken set-up, not a
// machine without the means.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

// The port a socket is bound to, 0 when it is not.
inline uint16_t PortOf(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// A socket listening on `port` (0: one the system picks) of a free loopback address, or -1 with
// the reason.
inline int ListenOnLoopback(std::string& address, std::string& why, uint16_t port = 0,
                            int first = 3) {
  static std::atomic<int> turn{0};
  int start = first + static_cast<int>((::getpid() * 7 + turn++ * 13) % (250 - first));
  for (int i = 0; i < 250 - first; ++i) {
    int last = first + (start - first + i) % (250 - first);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(last));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 16) == 0) {
      address = "127.0.0." + std::to_string(last);
      return fd;
    }
    int err = errno;
    ::close(fd);
    if (err == EACCES || err == EPERM) {
      why = "port " + std::to_string(port) + " cannot be bound here (" + std::strerror(err) + ")";
      return -1;
    }
  }
  why = "no free loopback address for port " + std::to_string(port);
  return -1;
}

inline bool SystemPyFtpdlibAvailable() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

class PyFtpServer {
 public:
  // Starts the server on `root`; ok() tells whether it runs, why() why not.
  explicit PyFtpServer(const std::filesystem::path& root, bool mlsd = true) {
    if (!SystemPyFtpdlibAvailable()) {
      why_ = "the system python has no pyftpdlib";
      return;
    }
    int fd = ListenOnLoopback(address_, why_);
    if (fd < 0) return;
    port_ = PortOf(fd);
    std::string fd_text = std::to_string(fd);
    std::string root_text = root.string();
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::fcntl(fd, F_SETFD, 0);
      std::vector<const char*> argv{"python3", QV_FTP_SERVER_SCRIPT, fd_text.c_str(),
                                    root_text.c_str()};
      if (!mlsd) argv.push_back("--no-mlsd");
      argv.push_back(nullptr);
      ::execv("/usr/bin/python3", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(fd);
    if (pid_ < 0) why_ = "fork failed";
  }
  ~PyFtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PyFtpServer(const PyFtpServer&) = delete;
  PyFtpServer& operator=(const PyFtpServer&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  uint16_t port_ = 0;
  std::string why_;
};

// One control connection of the fake server, as its script sees it.
class FakeSession {
 public:
  FakeSession(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}
  ~FakeSession() {
    CloseControl();
    if (data_listen_ >= 0) ::close(data_listen_);
  }

  const std::string& address() const { return address_; }

  // The next command line (CRLF stripped); false when the client went away or after 5 s.
  bool ReadLine(std::string& line) {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, nl + 1);
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(line);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, 5000) <= 0) return false;
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // Reads the next command and answers it. Returns the command.
  std::string Answer(const std::string& reply) {
    std::string line;
    ReadLine(line);
    Send(reply);
    return line;
  }
  // False once the client is gone.
  bool Send(const std::string& text) {
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(text.size());
  }
  // Sends `text` a byte every `gap`, until it is all out or the client has gone.
  void Drip(const std::string& text, std::chrono::milliseconds gap) {
    for (char c : text) {
      if (!Send(std::string(1, c))) return;
      std::this_thread::sleep_for(gap);
    }
  }
  // Greeting, USER, PASS and FEAT (without MLST) and TYPE, answered as a plain server would.
  void Login() {
    Send("220 fake ready\r\n");
    Answer("331 password please\r\n");
    Answer("230 in\r\n");
    Answer("211-Features:\r\n EPSV\r\n211 End\r\n");
    Answer("200 binary\r\n");
  }
  // A data listener on our own address; its port.
  int ListenData() {
    data_listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
    ::bind(data_listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(data_listen_, 1);
    socklen_t len = sizeof sa;
    ::getsockname(data_listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
  }
  // Accepts the client's data connection (-1 after 5 s without one).
  int AcceptData() {
    pollfd p{data_listen_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return -1;
    return ::accept4(data_listen_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Answers EPSV with 229 on a fresh data listener.
  void AnswerEpsv() {
    int port = ListenData();
    Answer("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
  }
  // Waits until the client closes the control connection (at most 5 s).
  void WaitForClose() {
    std::string line;
    while (ReadLine(line)) {
    }
  }
  void CloseControl() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }

 private:
  int fd_;
  int data_listen_ = -1;
  std::string address_;
  std::string buf_;
  std::mutex mu_;
  std::vector<std::string> commands_;
};

// A server that takes one control connection and runs `script` on it in a thread of its own.
class FakeFtpServer {
 public:
  using Script = std::function<void(FakeSession&)>;
  // On `port` (0: one the system picks).
  explicit FakeFtpServer(Script script, uint16_t port = 0) {
    listen_ = ListenOnLoopback(address_, why_, port);
    if (listen_ < 0) return;
    port_ = PortOf(listen_);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      FakeSession session(fd, address_);
      script(session);
      std::lock_guard<std::mutex> lock(mu_);
      commands_ = session.Commands();
    });
  }
  ~FakeFtpServer() { Join(); }
  FakeFtpServer(const FakeFtpServer&) = delete;
  FakeFtpServer& operator=(const FakeFtpServer&) = delete;

  bool ok() const { return port_ != 0; }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // Waits for the script to end; the commands it read, in order.
  std::vector<std::string> Join() {
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
  std::string address_;
  std::string why_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> commands_;
};

}  // namespace qv::test

// Stops a test whose server did not start: a skip with the reason, a failure under CI.
#define QV_REQUIRE_SERVER(s)                                                 \
  do {                                                                       \
    if (!(s).ok()) {                                                         \
      if (::qv::test::UnderCi()) FAIL() << "no test server: " << (s).why(); \
      GTEST_SKIP() << (s).why();                                             \
    }                                                                        \
  } while (0)
