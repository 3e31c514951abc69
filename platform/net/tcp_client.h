#pragma once
// A TCP client as the game's socket control offers it, without blocking the window thread: the
// host's name is looked up on a thread of its own, the connect and every read and write are
// non-blocking, and Poll (called on the window thread) moves it all on and raises the events.
// Each message is queued whole and leaves as its own segment as far as TCP allows (no Nagle
// delay); the queue is capped, and messages marked as droppable go first when it is full.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qv::net {

// The socket control's states.
enum SocketState : int {
  kSockClosed = 0,
  kSockResolving = 4,
  kSockConnecting = 6,
  kSockConnected = 7,
  kSockClosing = 8,  // the peer closed its side
  kSockError = 9,
};

inline constexpr size_t kSendQueueCap = 64 * 1024;
inline constexpr size_t kReadBudget = 64 * 1024;  // bytes read by one Poll at most

class TcpClient {
 public:
  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Starts connecting to `host` and `port` as given. A port that is not a number of 0 to 65535,
  // a host that cannot be found, a refused or timed-out connect all end in OnError. Calling it
  // while not closed closes first.
  void Connect(std::string_view host, std::string_view port);
  // Closes at once; nothing queued is sent and no event follows. Safe in any state.
  void Close();
  int State() const;

  // Queues one message; false (nothing queued) when not connected or when the queue cannot take
  // it even after dropping the droppable messages that have not begun to leave.
  bool Send(std::string_view bytes, bool droppable = false);
  size_t QueuedBytes() const;

  // Moves the client on without blocking; events run from here. A handler may close the client
  // or connect it again: nothing more of that Poll is done then.
  void Poll();

  // A connect that has not completed in this many seconds (of the clock in force) fails.
  void SetConnectTimeout(double seconds);

  std::function<void()> OnConnect;
  std::function<void()> OnClose;  // the peer closed the connection
  // The system's error number and text (a name lookup's failure gives its own code and text).
  std::function<void(int number, const std::string& description)> OnError;
  // Bytes as they came in one read.
  std::function<void(std::span<const uint8_t> bytes)> OnData;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::net
