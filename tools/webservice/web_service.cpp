/*
 * Answers a game's web requests over HTTP from a SQLite store of players and posted records. A
 * request passes the pre-routing check, then Handle, which logs it, copies the current mode, lets
 * Misbehave replace the reply and otherwise serves a login, the race server's address or a new
 * record. Server threads and public methods share one Impl, whose main mutex guards the database,
 * the changeable options and the log; it is not recursive, so helpers that lock it are called with
 * it free. The order of calls is constructor, Bind, Start or Run, then Stop.
 */
#include "tools/webservice/web_service.h"

#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

#include "game/online/query_encoding.h"
#include "platform/net/body_text.h"

namespace qv::websvc {

namespace {

// Handle cuts these nine characters off the path, and the route pattern in the constructor spells
// the same prefix, so the two must change together.
constexpr const char* kBase = "/quarvex/";

// One SQLite statement with bound values; every value of a request goes in as a parameter.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQL: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement& Bind(int i, const std::string& v) {
    // Parameters count from 1, columns in Text from 0. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, because the string may be a temporary that is gone before a later Step.
    sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("SQL: ") + sqlite3_errmsg(db_));
    return false;
  }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st_, col))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string e = err ? err : "error";
    sqlite3_free(err);
    throw std::runtime_error("SQL: " + e);
  }
}

sqlite3* OpenStore(const std::string& path) {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library does not start");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open can still hand back a handle, which holds the message and must be closed after
    // that has been read.
    std::string e = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw std::runtime_error("Cannot open the store " + path + ": " + e);
  }
  // Waits up to two seconds for a lock held by another connection, such as add-player writing to
  // the store of a running service.
  sqlite3_busy_timeout(db, 2000);
  Exec(db,
       "CREATE TABLE IF NOT EXISTS players (nick TEXT PRIMARY KEY, hash TEXT NOT NULL);"
       "CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY AUTOINCREMENT, record TEXT NOT NULL,"
       " posted TEXT NOT NULL DEFAULT (datetime('now')));");
  return db;
}

// The hash string carries its own salt and cost settings, so one column is enough to verify it
// later. An existing nick keeps its row and gets the new hash. Callers hold the mutex or own a
// connection that nobody else uses yet.
void StorePlayer(sqlite3* db, const std::string& nick, const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("Cannot hash the password (out of memory)");
  Statement(db, "INSERT INTO players (nick, hash) VALUES (?1, ?2) ON CONFLICT(nick) DO UPDATE SET hash = ?2")
      .Bind(1, nick)
      .Bind(2, hash)
      .Step();
}

// Splits at & and = before decoding, so an encoded separator stays part of its value:
// UID=a%26b&PSW=x gives UID a&b and PSW x. A key without = gets an empty value, and repeated keys
// are kept in order for Single to judge.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view query = target.substr(q + 1);
  size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string key = qv::online::PercentDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : qv::online::PercentDecode(pair.substr(eq + 1));
    // The game sends Windows-1252 bytes; the store keeps UTF-8.
    out.emplace_back(qv::net::Cp1252ToUtf8(key), qv::net::Cp1252ToUtf8(value));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return out;
}

// The value of a key that appears exactly once.
std::optional<std::string> Single(const std::vector<std::pair<std::string, std::string>>& params, const char* key) {
  std::optional<std::string> v;
  int n = 0;
  for (const auto& [k, val] : params)
    if (k == key) {
      v = val;
      ++n;
    }
  // A repeated key counts as missing, so Type=get&Type=get is refused like no Type at all.
  if (n != 1) return std::nullopt;
  return v;
}

// Empty fields in the middle are kept, but a closing semicolon adds none: a;;b; gives a, an empty
// field and b.
std::vector<std::string> SplitFields(const std::string& record) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t semi = record.find(';', start);
    if (semi == std::string::npos) {
      if (start < record.size()) f.push_back(record.substr(start));
      break;
    }
    f.push_back(record.substr(start, semi - start));
    start = semi + 1;
  }
  return f;
}

}  // namespace

std::optional<Mode> ParseMode(std::string_view name) {
  static const std::pair<const char*, Mode> kModes[] = {
      {"normal", Mode::kNormal},           {"stall", Mode::kStall},
      {"huge", Mode::kHuge},               {"server-error", Mode::kServerError},
      {"redirect-same", Mode::kRedirectSame}, {"redirect-other", Mode::kRedirectOther},
      {"redirect-file", Mode::kRedirectFile}, {"upper-ok", Mode::kUpperOk},
      {"mixed-ok", Mode::kMixedOk},        {"ok-newline", Mode::kOkNewline},
      {"html-ok", Mode::kHtmlOk}};
  for (const auto& [n, m] : kModes)
    if (name == n) return m;
  return std::nullopt;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

struct WebService::Impl {
  ServiceOptions options;
  sqlite3* db = nullptr;
  mutable std::mutex mutex;  // the store, the options and the log
  httplib::Server server;
  std::string host = "127.0.0.1";
  int port = 0;
  std::atomic<bool> stopping{false};
  // Kept apart from the main mutex so that stalled requests do not block SetMode, Requests or
  // other handlers.
  std::mutex stall_mutex;
  std::condition_variable stall_cv;
  std::vector<Seen> seen;

  bool CheckPlayer(const std::string& nick, const std::string& password) {
    std::string hash;
    {
      std::lock_guard lock(mutex);
      Statement st(db, "SELECT hash FROM players WHERE nick = ?1");
      st.Bind(1, nick);
      if (!st.Step()) return false;
      hash = st.Text(0);
    }
    // Verification is slow by design and so runs after the lock is released; zero means a match.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  }

  std::string RecordsPage() {
    std::vector<std::string> records;
    {
      std::lock_guard lock(mutex);
      // The inner query takes the newest 1000 records, the outer one puts them back in order of
      // arrival.
      Statement st(db, "SELECT record FROM (SELECT id, record FROM records ORDER BY id DESC LIMIT 1000) ORDER BY id");
      while (st.Step()) records.push_back(st.Text(0));
    }
    static const char* kHeads[] = {"Nick",      "Vehicle", "Date",  "Max Speed", "Position", "Total Time",
                                   "Laps",      "Best Lap", "Pilot", "Vehicle n.", "Distance", "Race n."};
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>All Records of the Race</title></head>\n"
        "<body>\n<h1>All Records of the Race</h1>\n<table border=\"1\">\n<tr>";
    for (const char* h : kHeads) html += std::string("<th>") + h + "</th>";
    html += "</tr>\n";
    for (const std::string& r : records) {
      html += "<tr>";
      std::vector<std::string> fields = SplitFields(r);
      // A record with fewer than 12 fields is filled up with empty cells to match the headings;
      // one with more keeps its extra cells.
      for (size_t i = 0; i < std::max<size_t>(fields.size(), 12); ++i)
        html += "<td>" + (i < fields.size() ? HtmlEscape(fields[i]) : std::string()) + "</td>";
      html += "</tr>\n";
    }
    html += "</table>\n<p>" + std::to_string(records.size()) + " records.</p>\n</body></html>\n";
    return qv::net::Utf8ToCp1252(html);
  }

  // The test modes that replace a page's reply; true when the reply is made.
  bool Misbehave(const httplib::Request& req, httplib::Response& res, Mode mode, const std::string& page) {
    switch (mode) {
      case Mode::kStall: {
        std::unique_lock lock(stall_mutex);
        // Holds this server thread until Stop sets the flag; with the predicate, a request that
        // gets here after that does not wait at all.
        stall_cv.wait(lock, [&] { return stopping.load(); });
        res.status = 503;
        return true;
      }
      case Mode::kHuge: {
        // The provider runs after this function has returned, so the remaining count lives in a
        // shared pointer. 9 MiB is 9437184 bytes, sent as 144 chunks of 65536; the last two bytes
        // are "ok", and the call after that ends the body.
        auto left = std::make_shared<size_t>(9u << 20);
        res.set_chunked_content_provider("text/html", [left](size_t, httplib::DataSink& sink) {
          if (*left == 0) {
            sink.done();
            return true;
          }
          std::string chunk(std::min<size_t>(*left, 64 * 1024), 'x');
          *left -= chunk.size();
          if (*left == 0) chunk.replace(chunk.size() - 2, 2, "ok");
          return sink.write(chunk.data(), chunk.size());
        });
        return true;
      }
      case Mode::kServerError:
        res.status = 500;
        res.set_content("Internal error: the service is not ok", "text/plain");
        return true;
      case Mode::kRedirectSame:
        res.set_redirect(req.target, 302);
        return true;
      case Mode::kRedirectOther: {
        std::string_view target = req.target;
        size_t q = target.find('?');
        // The page name has no leading slash, so redirect_base must end with one, as Base() does;
        // the query goes along undecoded.
        res.set_redirect(options.redirect_base + page + (q == std::string_view::npos ? "" : std::string(target.substr(q))),
                         302);
        return true;
      }
      case Mode::kRedirectFile:
        res.set_redirect("file:///etc/passwd", 302);
        return true;
      default:
        return false;
    }
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    std::string page = path.substr(std::string_view(kBase).size());
    auto params = ParseQuery(req.target);
    Mode mode;
    {
      std::lock_guard lock(mutex);
      seen.push_back({page, params});
      // Copied under the lock so that one mode holds for the whole request. The lock must end
      // here, because a stall would keep it, and CheckPlayer and RecordsPage take it again.
      mode = options.mode;
    }
    // Comes before Misbehave, so a list request without exactly one Type=get is a 404 in every
    // mode.
    if (page == "list.asp" && Single(params, "Type") != std::optional<std::string>("get")) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    if (Misbehave(req, res, mode, page)) return;
    if (page == "enter-psw.asp") {
      std::optional<std::string> uid = Single(params, "UID"), psw = Single(params, "PSW");
      if (!uid || !psw || !CheckPlayer(*uid, *psw)) {
        res.set_content("error", "text/plain");
        return;
      }
      switch (mode) {
        case Mode::kUpperOk: res.set_content("OK", "text/plain"); break;
        case Mode::kMixedOk: res.set_content("Ok", "text/plain"); break;
        case Mode::kOkNewline: res.set_content("ok\n", "text/plain"); break;
        case Mode::kHtmlOk: res.set_content("<html><body>\nok\n</body></html>", "text/html"); break;
        default: res.set_content("ok", "text/plain");
      }
    } else if (page == "list.asp") {
      std::string reply;
      {
        std::lock_guard lock(mutex);
        reply = options.race_server.empty() ? "-1:" : options.race_server;
      }
      res.set_content(reply, "text/plain");
    } else if (page == "new-record.asp") {
      std::optional<std::string> record = Single(params, "aStr");
      if (!record) {
        res.status = 404;
        res.set_content("Not found", "text/plain");
        return;
      }
      {
        std::lock_guard lock(mutex);
        Statement(db, "INSERT INTO records (record) VALUES (?1)").Bind(1, *record).Step();
      }
      res.set_content(RecordsPage(), "text/html; charset=windows-1252");
    } else {
      res.status = 404;
      res.set_content("Not found", "text/plain");
    }
  }
};

WebService::WebService(ServiceOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->db = OpenStore(impl_->options.db_path);
  // Runs at each construction, so a given password replaces the one stored in an existing file; an
  // empty one still counts as given.
  if (impl_->options.default_password) StorePlayer(impl_->db, "Anonimo", *impl_->options.default_password);
  Impl* im = impl_.get();
  im->server.set_keep_alive_timeout(1);
  // Turns away other methods and paths before routing, which guarantees Handle a path that starts
  // with the prefix it cuts. HEAD is refused too, which httplib would send to the GET handler.
  im->server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.path.rfind(kBase, 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 404;
    res.set_content("Not found", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  im->server.Get(R"(/quarvex/.*)", [im](const httplib::Request& req, httplib::Response& res) {
    try {
      im->Handle(req, res);
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(std::string("Service error: ") + e.what(), "text/plain");
    }
  });
}

WebService::~WebService() {
  // Joins the thread from Start before the store is closed, so its handlers have finished with the
  // database.
  Stop();
  sqlite3_close(impl_->db);
}

int WebService::Bind(const std::string& host, int port) {
  impl_->host = host;
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(host);
  } else {
    // bind_to_port reports only success, so failure is mapped to -1, the value bind_to_any_port
    // gives, and one test covers both.
    impl_->port = impl_->server.bind_to_port(host, port) ? port : -1;
  }
  if (impl_->port <= 0) throw std::runtime_error("Cannot listen on " + host + ":" + std::to_string(port));
  return impl_->port;
}

void WebService::Run() { impl_->server.listen_after_bind(); }

void WebService::Start() {
  thread_ = std::thread([this] { Run(); });
  // A stop before the server runs would be lost.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebService::Stop() {
  {
    // Setting the flag under the mutex closes the gap between a waiter's test and its sleep, where
    // the notification would be lost. Stalled handlers must be woken before the join, which waits
    // for them to finish.
    std::lock_guard lock(impl_->stall_mutex);
    impl_->stopping = true;
  }
  impl_->stall_cv.notify_all();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string WebService::Base() const {
  // A colon marks an IPv6 host, which needs brackets to set it off from the port.
  std::string host = impl_->host.find(':') != std::string::npos ? "[" + impl_->host + "]" : impl_->host;
  return "http://" + host + ":" + std::to_string(impl_->port) + kBase;
}

void WebService::AddPlayer(const std::string& nick, const std::string& password) {
  std::lock_guard lock(impl_->mutex);
  StorePlayer(impl_->db, nick, password);
}

// Applies to requests logged afterwards; one already in progress keeps its copy, so leaving the
// stall mode does not wake a stalled request.
void WebService::SetMode(Mode mode) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.mode = mode;
}

void WebService::SetRaceServer(const std::string& port_and_address) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.race_server = port_and_address;
}

std::vector<WebService::Seen> WebService::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// Returns all records, without the limit of 1000 on the page.
std::vector<std::string> WebService::Records() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  Statement st(impl_->db, "SELECT record FROM records ORDER BY id");
  while (st.Step()) out.push_back(st.Text(0));
  return out;
}

void AddPlayerToStore(const std::string& db_path, const std::string& nick, const std::string& password) {
  sqlite3* db = OpenStore(db_path);
  try {
    StorePlayer(db, nick, password);
  } catch (...) {
    // Closed before the rethrow, so a failed hash or insert does not leak the connection.
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

}  // namespace qv::websvc
