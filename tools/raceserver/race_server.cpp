/*
 * Passes race records and chat between TCP clients from a single polling thread. Serve accepts
 * connections and appends what it reads to each client's buffer; Frame cuts that buffer into a
 * role choice, fixed-size records and chat, and Relay sends the last two to the other active
 * clients. One mutex guards the client list, logs and counters, because the public methods may be
 * called from other threads. Bind has to come before Start, which polls the listening socket.
 */
#include "tools/raceserver/race_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace qv::racesvc {

namespace {

// Whole record in bytes, counting its leading "var=".
constexpr size_t kRecord = 168;
constexpr int kMaxClients = 16;
// Lower than kMaxClients, so pilot numbers run out first: a twelfth simultaneous connection is
// closed.
constexpr int kHighestPilot = 11;

struct Client {
  int fd = -1;
  int pilot = 0;
  int role = 0;  // 0 not yet known, 1 pilot, 2 camera
  bool active = false;
  // Bytes received but not yet framed; a message may arrive in several pieces.
  std::string in;
};

bool Starts(const std::string& s, size_t at, const char* w) { return s.compare(at, std::strlen(w), w) == 0; }

}  // namespace

struct RaceServer::Impl {
  ServerOptions options;
  mutable std::mutex mutex;
  int listen_fd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  bool stalled = false;
  std::vector<Client> clients;
  // Raw input by pilot number. It outlives the connection and is cleared when the number is given
  // out again.
  std::map<int, std::string> received;
  std::vector<std::string> chat;
  long relayed = 0, dropped = 0;

  void Write(Client& c, const std::string& bytes) {
    size_t done = 0;
    // Loopback writes of a few messages never wait long; a client that has stopped reading
    // loses what does not fit.
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the process.
      const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Drop(size_t i) {
    ::close(clients[i].fd);
    // Later clients move down one place, so indexes and references into the list must not be used
    // after this.
    clients.erase(clients.begin() + static_cast<long>(i));
  }
  // Lowest number no connection holds, or 0 if all are taken: with 1, 2 and 4 in use it gives 3.
  int FreePilot() const {
    for (int k = 1; k <= kHighestPilot; ++k)
      if (std::none_of(clients.begin(), clients.end(), [k](const Client& c) { return c.pilot == k; })) return k;
    return 0;
  }
  // Clients still choosing a role are not counted, so a newcomer is not measured against itself.
  int Count(int role) const {
    return static_cast<int>(std::count_if(clients.begin(), clients.end(), [role](const Client& c) { return c.active && c.role == role; }));
  }
  void Relay(const Client& from, const std::string& bytes) {
    for (auto& c : clients)
      if (&c != &from && c.active) Write(c, bytes);
  }
  // Frames what came from client i; false when the client was closed.
  bool Frame(size_t i) {
    Client& c = clients[i];
    for (;;) {
      if (c.in.empty()) return true;
      if (!c.active) {
        const char* roles[] = {"typ=Pilot;", "typ=Camera;"};
        int role = 0;
        for (int r = 0; r < 2; ++r)
          if (Starts(c.in, 0, roles[r])) role = r + 1;
        if (!role) {
          // Wait for a role that is still coming; anything else before it is dropped.
          for (const char* r : roles)
            if (c.in.size() < std::strlen(r) && std::string_view(r).substr(0, c.in.size()) == c.in) return true;
          c.in.clear();
          return true;
        }
        // The lengths of the two role strings. Bytes behind them stay buffered for the next round.
        c.in.erase(0, role == 1 ? 10 : 11);
        c.role = role;
        const char* refusal = nullptr;
        if (options.refuse) refusal = "ac=of";
        else if (role == 1 && Count(1) >= options.max_pilots) refusal = "mx=pl";
        else if (role == 2 && Count(2) >= options.max_cameras) refusal = "mx=cm";
        if (refusal) {
          Write(c, refusal);
          Drop(i);
          return false;
        }
        Write(c, "ac=on");
        // Set only after the reply is written, so relayed traffic cannot reach the client before
        // "ac=on".
        c.active = true;
        continue;
      }
      if (Starts(c.in, 0, "var=")) {
        // Wait for the rest; a later read calls Frame again.
        if (c.in.size() < kRecord) return true;
        const std::string record = c.in.substr(0, kRecord);
        c.in.erase(0, kRecord);
        // The sender's number follows "var=" as 16 bits, low byte first: bytes 3, 0 give 3. A
        // record not carrying the client's own number is counted as dropped and not relayed.
        const int pilot = static_cast<int16_t>(static_cast<uint8_t>(record[4]) | (static_cast<uint8_t>(record[5]) << 8));
        if (pilot != c.pilot) {
          ++dropped;
          continue;
        }
        ++relayed;
        Relay(c, record);
        continue;
      }
      // Chat has no terminator, so it runs to the next record or the end of the buffer:
      // "hellovar=" yields "hello" and leaves "var=" to be framed.
      size_t end = c.in.find("var=", 1);
      if (end == std::string::npos) end = c.in.size();
      const std::string line = c.in.substr(0, end);
      c.in.erase(0, end);
      chat.push_back(line);
      Relay(c, line);
    }
  }
  void Accept() {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int pilot = FreePilot();
    if (static_cast<int>(clients.size()) >= kMaxClients || pilot == 0) {
      ::close(fd);
      return;
    }
    const int one = 1;
    // Sends small messages at once instead of holding them back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Client c;
    c.fd = fd;
    c.pilot = pilot;
    received[pilot].clear();
    clients.push_back(c);
    Write(clients.back(), "cn=" + std::to_string(pilot));
  }
  void Serve() {
    while (!stop) {
      // The list is built under the lock but polled without it, so other threads can get in. The
      // 10 ms timeout bounds how long a stop or stall change goes unnoticed.
      std::vector<pollfd> fds;
      {
        std::lock_guard lock(mutex);
        fds.push_back({listen_fd, POLLIN, 0});
        // While stalled, client data waits in the kernel's socket buffers; new connections are
        // still accepted.
        if (!stalled)
          for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      std::lock_guard lock(mutex);
      if (fds[0].revents & POLLIN) Accept();
      for (size_t f = 1; f < fds.size(); ++f) {
        if (!fds[f].revents) continue;
        // Look up by descriptor, since accepting, dropping or CloseClient may have changed the
        // list since the poll.
        auto it = std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.fd == fds[f].fd; });
        if (it == clients.end()) continue;
        const size_t i = static_cast<size_t>(it - clients.begin());
        char buf[4096];
        const ssize_t n = ::recv(it->fd, buf, sizeof buf, MSG_DONTWAIT);
        // Zero means the peer closed its side; the excluded errors only mean there is nothing to
        // read now.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          Drop(i);
          continue;
        }
        if (n < 0) continue;
        received[it->pilot].append(buf, static_cast<size_t>(n));
        it->in.append(buf, static_cast<size_t>(n));
        Frame(i);
      }
    }
  }
  Client* Find(int pilot) {
    for (auto& c : clients)
      if (c.pilot == pilot) return &c;
    return nullptr;
  }
};

RaceServer::RaceServer(ServerOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

RaceServer::~RaceServer() {
  // The thread must be joined before the sockets it uses are closed.
  Stop();
  std::lock_guard lock(impl_->mutex);
  for (auto& c : impl_->clients) ::close(c.fd);
  impl_->clients.clear();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
}

int RaceServer::Bind(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("not an IPv4 address: " + host);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    // Saved first, because close may overwrite errno.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + host + ": " + why);
  }
  socklen_t len = sizeof a;
  // Reads back the real port, which matters when port 0 was asked for.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  impl_->listen_fd = fd;
  impl_->port = ntohs(a.sin_port);
  return impl_->port;
}

int RaceServer::Port() const { return impl_->port; }

void RaceServer::Start() {
  // Does nothing while running; after Stop has joined the thread, the server can be started again.
  if (thread_.joinable()) return;
  impl_->stop = false;
  thread_ = std::thread([this] { impl_->Serve(); });
}

// Clients stay connected; only the destructor closes them all.
void RaceServer::Stop() {
  impl_->stop = true;
  if (thread_.joinable()) thread_.join();
}

void RaceServer::SetRefuse(bool on) {
  std::lock_guard lock(impl_->mutex);
  // Affects role choices framed from now on; active clients stay.
  impl_->options.refuse = on;
}

bool RaceServer::SendRaw(int pilot, const std::string& bytes) {
  std::lock_guard lock(impl_->mutex);
  Client* c = impl_->Find(pilot);
  if (!c) return false;
  impl_->Write(*c, bytes);
  // True means the client was found, not that all the bytes were sent.
  return true;
}

bool RaceServer::CloseClient(int pilot, bool reset) {
  std::lock_guard lock(impl_->mutex);
  for (size_t i = 0; i < impl_->clients.size(); ++i) {
    if (impl_->clients[i].pilot != pilot) continue;
    if (reset) {
      // Zero linger makes close send a reset instead of an orderly end.
      linger l{1, 0};
      setsockopt(impl_->clients[i].fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    impl_->Drop(i);
    return true;
  }
  return false;
}

void RaceServer::StallReading(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->stalled = on;
}

std::string RaceServer::Received(int pilot) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->received.find(pilot);
  return it == impl_->received.end() ? std::string() : it->second;
}

// Cameras are listed too, as they also hold a pilot number.
std::vector<int> RaceServer::ActivePilots() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<int> out;
  for (const auto& c : impl_->clients)
    if (c.active) out.push_back(c.pilot);
  std::sort(out.begin(), out.end());
  return out;
}

int RaceServer::Connections() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->clients.size());
}

long RaceServer::RelayedRecords() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->relayed;
}

long RaceServer::DroppedRecords() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

std::vector<std::string> RaceServer::Chat() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->chat;
}

}  // namespace qv::racesvc
