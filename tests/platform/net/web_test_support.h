#pragma once
// The substitute web service on 127.0.0.1 and a free port, run inside the test, and a wait for
// a client's request that lets the test fail rather than hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>

#include "platform/net/http_client.h"
#include "tools/webservice/web_service.h"

namespace qv::test {

inline std::unique_ptr<qv::websvc::WebService> StartWebService(qv::websvc::ServiceOptions options = {}) {
  // A proxy of the machine's environment must not stand between the test and its own service.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  if (!options.default_password) options.default_password = "907153";
  auto svc = std::make_unique<qv::websvc::WebService>(options);
  svc->Bind("127.0.0.1", 0);
  svc->Start();
  return svc;
}

inline qv::websvc::ServiceOptions InMode(qv::websvc::Mode mode, std::string redirect_base = {}) {
  qv::websvc::ServiceOptions o;
  o.mode = mode;
  o.redirect_base = std::move(redirect_base);
  return o;
}

inline const qv::net::HttpReply& Fetch(qv::net::HttpClient& client, const std::string& url,
                                       size_t cap = qv::net::kSmallReplyCap) {
  client.Navigate(url, cap);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (client.Busy() && std::chrono::steady_clock::now() < until) client.Poll(50);
  EXPECT_FALSE(client.Busy()) << "the request did not end";
  return client.Reply();
}

}  // namespace qv::test
