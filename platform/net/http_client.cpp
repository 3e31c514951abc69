/*
 * Runs one HTTP GET at a time on libcurl's multi interface, moved on by the caller's own Poll
 * calls. Navigate clears the last result, checks the address, sets up an easy handle and gives it
 * a first push through Poll; later calls carry it on until curl reports it done. Meanwhile Write
 * gathers the body bytes in the Impl, and Poll turns them into the reply that callers read. A
 * request ends through Drop, which leaves the client idle for the next Navigate. The cookie share
 * is the state that clients have in common.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/net/body_text.h"

namespace qv::net {

namespace {

// The run's cookies, shared by every request and kept in memory only.
CURLSH* CookieShare() {
  // The initialiser runs once, at the first call, and does curl's global set-up on the way; the
  // constructor calls this ahead of curl_multi_init for that reason. If the share cannot be made
  // the result is null, and Navigate then leaves the option out.
  static CURLSH* share = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* s = curl_share_init();
    if (s) curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    return s;
  }();
  return share;
}

std::string Scheme(CURLU* u) {
  char* part = nullptr;
  std::string s;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) s = part;
  curl_free(part);
  return s;
}

std::string ReasonText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return "cannot connect";
    case CURLE_COULDNT_RESOLVE_HOST: return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found";
    case CURLE_OPERATION_TIMEDOUT: return "no reply in time";
    // Write refuses bytes past the cap by returning 0, which curl reports as a write error, so
    // both codes mean the same here.
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR: return "the reply is too large";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL: return "an address that is not http or https";
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate is not trusted";
    case CURLE_SSL_CONNECT_ERROR: return "the secure connection failed";
    case CURLE_GOT_NOTHING: return "the server closed the connection without a reply";
    case CURLE_RECV_ERROR: return "the connection was lost";
    case CURLE_SEND_ERROR: return "the request could not be sent";
    case CURLE_PARTIAL_FILE: return "the reply was cut short";
    default: return curl_easy_strerror(code);
  }
}

}  // namespace

// Host h with an explicit port 8080 gives "h:8080". The port is added only when the address spells
// it out, and the user name, path and query are left out. An address that curl cannot parse gives
// an empty string.
std::string HostOf(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) out = host;
    if (!out.empty() && curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) out += std::string(":") + port;
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool running = false;
  bool receiving = false;
  bool over_cap = false;
  size_t cap = kSmallReplyCap;
  long connect_ms = 10000;
  long total_ms = 30000;
  std::string host;
  std::vector<uint8_t> body;

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    Impl* self = static_cast<Impl*>(user);
    size_t n = size * count;
    self->receiving = true;
    // Taking the stored size from the cap, rather than adding n to it, cannot wrap around. With a
    // cap of 65536 and 65000 bytes stored there is room for 536: a block of 537 sets over_cap, and
    // returning 0 makes curl end the transfer.
    if (n > self->cap - std::min(self->cap, self->body.size())) {
      self->over_cap = true;
      return 0;
    }
    self->body.insert(self->body.end(), data, data + n);
    return n;
  }

  // The easy handle must leave the multi handle before it is cleaned up. The gathered body and
  // over_cap stay as they are, so callers that start afresh reset them.
  void Drop() {
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    running = receiving = false;
  }
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  CookieShare();
  impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
  impl_->Drop();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

// Navigate copies these values into the curl handle, so a change applies from the next request on,
// not to the one under way.
void HttpClient::SetTimeouts(long connect_ms, long total_ms) {
  impl_->connect_ms = connect_ms;
  impl_->total_ms = total_ms;
}

void HttpClient::Navigate(std::string_view url, size_t max_body) {
  impl_->Drop();
  reply_ = HttpReply{};
  impl_->body.clear();
  impl_->over_cap = false;
  impl_->cap = max_body;
  impl_->host = HostOf(url);
  const std::string host = impl_->host.empty() ? std::string("the web service") : impl_->host;

  CURLU* u = curl_url();
  bool valid = u && curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  std::string scheme = valid ? Scheme(u) : std::string();
  if (u) curl_url_cleanup(u);
  if (!valid) {
    reply_.reason = host + ": the address is not valid";
    return;
  }
  // Checked before a handle exists, so the failure gets a plain reason without touching the
  // network. The protocol options below hold curl to the same rule, for redirects too.
  if (scheme != "http" && scheme != "https") {
    reply_.reason = host + ": only http and https addresses are used";
    return;
  }
  CURL* e = curl_easy_init();
  if (!e || !impl_->multi) {
    if (e) curl_easy_cleanup(e);
    reply_.reason = host + ": the network library does not start";
    return;
  }
  impl_->easy = e;
  // Curl keeps its own copy of string options, so the temporary may die with the statement.
  curl_easy_setopt(e, CURLOPT_URL, std::string(url).c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, impl_->connect_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, impl_->total_ms);
  // Ends a reply early when the server announces a size over the cap; Write counts the bytes that
  // really arrive, for replies that announce none.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(max_body));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Quarvex");
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  if (CURLSH* share = CookieShare()) curl_easy_setopt(e, CURLOPT_SHARE, share);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, impl_.get());
  if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) {
    impl_->Drop();
    reply_.reason = host + ": the request could not start";
    return;
  }
  impl_->running = true;
  Poll(0);
}

void HttpClient::Stop() {
  // With nothing under way, the last reply is kept as it is.
  if (!impl_->running) return;
  impl_->Drop();
  reply_ = HttpReply{};
  impl_->body.clear();
  reply_.reason = (impl_->host.empty() ? std::string("the web service") : impl_->host) + ": stopped";
}

void HttpClient::Poll(int wait_ms) {
  if (!impl_->running) return;
  if (wait_ms > 0) curl_multi_poll(impl_->multi, nullptr, 0, wait_ms, nullptr);
  int still = 0;
  curl_multi_perform(impl_->multi, &still);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != impl_->easy) continue;
    // The message, and the strings curl hands out below, belong to the handle. All of it is copied
    // before Drop frees the handle, and the loop breaks after that because msg is no longer valid.
    CURLcode code = msg->data.result;
    CURL* e = impl_->easy;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* ct = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &ct);
    char* eff = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &eff);
    reply_.status = status;
    reply_.content_type = ct ? ct : "";
    reply_.url = eff ? eff : "";
    std::string host = HostOf(reply_.url);
    // After a redirect the reason names the host reached last; the host first asked for is the
    // fallback.
    if (host.empty()) host = impl_->host.empty() ? std::string("the web service") : impl_->host;
    // A transfer that curl completes can still fail: a 404 gives the reason "HTTP 404". The status
    // is kept on failure too, so a 200 reply cut off by the cap reads as status 200 with ok false.
    if (code == CURLE_OK && status >= 200 && status < 300) {
      reply_.ok = true;
      reply_.body = std::move(impl_->body);
      reply_.text = BodyText(reply_.content_type, reply_.body);
    } else {
      reply_.ok = false;
      if (code == CURLE_OK) reply_.reason = host + ": HTTP " + std::to_string(status);
      else if (impl_->over_cap) reply_.reason = host + ": the reply is too large";
      else reply_.reason = host + ": " + ReasonText(code);
    }
    impl_->body.clear();
    impl_->Drop();
    break;
  }
}

int HttpClient::ReadyState() const {
  // Write sets receiving, so state 3 means that body data has begun to arrive.
  if (!impl_->running) return kReadyComplete;
  return impl_->receiving ? kReadyInteractive : kReadyLoading;
}

}  // namespace qv::net
