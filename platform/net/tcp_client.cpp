/*
 * Drives one non-blocking TCP connection as a state machine that Poll moves on: resolving,
 * connecting, connected, then closing or error. Connect resets everything and hands the name
 * lookup to a detached thread; Poll collects the result, tries the addresses in turn, then flushes
 * the send queue and reads. Send writes straight to the socket while nothing waits ahead of it and
 * queues what the kernel did not take. Impl has no lock, so its calls belong on one thread; the
 * Lookup is shared with the worker under its own mutex.
 */
#include "platform/net/tcp_client.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"

namespace qv::net {

namespace {

// A name lookup that runs on its own thread; the client may walk away from it at any time.
struct Lookup {
  // Guards the fields below once the worker runs: it fills them in under this lock, so a reader
  // that sees done also sees the result.
  std::mutex mutex;
  bool done = false;
  int code = 0;
  int sys_errno = 0;
  addrinfo* result = nullptr;
  // The address list goes with the last reference, so a lookup the client has walked away from is
  // freed when its own thread ends.
  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
};

// Five characters at most keep v at or below 99999, so it cannot overflow; "65536" gets as far as
// the last comparison and fails there, while "00080" passes.
bool PortText(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 65535;
}

struct Entry {
  std::string bytes;
  // Bytes the kernel has already taken; once above 0 the entry must stay, or the peer would get a
  // message cut in the middle.
  size_t sent = 0;
  bool droppable = false;
};

}  // namespace

struct TcpClient::Impl {
  int state = kSockClosed;
  int fd = -1;
  uint64_t generation = 0;  // moves on at every close or connect, so a Poll knows it was cut off
  std::shared_ptr<Lookup> lookup;
  std::vector<sockaddr_storage> addrs;
  std::vector<socklen_t> addr_lens;
  size_t next_addr = 0;
  double connect_deadline = 0;
  double connect_timeout = 15;
  std::deque<Entry> queue;
  // Unsent bytes over all entries, that is the sum of bytes.size() - sent, so each send, drop and
  // push has to adjust it.
  size_t queued = 0;
  // An error met while sending from a handler, raised by the next Poll.
  int pending_errno = 0;

  void CloseFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Reset() {
    CloseFd();
    lookup.reset();
    addrs.clear();
    addr_lens.clear();
    next_addr = 0;
    queue.clear();
    queued = 0;
    pending_errno = 0;
    state = kSockClosed;
    ++generation;
  }
};

TcpClient::TcpClient() : impl_(std::make_unique<Impl>()) {}
TcpClient::~TcpClient() { impl_->Reset(); }

int TcpClient::State() const { return impl_->state; }
size_t TcpClient::QueuedBytes() const { return impl_->queued; }
void TcpClient::SetConnectTimeout(double seconds) { impl_->connect_timeout = seconds; }

void TcpClient::Close() { impl_->Reset(); }

void TcpClient::Connect(std::string_view host, std::string_view port) {
  Impl& m = *impl_;
  m.Reset();
  m.state = kSockResolving;
  // One deadline covers the lookup and the connects to all addresses together; it is not restarted
  // for each address.
  m.connect_deadline = sys::Seconds() + m.connect_timeout;
  auto lookup = std::make_shared<Lookup>();
  m.lookup = lookup;
  // A bad port is stored as a lookup that has already failed, so the error reaches OnError from
  // the next Poll and not from inside Connect. No thread exists yet, hence no lock.
  if (!PortText(port)) {
    lookup->done = true;
    lookup->code = EAI_SERVICE;
    return;
  }
  // The thread owns copies of both strings and a share of the Lookup, and holds nothing of the
  // client, which may be destroyed while getaddrinfo still blocks.
  std::thread([lookup, h = std::string(host), p = std::string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const int code = getaddrinfo(h.c_str(), p.c_str(), &hints, &res);
    // Read before the lock is taken, since a later call could change errno.
    const int e = errno;
    std::lock_guard lock(lookup->mutex);
    lookup->done = true;
    lookup->code = code;
    lookup->sys_errno = e;
    lookup->result = code == 0 ? res : nullptr;
  }).detach();
}

bool TcpClient::Send(std::string_view bytes, bool droppable) {
  Impl& m = *impl_;
  if (m.state != kSockConnected || m.fd < 0) return false;
  // A direct send is allowed just when the queue is empty; otherwise these bytes would overtake
  // older messages.
  if (m.queue.empty() && m.pending_errno == 0) {
    const ssize_t n = ::send(m.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      m.pending_errno = errno;
      return false;
    }
    if (n > 0) {
      // Begun: the rest must follow, whatever the queue's pressure.
      m.queue.push_back({std::string(bytes), static_cast<size_t>(n), false});
      // If 300 of 1000 bytes went out, the entry keeps all 1000 with sent at 300, and queued grows
      // by 700.
      m.queued += bytes.size() - static_cast<size_t>(n);
      return true;
    }
  }
  if (bytes.size() > kSendQueueCap) return false;
  // Drops the oldest droppable entries first and stops once there is room: with 60000 bytes queued
  // and 10000 new ones, queued must fall to 55536 or less.
  for (auto it = m.queue.begin(); m.queued + bytes.size() > kSendQueueCap && it != m.queue.end();) {
    if (it->droppable && it->sent == 0) {
      m.queued -= it->bytes.size();
      it = m.queue.erase(it);
    } else {
      ++it;
    }
  }
  if (m.queued + bytes.size() > kSendQueueCap) return false;
  m.queue.push_back({std::string(bytes), 0, droppable});
  m.queued += bytes.size();
  return true;
}

void TcpClient::Poll() {
  Impl& m = *impl_;
  const uint64_t gen = m.generation;
  // Descriptor and state are settled before OnError runs, so the handler may call Connect; the
  // callers return at once and do not touch what it set up.
  auto fail = [&](int number, const std::string& text) {
    m.CloseFd();
    m.state = kSockError;
    if (OnError) OnError(number, text);
  };
  auto try_next_address = [&]() -> bool {
    // Starts a connect to the next address; false when none is left (errno tells why).
    while (m.next_addr < m.addrs.size()) {
      const size_t i = m.next_addr++;
      m.CloseFd();
      const auto* sa = reinterpret_cast<const sockaddr*>(&m.addrs[i]);
      m.fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (m.fd < 0) continue;
      const int one = 1;
      setsockopt(m.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // A connect that succeeds at once also goes through kSockConnecting, which leaves a single
      // place that raises OnConnect.
      if (::connect(m.fd, sa, m.addr_lens[i]) == 0 || errno == EINPROGRESS) {
        m.state = kSockConnecting;
        return true;
      }
    }
    return false;
  };

  if (m.state == kSockResolving && m.lookup) {
    int code = 0, e = 0;
    {
      std::lock_guard lock(m.lookup->mutex);
      if (!m.lookup->done) {
        if (sys::Seconds() > m.connect_deadline) {
          code = EAI_AGAIN;
        } else {
          return;
        }
      } else {
        code = m.lookup->code;
        e = m.lookup->sys_errno;
        for (addrinfo* a = m.lookup->result; a; a = a->ai_next) {
          sockaddr_storage s{};
          std::memcpy(&s, a->ai_addr, a->ai_addrlen);
          m.addrs.push_back(s);
          m.addr_lens.push_back(a->ai_addrlen);
        }
      }
    }
    // Has to wait until the guard's block has ended: this may be the last reference, and it would
    // destroy the mutex while locked.
    m.lookup.reset();
    if (code != 0) {
      if (code == EAI_SYSTEM) return fail(e, std::strerror(e));
      return fail(code, gai_strerror(code));
    }
    if (!try_next_address()) return fail(errno ? errno : EHOSTUNREACH, std::strerror(errno ? errno : EHOSTUNREACH));
  }

  if (m.state == kSockConnecting) {
    pollfd p{m.fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, 0);
    if (r == 0) {
      if (sys::Seconds() > m.connect_deadline) return fail(ETIMEDOUT, std::strerror(ETIMEDOUT));
      return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // The socket becomes ready after a failed connect as well as a good one; SO_ERROR tells the
    // two apart.
    if (getsockopt(m.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      if (try_next_address()) return;
      return fail(err, std::strerror(err));
    }
    m.state = kSockConnected;
    if (OnConnect) OnConnect();
    if (gen != m.generation || m.state != kSockConnected) return;
  }

  if (m.state != kSockConnected) return;
  if (m.pending_errno) return fail(m.pending_errno, std::strerror(m.pending_errno));
  // Write what waits.
  while (!m.queue.empty()) {
    Entry& e = m.queue.front();
    const ssize_t n = ::send(m.fd, e.bytes.data() + e.sent, e.bytes.size() - e.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return fail(errno, std::strerror(errno));
    }
    e.sent += static_cast<size_t>(n);
    m.queued -= static_cast<size_t>(n);
    if (e.sent == e.bytes.size()) m.queue.pop_front();
  }
  // Read, one data event per read.
  uint8_t buffer[16 * 1024];
  // Limits one Poll to four full buffers (4 * 16 KiB); what is left stays in the kernel for the
  // next call.
  size_t budget = kReadBudget;
  while (budget > 0) {
    const ssize_t n = ::recv(m.fd, buffer, std::min(sizeof buffer, budget), MSG_DONTWAIT);
    if (n > 0) {
      budget -= static_cast<size_t>(n);
      if (OnData) OnData(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
      // The handler may have closed or reconnected, and then m.fd is no longer the socket this
      // loop was reading.
      if (gen != m.generation || m.state != kSockConnected) return;
      continue;
    }
    if (n == 0) {
      m.CloseFd();
      m.state = kSockClosing;
      if (OnClose) OnClose();
      return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    return fail(errno, std::strerror(errno));
  }
}

}  // namespace qv::net
