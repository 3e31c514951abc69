#pragma once
// The substitute web service: the three pages the game uses, under "/quarvex/", answered from a
// SQLite store. Nicks are kept with password hashes; records are kept as they arrive and shown
// on an HTML records page. Test modes make it misbehave in the ways a real service can.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qv::websvc {

enum class Mode {
  kNormal,
  kStall,          // never answers (until the service stops)
  kHuge,           // a reply of 9 MiB
  kServerError,    // status 500 with a text ending in "ok"
  kRedirectSame,   // 302 to the same address, for ever
  kRedirectOther,  // 302 to the same page of another service (redirect_base)
  kRedirectFile,   // 302 to a file: address
  kUpperOk,        // an accepted login answers "OK"
  kMixedOk,        // ... "Ok"
  kOkNewline,      // ... "ok" and a line break, as plain text
  kHtmlOk,         // ... an HTML page whose body is "ok" between line breaks
};
std::optional<Mode> ParseMode(std::string_view name);

struct ServiceOptions {
  std::string db_path = ":memory:";
  std::optional<std::string> default_password;  // the anonymous player's; not seeded when missing
  std::string race_server;                      // "port:address"; empty: no race server ("-1:")
  Mode mode = Mode::kNormal;
  std::string redirect_base;  // for kRedirectOther
};

class WebService {
 public:
  // Opens the store and seeds the anonymous player. Throws std::runtime_error.
  explicit WebService(ServiceOptions options);
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // Binds (127.0.0.1 and a free port by default); returns the port. Throws std::runtime_error.
  int Bind(const std::string& host = "127.0.0.1", int port = 0);
  // Serves until Stop (Run blocks; Start runs it on a thread of its own).
  void Run();
  void Start();
  void Stop();

  // The base address the game puts in WebBase: "http://host:port/quarvex/".
  std::string Base() const;

  // Texts are UTF-8. Replaces the player's password when the nick exists.
  void AddPlayer(const std::string& nick, const std::string& password);
  void SetMode(Mode mode);
  void SetRaceServer(const std::string& port_and_address);

  // What arrived, decoded, for tests: page name and query values in order.
  struct Seen {
    std::string page;
    std::vector<std::pair<std::string, std::string>> params;
  };
  std::vector<Seen> Requests() const;
  // The stored record strings, oldest first.
  std::vector<std::string> Records() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

// Escapes a text for HTML (& < > " ').
std::string HtmlEscape(std::string_view text);

// The add-player command: adds or updates one player in a store file.
void AddPlayerToStore(const std::string& db_path, const std::string& nick, const std::string& password);

}  // namespace qv::websvc
