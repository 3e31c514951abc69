#pragma once
// HTTP GET as the game's browser control makes it: navigate, then poll on the window thread
// until the ready state is complete (4). One request at a time per client; a new navigation
// cancels the one before. Redirects (at most 5, http and https only) are followed and the final
// response is judged. TLS certificates are always verified. Cookies live in memory for the run,
// shared by every client, and are never written to disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// The browser control's ready states.
enum ReadyState : int {
  kReadyUninitialized = 0,
  kReadyLoading = 1,
  kReadyLoaded = 2,
  kReadyInteractive = 3,
  kReadyComplete = 4,
};

constexpr size_t kSmallReplyCap = 64 * 1024;     // the login and the race-server address
constexpr size_t kPageReplyCap = 8 * 1024 * 1024;  // the records page

struct HttpReply {
  bool ok = false;        // a 2xx final response, read whole within its cap
  long status = 0;        // the final response's status; 0 when there was none
  std::string content_type;
  std::vector<uint8_t> body;  // empty on failure
  std::string text;           // the body text (UTF-8, see body_text.h); empty on failure
  std::string reason;         // on failure: short, names the host, never the query
  std::string url;            // the address the body came from, after redirects (it holds the
                              // query, a password among them: never logged)
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a GET; a reply over `max_body` bytes is a failure. An address that is not http or
  // https fails at once (ready state 4).
  void Navigate(std::string_view url, size_t max_body = kSmallReplyCap);
  // Drops the request under way; the reply reads as failed.
  void Stop();
  // Moves the request on without blocking, or waits up to `wait_ms` for the network first.
  void Poll(int wait_ms = 0);
  // 4 when idle: never navigated, or the last request done, failed or timed out.
  int ReadyState() const;
  bool Busy() const { return ReadyState() != kReadyComplete; }
  // The last request's outcome (meaningful once the ready state is 4).
  const HttpReply& Reply() const { return reply_; }

  // Time-outs, 10 s to connect and 30 s for the whole request unless set (tests shorten them).
  void SetTimeouts(long connect_ms, long total_ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HttpReply reply_;
};

// The host (and port, when given) of an address, for messages; empty when it has none.
std::string HostOf(std::string_view url);

}  // namespace qv::net
