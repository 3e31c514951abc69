#pragma once
// Our FTP client: one control connection per session, passive data connections, and a status
// callback that reports each stage at the moment it happens, in the shape of the Windows
// internet library's notifications (a status number, a text or a byte count).
//
// Every call blocks the calling thread and runs the callback on it. A dead or hostile server
// costs at most the time-outs below; every failure comes back as false, with the server's last
// reply kept for whoever wants to read it. Plain FTP only: the password crosses the wire in the
// clear, as the protocol sends it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inet {

// Status numbers of the notifications.
enum Status : uint32_t {
  kResolvingName = 10,
  kNameResolved = 11,
  kConnectingToServer = 20,
  kConnectedToServer = 21,
  kSendingRequest = 30,
  kRequestSent = 31,
  kReceivingResponse = 40,
  kResponseReceived = 41,
  kHandleCreated = 60,
  kHandleClosing = 70,
};

// When each fires:
//   10 the server name as given, before resolving; 11 the first address it resolved to;
//   20 and 21 each address tried, before and once connected (20 only, when it fails);
//   31 each chunk of an upload's data sent; 41 each chunk of data received (downloads and
//   listings); control-connection traffic reports nothing, so a transfer's counts add up to
//   its file;
//   60 and 70 a connection (made after its login, closed by Close), a transfer (made when its
//   data connection opens, closed when the call ends: after a download is in place, and on
//   every failure after that point), a find that matched (made and closed as the call ends),
//   and the root (70 alone, the last notification).
// One notification: a text for the name and connection stages, a byte count for 31 and 41.
struct Notification {
  uint32_t status = 0;
  std::string text;
  uint32_t count = 0;
};

using StatusCallback = std::function<void(const Notification&)>;

// Turns a host name into numeric address texts ("127.0.0.2", "::1"), first choice first. An
// empty result means the name does not resolve.
using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

// The system's resolver (getaddrinfo).
std::vector<std::string> SystemResolve(const std::string& host);

struct Options {
  uint16_t port = 21;
  std::chrono::milliseconds connect_timeout{30000};
  // Once connected: the longest wait for any progress of a transfer (room to send, data), and
  // the longest a whole reply of the server may take, multi-line included, counted from when
  // the client begins to wait for it. A reply not complete by then breaks the connection.
  std::chrono::milliseconds idle_timeout{60000};
  size_t max_reply_line = 8 * 1024;
  size_t max_reply_bytes = 64 * 1024;
  size_t max_listing_bytes = 64u * 1024 * 1024;
  size_t max_listing_names = 1u << 20;
  size_t chunk_size = 64 * 1024;
  Resolver resolver;  // empty: SystemResolve
};

// True when a name can go into a command as it is: no CR, LF or NUL, which would end the command
// and start another.
bool SafeForCommand(std::string_view text);

// Name patterns as listings are matched here: "*" any run of characters, "?" one character
// (a whole UTF-8 sequence), anything else itself, case as the server spells it. An empty pattern
// matches every name.
bool MatchName(std::string_view pattern, std::string_view name);

// The port of a passive-mode reply (229 or 227), or -1 when the reply does not give one. Only
// the port is taken: data connections go to the server we are logged in to.
int ParseEpsvPort(std::string_view reply);
int ParsePasvPort(std::string_view reply);

// Names out of listing data. MLSD lines give their name after the facts; the current and parent
// entries are skipped. NLST lines are names, perhaps prefixed with the listed folder. Names that
// could address something else ("." "..", with a "/" or NUL) are dropped.
std::vector<std::string> ParseMlsd(std::string_view data);
std::vector<std::string> ParseNlst(std::string_view data, std::string_view folder);

// The root handle: holds the status callback. Connections made on it report through it until it
// is closed; closing it sends its own handle-closing notification, the last one.
class Internet {
 public:
  Internet(std::string agent, Options options = {});
  ~Internet();
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;

  void SetStatusCallback(StatusCallback callback);
  void Close();
  bool IsOpen() const;
  const Options& options() const;

  // Resolves, connects and logs in. Null on failure (everything it opened is closed again).
  // The password is used for the login and not kept.
  std::unique_ptr<class FtpConnection> ConnectFtp(std::string_view server, std::string_view user,
                                                  std::string_view password);
  // Asks the running ConnectFtp to stop at its next notification: it then closes what it opened
  // and returns null. Outside a ConnectFtp it does nothing.
  void AbortConnect();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class FtpConnection {
 public:
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  bool SetCurrentDirectory(std::string_view path);
  bool GetCurrentDirectory(std::string& path);
  bool CreateDirectory(std::string_view path);
  bool RemoveDirectory(std::string_view path);
  bool DeleteFile(std::string_view name);
  bool RenameFile(std::string_view from, std::string_view to);
  bool PutFile(const std::string& local, std::string_view remote);
  // Replaces the local file whole or not at all; a failed download leaves it as it was.
  bool GetFile(std::string_view remote, const std::string& local);
  // The names that match the pattern's last component, in the server's order, from the folder
  // its earlier components name. The whole listing is fetched (MLSD where the server offers it,
  // else NLST) and matched here; the pattern never reaches the server. A listing cut short
  // fails. Reports a find handle being created and closed.
  bool FindFiles(std::string_view pattern, std::vector<std::string>& names);

  // Asks the running call to stop at its next notification; it then fails, and the connection
  // is of no further use.
  void Abort();
  // Sends QUIT and closes; the handle-closing notification follows. Idempotent.
  void Close();
  bool IsUsable() const;
  // The last reply line the server sent (never a command of ours).
  const std::string& LastResponse() const;

  struct Impl;
  explicit FtpConnection(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::inet
