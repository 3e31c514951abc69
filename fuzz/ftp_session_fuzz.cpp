// The FTP client's reply reader over a whole session (log-in, PWD, a listing, a download)
// against a server inside the target. The input up to its first NUL byte is everything the
// server says on the control connection, sent at once and followed by the end of the stream;
// each NUL-separated piece after it is what one data connection carries. "%P" in the control
// text becomes the server's data port in decimal, "%Q" the same as two PASV numbers, so replies
// can point the client at the data listener. Every run ends when the input is used up: the
// client meets the end of the stream, never a time-out.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fuzz/fuzz_support.h"
#include "platform/inet/ftp.h"

namespace {

// The server closes first, so every run leaves its connections in TIME_WAIT on the listeners'
// ports for a minute. A port the system picks (bind to port 0) is never one that such a
// connection still holds, and at hundreds of runs a second they hold every one of them. So the
// listeners walk a range of their own below the system's ephemeral ports, each process from its
// own place in it, and reuse a port whose only connections are in TIME_WAIT.
constexpr int kFirstPort = 10000, kPorts = 20000;

int Listen() {
  static int next = kFirstPort + static_cast<int>(::getpid() % kPorts);
  for (int tries = 0; tries < kPorts; ++tries) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(next));
    next = next + 1 < kFirstPort + kPorts ? next + 1 : kFirstPort;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0) return fd;
    ::close(fd);  // in use by a live socket: the next one
  }
  std::abort();
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) std::abort();
  return ntohs(a.sin_port);
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away: what it did not read, it does not need
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Substitute(std::string_view text, uint16_t port) {
  const std::string decimal = std::to_string(port);
  const std::string pair = std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'P' || text[i + 1] == 'Q')) {
      out += text[i + 1] == 'P' ? decimal : pair;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Serves one session until `wake` is signalled.
void Serve(int control_listener, int data_listener, int wake, std::string control,
           std::vector<std::string_view> pieces) {
  int control_fd = -1;
  bool control_open = false;
  size_t next_piece = 0;
  for (;;) {
    pollfd fds[3] = {{wake, POLLIN, 0}, {data_listener, POLLIN, 0}, {-1, POLLIN, 0}};
    fds[2].fd = control_fd < 0 ? control_listener : (control_open ? control_fd : -1);
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int d = ::accept4(data_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (d >= 0) {
        if (next_piece < pieces.size()) SendAll(d, pieces[next_piece++]);
        ::close(d);
      }
    }
    if (fds[2].revents) {
      if (control_fd < 0) {
        control_fd = ::accept4(control_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (control_fd >= 0) {
          control_open = true;
          SendAll(control_fd, control);
          ::shutdown(control_fd, SHUT_WR);
        }
      } else {
        char junk[512];
        if (::recv(control_fd, junk, sizeof junk, 0) <= 0) control_open = false;
      }
    }
  }
  if (control_fd >= 0) ::close(control_fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono_literals;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string_view control_text = in.substr(0, cut);
  std::vector<std::string_view> pieces;
  if (cut != std::string_view::npos) {
    std::string_view rest = in.substr(cut + 1);
    for (;;) {
      size_t next = rest.find('\0');
      pieces.push_back(rest.substr(0, next));
      if (next == std::string_view::npos) break;
      rest = rest.substr(next + 1);
    }
  }

  // Fresh listeners every run, so that a connection left over from one run never reaches the next.
  const int control_listener = Listen(), data_listener = Listen();
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) std::abort();
  std::thread server(Serve, control_listener, data_listener, wake, Substitute(control_text, PortOf(data_listener)),
                     pieces);

  qv::inet::Options opt;
  opt.port = PortOf(control_listener);
  // Longer than the runs' -timeout: a run that waits on one is reported as a time-out.
  opt.connect_timeout = 30000ms;
  opt.idle_timeout = 30000ms;
  opt.resolver = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
  bool whole = false;
  {
    qv::inet::Internet net("Quarvex fuzz", opt);
    net.SetStatusCallback([](const qv::inet::Notification&) {});
    if (auto c = net.ConnectFtp("ftp.example", "player", "secret")) {
      std::string pwd;
      std::vector<std::string> names;
      const std::string local = (qv::fuzz::ScratchFolder() / "download.bin").string();
      const bool got_pwd = c->GetCurrentDirectory(pwd);
      const bool listed = c->FindFiles("*", names);
      const bool downloaded = c->GetFile("a.txt", local);
      whole = got_pwd && listed && downloaded;
      c->Close();
    }
    net.Close();
  }
  const uint64_t one = 1;
  if (::write(wake, &one, sizeof one) != sizeof one) std::abort();
  server.join();
  ::close(wake);
  ::close(control_listener);
  ::close(data_listener);
  if (whole) qv::fuzz::Accepted();
  return 0;
}
