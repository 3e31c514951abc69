#include "platform/inet/ftp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qv::inet {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Fields of the callers' find and directory records hold 259 bytes and a NUL.
constexpr size_t kMaxNameBytes = 259;

bool SafeName(std::string_view text) { return SafeForCommand(text) && text.size() <= kMaxNameBytes; }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  bool Reset() {
    bool ok = true;
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_ = -1;
};

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until fd is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A non-blocking TCP connection to a numeric address, within the deadline.
Fd ConnectNumeric(const std::string& address, uint16_t port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &res) != 0 || !res) return Fd();
  Fd fd(::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  bool ok = fd.valid();
  if (ok && ::connect(fd.get(), res->ai_addr, res->ai_addrlen) != 0) {
    ok = errno == EINPROGRESS && WaitReady(fd.get(), POLLOUT, deadline);
    if (ok) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::freeaddrinfo(res);
  if (!ok) return Fd();
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends all of `data`, waiting at most `idle` for each bit of progress.
bool SendAll(int fd, const char* data, size_t size, milliseconds idle) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, Clock::now() + idle)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Receives what is there (waiting at most `idle` for it). >0 bytes, 0 at the end of the stream,
// -1 on an error or a time-out.
ssize_t RecvSome(int fd, char* buf, size_t size, milliseconds idle) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!WaitReady(fd, POLLIN, Clock::now() + idle)) return -1;
  }
}

// Drops a data connection with a reset rather than an orderly end, so that a server does not
// take the part it received for the whole file.
void ResetData(Fd& fd) {
  if (!fd.valid()) return;
  linger l{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  fd.Reset();
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string_view StripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool UnusableListedName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos || name.size() > kMaxNameBytes;
}

template <typename Fn>
void ForEachLine(std::string_view data, Fn fn) {
  while (!data.empty()) {
    size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    fn(StripCr(line));
    if (nl == std::string_view::npos) break;
    data.remove_prefix(nl + 1);
  }
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

int ParseEpsvPort(std::string_view reply) {
  // "229 text (<d><d><d>port<d>)", the delimiter <d> any printable character.
  size_t open = reply.find('(');
  if (open == std::string_view::npos || reply.size() < open + 6) return -1;
  char d = reply[open + 1];
  if (d < 33 || d > 126 || reply[open + 2] != d || reply[open + 3] != d) return -1;
  long port = 0;
  size_t i = open + 4;
  for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && i < open + 10; ++i)
    port = port * 10 + (reply[i] - '0');
  if (i == open + 4 || i >= reply.size() || reply[i] != d || port < 1 || port > 65535) return -1;
  return static_cast<int>(port);
}

int ParsePasvPort(std::string_view reply) {
  // "227 text (h1,h2,h3,h4,p1,p2)", parentheses optional: six numbers after the code. The host
  // numbers are read only to find the port; they are never used.
  size_t at = reply.find('(');
  at = at == std::string_view::npos ? std::min<size_t>(3, reply.size()) : at + 1;
  while (at < reply.size() && (reply[at] < '0' || reply[at] > '9')) ++at;
  int nums[6];
  for (int k = 0; k < 6; ++k) {
    long v = 0;
    size_t digits = 0;
    while (at < reply.size() && reply[at] >= '0' && reply[at] <= '9' && digits < 4) {
      v = v * 10 + (reply[at++] - '0');
      ++digits;
    }
    if (digits == 0 || v > 255) return -1;
    nums[k] = static_cast<int>(v);
    if (k < 5) {
      if (at >= reply.size() || reply[at] != ',') return -1;
      ++at;
    }
  }
  int port = nums[4] * 256 + nums[5];
  return port > 0 ? port : -1;
}

std::vector<std::string> SystemResolve(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* res = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
      continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  ::freeaddrinfo(res);
  return out;
}

bool SafeForCommand(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool MatchName(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return true;
  // Iterative wildcard match with one backtrack point: linear enough for listing names.
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += std::min(Utf8Length(static_cast<unsigned char>(name[n])), name.size() - n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ParseMlsd(std::string_view data) {
  std::vector<std::string> names;
  ForEachLine(data, [&](std::string_view line) {
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string facts(line.substr(0, sp));
    std::transform(facts.begin(), facts.end(), facts.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (facts.find("type=cdir;") != std::string::npos || facts.find("type=pdir;") != std::string::npos)
      return;
    std::string_view name = line.substr(sp + 1);
    if (!UnusableListedName(name)) names.emplace_back(name);
  });
  return names;
}

std::vector<std::string> ParseNlst(std::string_view data, std::string_view folder) {
  std::vector<std::string> names;
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  ForEachLine(data, [&](std::string_view name) {
    if (!prefix.empty() && name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    if (!UnusableListedName(name)) names.emplace_back(name);
  });
  return names;
}

// ---------------------------------------------------------------------------------------------

struct Internet::Shared {
  std::string agent;
  Options options;
  StatusCallback callback;
  bool open = true;
  bool closing = false;
  bool connecting = false;
  bool connect_aborted = false;

  void Notify(uint32_t status, std::string text = {}, uint32_t count = 0) {
    if (!open || !callback) return;
    // A copy, so that a callback that replaces itself does not pull the rug from under us.
    StatusCallback cb = callback;
    cb(Notification{status, std::move(text), count});
  }
};

Internet::Internet(std::string agent, Options options) : shared_(std::make_shared<Shared>()) {
  shared_->agent = std::move(agent);
  shared_->options = std::move(options);
  if (!shared_->options.resolver) shared_->options.resolver = SystemResolve;
  if (shared_->options.chunk_size == 0) shared_->options.chunk_size = 64 * 1024;
}

Internet::~Internet() { Close(); }

void Internet::SetStatusCallback(StatusCallback callback) { shared_->callback = std::move(callback); }

void Internet::Close() {
  if (!shared_->open || shared_->closing) return;
  shared_->closing = true;  // a callback that closes again while this one reports is a no-op
  shared_->Notify(kHandleClosing);
  shared_->open = false;
  shared_->callback = nullptr;
}

void Internet::AbortConnect() {
  if (shared_->connecting) shared_->connect_aborted = true;
}

bool Internet::IsOpen() const { return shared_->open; }
const Options& Internet::options() const { return shared_->options; }

// ---------------------------------------------------------------------------------------------

struct FtpConnection::Impl {
  std::shared_ptr<Internet::Shared> root;
  Fd control;
  std::string peer;  // numeric address of the server: every data connection goes there
  std::string inbuf;
  std::string last_response;
  bool broken = false;
  bool closed = false;
  bool aborted = false;
  bool epsv_refused = false;
  bool has_mlsd = false;

  const Options& opt() const { return root->options; }
  void Notify(uint32_t status, std::string text = {}, uint32_t count = 0) {
    root->Notify(status, std::move(text), count);
  }
  bool Usable() const { return !closed && !broken && !aborted && control.valid(); }

  // One line of a reply, which must be complete by `deadline`.
  bool ReadLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
      size_t nl = inbuf.find('\n');
      if (nl != std::string::npos) {
        if (nl > opt().max_reply_line) return false;
        line.assign(StripCr(std::string_view(inbuf).substr(0, nl)));
        inbuf.erase(0, nl + 1);
        return true;
      }
      if (inbuf.size() > opt().max_reply_line) return false;
      char buf[4096];
      ssize_t n = RecvSome(control.get(), buf, sizeof buf, milliseconds(RemainingMs(deadline)));
      if (n <= 0) return false;
      inbuf.append(buf, static_cast<size_t>(n));
    }
  }

  static int CodeOf(std::string_view line) {
    if (line.size() < 3) return -1;
    for (int i = 0; i < 3; ++i)
      if (line[i] < '0' || line[i] > '9') return -1;
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return code >= 100 && code < 600 ? code : -1;
  }

  // One whole reply, single- or multi-line; its code, or -1 (the connection is then broken).
  int ReadReply() {
    return ReadReplyCollect([](std::string_view) {});
  }
  static bool EndsReply(const std::string& line, const std::string& end) {
    return line.compare(0, 4, end) == 0 || line == std::string_view(end).substr(0, 3);
  }
  int Broken() {
    broken = true;
    return -1;
  }

  bool Send(std::string_view command) {
    std::string wire;
    wire.reserve(command.size() + 2);
    wire.append(command).append("\r\n");
    bool sent = SendAll(control.get(), wire.data(), wire.size(), opt().idle_timeout);
    // The command may be the password: leave no copy of it behind.
    ::explicit_bzero(wire.data(), wire.size());
    if (!sent) broken = true;
    return sent;
  }

  // Sends a command and returns the code of its final reply (preliminary 1xx replies skipped).
  int Exchange(std::string_view command) {
    if (!Usable() || !Send(command)) return -1;
    for (int guard = 0; guard < 16; ++guard) {
      int code = ReadReply();
      if (code < 0 || code >= 200) return code;
    }
    return Broken();
  }

  bool Simple(std::string_view verb, std::string_view arg) {
    if (!SafeName(arg)) return false;
    std::string cmd(verb);
    cmd.append(" ").append(arg);
    int code = Exchange(cmd);
    return code >= 200 && code < 300;
  }

  bool Login(std::string_view user, std::string_view password) {
    int code = ReadReply();
    if (code == 120) code = ReadReply();
    if (code != 220) return false;
    code = Exchange(std::string("USER ").append(user));
    if (code == 331) {
      std::string pass;
      pass.reserve(5 + password.size());  // one buffer, so that zeroing it catches every copy
      pass.append("PASS ").append(password);
      bool sent = Usable() && Send(pass);
      ::explicit_bzero(pass.data(), pass.size());
      code = sent ? ReadReply() : -1;
      while (code >= 100 && code < 200) code = ReadReply();
    }
    if (code != 230 && code != 202) return false;
    // RFC 3659: a server that lists MLST among its features also answers MLSD.
    if (!Send("FEAT")) return false;
    code = ReadReplyCollect([&](std::string_view line) {
      std::string up(line);
      std::transform(up.begin(), up.end(), up.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      size_t at = up.find_first_not_of(' ');
      if (at != std::string::npos && up.compare(at, 4, "MLST") == 0) has_mlsd = true;
    });
    if (code < 0) return false;
    code = Exchange("TYPE I");
    return code >= 200 && code < 300;
  }

  // As ReadReply, handing every line between the first and the last to `each`. The idle
  // time-out bounds the whole reply, not each receive: a server that drips a long reply a byte
  // at a time must not hold the caller for longer than that.
  template <typename Fn>
  int ReadReplyCollect(Fn each) {
    const Clock::time_point deadline = Clock::now() + opt().idle_timeout;
    std::string line;
    if (!ReadLine(line, deadline)) return Broken();
    int code = CodeOf(line);
    if (code < 0) return Broken();
    size_t total = line.size();
    if (line.size() > 3 && line[3] == '-') {
      const std::string end = line.substr(0, 3) + ' ';
      for (;;) {
        if (!ReadLine(line, deadline)) return Broken();
        total += line.size() + 2;
        if (total > opt().max_reply_bytes) return Broken();
        if (EndsReply(line, end)) break;
        each(line);
      }
    }
    last_response = line;
    return code;
  }

  // Opens a passive data connection. The address the server names in its reply is not used:
  // data goes to the server we are logged in to, never to a third host.
  Fd OpenData() {
    int port = -1;
    if (!epsv_refused) {
      int code = Exchange("EPSV");
      if (code == 229) port = ParseEpsvPort(last_response);
      if (code < 0) return Fd();
      // Refused, or an answer we cannot read: the older command may still serve.
      if (port < 0) epsv_refused = true;
    }
    if (port < 0) {
      if (Exchange("PASV") != 227) return Fd();
      port = ParsePasvPort(last_response);
    }
    if (port <= 0) return Fd();
    return ConnectNumeric(peer, static_cast<uint16_t>(port), Clock::now() + opt().connect_timeout);
  }

  // After a data phase went wrong on our side: the server still owes its final reply. Read it
  // to keep the control connection in step, or give the connection up.
  void SettleAfterDataFailure(bool server_alive) {
    if (!server_alive || aborted) {
      broken = true;
      return;
    }
    ReadReply();
  }

  // The server's word that the data will flow (1xx); anything else ends the transfer.
  bool Preliminary() {
    int code = ReadReply();
    return code >= 100 && code < 200;
  }

  bool Final() {
    int code = ReadReply();
    return code >= 200 && code < 300;
  }
};

// The transfer's own handle: created when its data connection opens, closed on every path after.
class TransferHandle {
 public:
  explicit TransferHandle(FtpConnection::Impl& c) : c_(c) { c_.Notify(kHandleCreated); }
  ~TransferHandle() { Close(); }
  void Close() {
    if (open_) {
      open_ = false;
      c_.Notify(kHandleClosing);
    }
  }

 private:
  FtpConnection::Impl& c_;
  bool open_ = true;
};

FtpConnection::FtpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FtpConnection::~FtpConnection() { Close(); }

std::unique_ptr<FtpConnection> Internet::ConnectFtp(std::string_view server, std::string_view user,
                                                    std::string_view password) {
  if (!shared_->open || server.empty() || !SafeForCommand(server) || !SafeForCommand(user) ||
      !SafeForCommand(password))
    return nullptr;
  // A callback may ask to stop at any notification (or close the root under us): each is
  // checked for before the next step.
  struct Connecting {
    Shared& s;
    explicit Connecting(Shared& shared) : s(shared) {
      s.connecting = true;
      s.connect_aborted = false;
    }
    ~Connecting() {
      s.connecting = false;
      s.connect_aborted = false;
    }
    bool Stopped() const { return s.connect_aborted || !s.open; }
  } connecting(*shared_);
  auto impl = std::make_unique<FtpConnection::Impl>();
  impl->root = shared_;
  std::string host(server);
  impl->Notify(kResolvingName, host);
  if (connecting.Stopped()) return nullptr;
  std::vector<std::string> addresses = shared_->options.resolver(host);
  if (addresses.empty()) return nullptr;
  impl->Notify(kNameResolved, addresses.front());
  if (connecting.Stopped()) return nullptr;
  auto deadline = Clock::now() + shared_->options.connect_timeout;
  for (const std::string& address : addresses) {
    if (Clock::now() >= deadline) break;
    impl->Notify(kConnectingToServer, address);
    if (connecting.Stopped()) return nullptr;
    Fd fd = ConnectNumeric(address, shared_->options.port, deadline);
    if (fd.valid()) {
      impl->control = std::move(fd);
      impl->peer = address;
      impl->Notify(kConnectedToServer, address);
      break;
    }
  }
  if (!impl->control.valid() || connecting.Stopped()) return nullptr;
  if (!impl->Login(user, password)) return nullptr;
  impl->Notify(kHandleCreated);
  auto connection = std::unique_ptr<FtpConnection>(new FtpConnection(std::move(impl)));
  if (connecting.Stopped()) return nullptr;  // closes it again: QUIT and its closing notice
  return connection;
}

void FtpConnection::Close() {
  if (!impl_ || impl_->closed) return;
  impl_->closed = true;
  if (impl_->control.valid() && !impl_->broken) {
    // Best effort and without waiting: a server that is gone must not hold the close up.
    static const char kQuit[] = "QUIT\r\n";
    ::send(impl_->control.get(), kQuit, sizeof kQuit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  impl_->control.Reset();
  impl_->Notify(kHandleClosing);
}

void FtpConnection::Abort() { impl_->aborted = true; }
bool FtpConnection::IsUsable() const { return impl_->Usable(); }
const std::string& FtpConnection::LastResponse() const { return impl_->last_response; }

bool FtpConnection::SetCurrentDirectory(std::string_view path) { return impl_->Simple("CWD", path); }
bool FtpConnection::CreateDirectory(std::string_view path) { return impl_->Simple("MKD", path); }
bool FtpConnection::RemoveDirectory(std::string_view path) { return impl_->Simple("RMD", path); }
bool FtpConnection::DeleteFile(std::string_view name) { return impl_->Simple("DELE", name); }

bool FtpConnection::RenameFile(std::string_view from, std::string_view to) {
  if (!SafeName(from) || !SafeName(to)) return false;
  if (impl_->Exchange(std::string("RNFR ").append(from)) != 350) return false;
  int code = impl_->Exchange(std::string("RNTO ").append(to));
  return code >= 200 && code < 300;
}

bool FtpConnection::GetCurrentDirectory(std::string& path) {
  if (impl_->Exchange("PWD") != 257) return false;
  // 257 "<dir>" with quotes inside the name doubled.
  const std::string& r = impl_->last_response;
  size_t q = r.find('"');
  if (q == std::string::npos) return false;
  std::string dir;
  for (size_t i = q + 1; i < r.size(); ++i) {
    if (r[i] == '"') {
      if (i + 1 < r.size() && r[i + 1] == '"') {
        dir += '"';
        ++i;
        continue;
      }
      if (dir.size() > kMaxNameBytes) return false;
      path = std::move(dir);
      return true;
    }
    dir += r[i];
  }
  return false;
}

bool FtpConnection::PutFile(const std::string& local, std::string_view remote) {
  Impl& c = *impl_;
  if (!SafeName(remote) || !c.Usable() || local.find('\0') != std::string::npos) return false;
  Fd file(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Fd data = c.OpenData();
  if (!data.valid()) return false;
  TransferHandle handle(c);
  if (!c.Send(std::string("STOR ").append(remote)) || !c.Preliminary()) return false;
  std::vector<char> buf(c.opt().chunk_size);
  for (;;) {
    ssize_t n = ::read(file.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ResetData(data);
      c.SettleAfterDataFailure(true);
      return false;
    }
    if (n == 0) break;
    if (!SendAll(data.get(), buf.data(), static_cast<size_t>(n), c.opt().idle_timeout)) {
      ResetData(data);
      c.SettleAfterDataFailure(false);
      return false;
    }
    c.Notify(kRequestSent, {}, static_cast<uint32_t>(n));
    if (c.aborted) {
      ResetData(data);
      return false;
    }
  }
  // The end of the file is the end of the data stream.
  if (!data.Reset()) return false;
  if (!c.Final()) return false;
  handle.Close();
  return true;
}

bool FtpConnection::GetFile(std::string_view remote, const std::string& local) {
  namespace fs = std::filesystem;
  Impl& c = *impl_;
  if (!SafeName(remote) || !c.Usable() || local.empty() || local.find('\0') != std::string::npos)
    return false;
  std::error_code ec;
  fs::path target(local);
  // A link is followed, so that the file it names is replaced and the link stays.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::weakly_canonical(target, ec);
    if (ec) return false;
  }
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".part-XXXXXX")).string();
  Fd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.valid()) return false;
  struct TempGuard {
    std::string path;
    bool keep = false;
    ~TempGuard() {
      if (!keep) ::unlink(path.c_str());
    }
  } guard{temp};
  if (::fchmod(file.get(), mode) != 0) return false;

  Fd data = c.OpenData();
  if (!data.valid()) return false;
  TransferHandle handle(c);
  if (!c.Send(std::string("RETR ").append(remote)) || !c.Preliminary()) return false;
  std::vector<char> buf(c.opt().chunk_size);
  for (;;) {
    ssize_t n = RecvSome(data.get(), buf.data(), buf.size(), c.opt().idle_timeout);
    if (n < 0) {
      data.Reset();
      c.SettleAfterDataFailure(false);
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(file.get(), buf.data(), static_cast<size_t>(n))) {
      data.Reset();
      c.SettleAfterDataFailure(true);
      return false;
    }
    c.Notify(kResponseReceived, {}, static_cast<uint32_t>(n));
    if (c.aborted) return false;
  }
  data.Reset();
  // Only a server that says the file went whole gets it put in place.
  if (!c.Final()) return false;
  if (!file.Reset()) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) return false;
  guard.keep = true;
  handle.Close();
  return true;
}

bool FtpConnection::FindFiles(std::string_view pattern, std::vector<std::string>& names) {
  Impl& c = *impl_;
  if (!SafeName(pattern) || !c.Usable()) return false;
  std::string folder, leaf;
  size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) {
    leaf = pattern;
  } else {
    folder = pattern.substr(0, slash == 0 ? 1 : slash);
    leaf = pattern.substr(slash + 1);
  }
  Fd data = c.OpenData();
  if (!data.valid()) return false;
  std::string cmd = c.has_mlsd ? "MLSD" : "NLST";
  // A folder that starts with "-" would read as an option to a server's ls.
  if (!c.has_mlsd && !folder.empty() && folder[0] == '-') folder.insert(0, "./");
  if (!folder.empty()) cmd.append(" ").append(folder);
  if (!c.Send(cmd) || !c.Preliminary()) return false;
  std::string listing;
  std::vector<char> buf(c.opt().chunk_size);
  for (;;) {
    ssize_t n = RecvSome(data.get(), buf.data(), buf.size(), c.opt().idle_timeout);
    if (n < 0) {
      data.Reset();
      c.SettleAfterDataFailure(false);
      return false;
    }
    if (n == 0) break;
    if (listing.size() + static_cast<size_t>(n) > c.opt().max_listing_bytes) {
      data.Reset();
      c.SettleAfterDataFailure(true);
      return false;
    }
    listing.append(buf.data(), static_cast<size_t>(n));
    c.Notify(kResponseReceived, {}, static_cast<uint32_t>(n));
    if (c.aborted) return false;
  }
  data.Reset();
  // Without the server's word that the listing is complete, a part of it is no answer.
  if (!c.Final()) return false;
  std::vector<std::string> all = c.has_mlsd ? ParseMlsd(listing) : ParseNlst(listing, folder);
  if (all.size() > c.opt().max_listing_names) return false;
  std::vector<std::string> matched;
  for (std::string& name : all)
    if (MatchName(leaf, name)) matched.push_back(std::move(name));
  if (matched.empty()) return false;
  c.Notify(kHandleCreated);
  names = std::move(matched);
  c.Notify(kHandleClosing);
  return true;
}

}  // namespace qv::inet
