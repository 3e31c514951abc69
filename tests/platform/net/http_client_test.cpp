/*
 * Drives HttpClient against test web services on this machine and checks both ends: the reply's
 * status, text, reason and address, and the requests the service saw. Most tests start a service
 * in one Mode, build the address with the game's own URL functions and let Fetch carry the request
 * through to its reply. Replies are held by reference, and each is checked before the same client
 * fetches again. The last two tests turn to the service itself, so that the others can rely on how
 * it answers.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "game/online/web_requests.h"
#include "platform/net/body_text.h"
#include "platform/net/http_client.h"
#include "tests/platform/net/web_test_support.h"

namespace {

using qv::net::HttpClient;
using qv::net::HttpReply;
using qv::online::EnterPswUrl;
using qv::online::LoginAccepted;
using qv::test::Fetch;
using qv::websvc::Mode;

// A port on which nothing listens: bound once to learn it, then closed.
int UnusedPort() {
  // The port in the zeroed address stays 0, so bind picks a free one and getsockname tells which.
  // The number is not reserved after the close, so it should be used soon.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(HttpClient, AnIdleClientIsCompleteAndANonWebAddressFailsAtOnce) {
  HttpClient client;
  EXPECT_EQ(client.ReadyState(), qv::net::kReadyComplete);
  // There is no Poll between Navigate and the checks, so the refusal has to happen inside Navigate
  // itself, with a reason already set.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not an address"}) {
    client.Navigate(url);
    EXPECT_EQ(client.ReadyState(), qv::net::kReadyComplete) << url;
    EXPECT_FALSE(client.Reply().ok) << url;
    EXPECT_FALSE(client.Reply().reason.empty()) << url;
  }
}

TEST(HttpClient, LoginRepliesAreAcceptedOnlyWhenTheTextEndsInOk) {
  auto svc = qv::test::StartWebService();
  // The text is compared exactly, and acceptance looks at its very end in any letter case. A plain
  // "ok\n" therefore fails because the line break comes last, while the HTML page passes because
  // rendering trims the blanks around its "ok".
  struct Case {
    Mode mode;
    const char* password;
    const char* text;
    bool accepted;
  } cases[] = {
      {Mode::kNormal, "907153", "ok", true},        {Mode::kUpperOk, "907153", "OK", true},
      {Mode::kMixedOk, "907153", "Ok", true},       {Mode::kOkNewline, "907153", "ok\n", false},
      {Mode::kHtmlOk, "907153", "ok", true},        {Mode::kNormal, "wrong", "error", false},
      {Mode::kNormal, "", "error", false},
  };
  // One client serves all the cases, so state left over from one reply would show up in the next.
  HttpClient client;
  for (const Case& c : cases) {
    svc->SetMode(c.mode);
    const HttpReply& r = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", c.password));
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(LoginAccepted(r), c.accepted) << c.text;
  }
}

TEST(HttpClient, AServerErrorIsAFailureEvenWhenItsPageEndsInOk) {
  auto svc = qv::test::StartWebService(qv::test::InMode(Mode::kServerError));
  HttpClient client;
  const HttpReply& r = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 500);
  // The text of a failed reply is left empty, so the "ok" at the end of the error page never
  // reaches the login check.
  EXPECT_TRUE(r.text.empty());
  EXPECT_NE(r.reason.find("HTTP 500"), std::string::npos) << r.reason;
  EXPECT_FALSE(LoginAccepted(r));
}

TEST(HttpClient, RedirectsAreFollowedOnlyToWebAddressesAndOnlyFiveTimes) {
  // The target must be up first, since its base address is what the redirecting service is given.
  auto target = qv::test::StartWebService();
  auto svc = qv::test::StartWebService(qv::test::InMode(Mode::kRedirectOther, target->Base()));
  HttpClient client;
  const HttpReply& other = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_TRUE(LoginAccepted(other)) << other.reason;
  // The reply carries the address it finally came from, not the one asked for; rfind with position
  // 0 makes this a prefix test.
  EXPECT_EQ(other.url.rfind(target->Base(), 0), 0u);
  ASSERT_EQ(target->Requests().size(), 1u);

  svc->SetMode(Mode::kRedirectSame);
  const HttpReply& loop = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_FALSE(loop.ok);
  EXPECT_NE(loop.reason.find("redirects"), std::string::npos) << loop.reason;
  // One request is left over from the first part. The loop may add six at most: the original
  // request and the five redirects followed after it.
  EXPECT_LE(svc->Requests().size(), 1u + 6u);

  // A redirect to a file address must end in failure with nothing of the file in the reply,
  // neither as bytes nor as text.
  svc->SetMode(Mode::kRedirectFile);
  const HttpReply& file = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_FALSE(file.ok);
  EXPECT_TRUE(file.body.empty());
  EXPECT_TRUE(file.text.empty());
}

TEST(HttpClient, QueryValuesArriveWholeWhateverTheyHold) {
  auto svc = qv::test::StartWebService();
  // Each of these characters means something in a query: a bare & would start a new parameter, #
  // would cut the rest off, and + or % would be decoded into something else.
  const std::string nick_utf8 = "a&b=c#d%e+f g\xC3\xA0";  // ends in "à"
  const std::string password_utf8 = "p&w=1#2%3+4 5";
  svc->AddPlayer(nick_utf8, password_utf8);
  HttpClient client;
  // The URL function takes Windows-1252, so the final letter goes in as the single byte E0, yet
  // the service is expected to report it as the UTF-8 pair C3 A0 again.
  const HttpReply& r =
      Fetch(client, EnterPswUrl(svc->Base(), qv::net::Utf8ToCp1252(nick_utf8), qv::net::Utf8ToCp1252(password_utf8)));
  EXPECT_TRUE(LoginAccepted(r)) << r.text << r.reason;
  auto seen = svc->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].page, "enter-psw.asp");
  // Exactly two parameters, in order: an ampersand that was not escaped would have made a third.
  ASSERT_EQ(seen[0].params.size(), 2u);
  EXPECT_EQ(seen[0].params[0], std::make_pair(std::string("UID"), nick_utf8));
  EXPECT_EQ(seen[0].params[1], std::make_pair(std::string("PSW"), password_utf8));
}

TEST(HttpClient, SqlInANickIsOnlyText) {
  auto svc = qv::test::StartWebService();
  HttpClient client;
  for (const char* nick : {"x' OR '1'='1", "Anonimo' --", "Anonimo'; DELETE FROM players; --"}) {
    const HttpReply& r = Fetch(client, EnterPswUrl(svc->Base(), nick, "907153' OR '1'='1"));
    EXPECT_FALSE(LoginAccepted(r)) << nick;
  }
  // The genuine account must still log in afterwards, which shows that the DELETE in the last nick
  // was never carried out.
  EXPECT_TRUE(LoginAccepted(Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"))));
}

TEST(HttpClient, AnUnreachableServiceFailsWithAReasonNamingTheHostAndNotTheQuery) {
  HttpClient client;
  const int port = UnusedPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/quarvex/";
  const HttpReply& r = Fetch(client, EnterPswUrl(base, "Anonimo", "secret907"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.empty());
  EXPECT_NE(r.reason.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.reason;
  // The reason may be shown or logged, so it must hold neither the password nor the page name,
  // only the host and port.
  EXPECT_EQ(r.reason.find("secret907"), std::string::npos) << r.reason;
  EXPECT_EQ(r.reason.find("enter-psw"), std::string::npos) << r.reason;
}

TEST(HttpClient, AStalledServiceTimesOutAndTheControlIsReadyAgain) {
  auto svc = qv::test::StartWebService(qv::test::InMode(Mode::kStall));
  HttpClient client;
  client.SetTimeouts(2000, 1500);
  // This request is still under way when Fetch below starts another on the same client, so the
  // test also covers replacing a pending navigation.
  client.Navigate(EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_NE(client.ReadyState(), qv::net::kReadyComplete);
  auto start = std::chrono::steady_clock::now();
  const HttpReply& r = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  auto took = std::chrono::steady_clock::now() - start;
  // A wide bound: it tells a timeout from a hang on a slow machine and does not measure the limits
  // set above.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(client.ReadyState(), qv::net::kReadyComplete);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("no reply in time"), std::string::npos) << r.reason;
}

TEST(HttpClient, AReplyOverItsCapIsAFailure) {
  auto svc = qv::test::StartWebService(qv::test::InMode(Mode::kHuge));
  HttpClient client;
  // No cap is passed here, so Fetch's default applies; the second fetch passes the page cap. The
  // huge reply has to exceed both.
  const HttpReply& small = Fetch(client, EnterPswUrl(svc->Base(), "Anonimo", "907153"));
  EXPECT_FALSE(small.ok);
  // An oversized reply is dropped whole; a truncated body is not handed over.
  EXPECT_TRUE(small.body.empty());
  EXPECT_NE(small.reason.find("too large"), std::string::npos) << small.reason;
  const HttpReply& page = Fetch(client, qv::online::NewRecordUrl(svc->Base(), "x;"), qv::net::kPageReplyCap);
  EXPECT_FALSE(page.ok);
  EXPECT_NE(page.reason.find("too large"), std::string::npos) << page.reason;
}

TEST(HttpClient, StopLeavesTheControlReadyWithAFailedReply) {
  auto svc = qv::test::StartWebService(qv::test::InMode(Mode::kStall));
  HttpClient client;
  client.Navigate(qv::online::ListUrl(svc->Base()));
  // Gives the request a chance to get under way before it is stopped. The service stalls, so the
  // failure cannot come from a reply.
  client.Poll(20);
  client.Stop();
  EXPECT_EQ(client.ReadyState(), qv::net::kReadyComplete);
  EXPECT_FALSE(client.Reply().ok);
}

TEST(HttpClient, CookiesAreSharedByEveryClientOfTheRun) {
  httplib::Server server;
  server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc123; Path=/");
    res.set_content("set", "text/plain");
  });
  server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // In seconds: keeps the server from waiting long on idle connections when it is stopped.
  server.set_keep_alive_timeout(1);
  const int port = server.bind_to_any_port("127.0.0.1");
  // The port is already bound here, so it is known before the thread runs. The loop below waits
  // until the server is running, so that the stop at the end takes effect.
  std::thread run([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  {
    // Two separate clients: the cookie set through the first must arrive with the second one's
    // request. Their scope ends before the server is stopped, so no client outlives it.
    HttpClient login, records;
    EXPECT_EQ(Fetch(login, base + "/set").text, "set");
    // Only the name and value go back to the server; the Path attribute is for the client alone.
    EXPECT_EQ(Fetch(records, base + "/echo").text, "session=abc123");
  }
  server.stop();
  run.join();
}

TEST(WebService, AnswersOnlyGetOnItsThreePages) {
  auto svc = qv::test::StartWebService();
  HttpClient client;
  const std::string host = svc->Base().substr(0, svc->Base().size() - std::string("/quarvex/").size());
  // Each address has one thing wrong: an unknown page, a known page outside the directory, a list
  // without its Type, a list with another Type, and a new record without its data.
  for (const std::string& url : {host + "/quarvex/other.asp", host + "/enter-psw.asp?UID=a&PSW=b",
                                 host + "/quarvex/list.asp", host + "/quarvex/list.asp?Type=put",
                                 host + "/quarvex/new-record.asp"}) {
    const HttpReply& r = Fetch(client, url);
    EXPECT_EQ(r.status, 404) << url;
  }
  // "-1:" is the answer as long as no race server has been set.
  EXPECT_EQ(Fetch(client, qv::online::ListUrl(svc->Base())).text, "-1:");
  svc->SetRaceServer("7000:127.0.0.1");
  EXPECT_EQ(Fetch(client, qv::online::ListUrl(svc->Base())).text, "7000:127.0.0.1");
}

TEST(WebService, RecordsAreStoredAsTheyArriveAndShownAsText) {
  auto svc = qv::test::StartWebService();
  HttpClient client;
  const std::string hostile = "<script>alert(1)</script>'); DROP TABLE records; --;Car & co;";
  const std::string zero = "Anonimo;Car;26.12.2026;0,000;0;00.00.00:000;0;00.00.00:000;1;0;0,000;1;";
  for (const std::string& rec : {hostile, zero}) {
    const HttpReply& r = Fetch(client, qv::online::NewRecordUrl(svc->Base(), rec), qv::net::kPageReplyCap);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_NE(r.content_type.find("windows-1252"), std::string::npos);
  }
  EXPECT_EQ(svc->Records(), (std::vector<std::string>{hostile, zero}));
  // This is the reply to the second record, so finding the first one in it shows that the page
  // lists earlier records too.
  const HttpReply& page = client.Reply();
  std::string raw(page.body.begin(), page.body.end());
  // The raw bytes must hold the markup escaped; the rendered text further down must show it
  // decoded again, as the player typed it.
  EXPECT_EQ(raw.find("<script>"), std::string::npos);
  EXPECT_NE(raw.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(raw.find("Car &amp; co"), std::string::npos);
  EXPECT_NE(page.text.find("<script>alert(1)</script>"), std::string::npos) << page.text;
  EXPECT_NE(page.text.find("Car & co"), std::string::npos);
  EXPECT_NE(page.text.find("0,000"), std::string::npos);
}

}  // namespace
