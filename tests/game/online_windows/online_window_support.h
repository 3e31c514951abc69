#pragma once
// What the online windows' suites share: the window layer with its test driver, a fresh user
// config folder, a game folder whose online settings name the substitute web service started
// on 127.0.0.1 for the test, and a port where nothing listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "game/data/mod_declare_var.h"
#include "game/online/online_settings.h"
#include "platform/sys/clock.h"
#include "platform/sys/numeric.h"
#include "platform/sys/user_settings.h"
#include "platform/ui/driver.h"
#include "support/temp_dir.h"
#include "tests/platform/net/web_test_support.h"

namespace qv::test {

inline int UnusedPort() {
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

class OnlineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(qv::online::kWebBaseOverride);
    qv::SetDecimalSeparator('.');
    qv::SetDateSeparator('/');
    qv::SetTimeSeparator(':');
    sys::SetClock(&clock);
    ui::Install();
    driver = std::make_unique<ui::Driver>();
    driver->UseClock(&clock, 0.01);
    svc = StartWebService();
    store = std::make_unique<sys::UserSettings>(config.path() / "quarvex");
    modDeclareVar::WebBase = svc->Base();
    modDeclareVar::NickName.clear();
  }
  void TearDown() override {
    driver.reset();
    ui::Uninstall();
    ui::ResetProgramEnded();
    sys::SetClock(nullptr);
    svc.reset();
  }
  // The game folder's online settings, as the default game folder writes them.
  void WriteOnlineSettings(const std::string& web_base, const char* default_password = "907153") {
    qv::online::OnlineSettings s;
    s.WebBase = web_base;
    if (default_password) s.DefaultPassword = default_password;
    std::ofstream(game.path() / qv::online::kOnlineSettingsFile) << qv::online::EncodeOnlineSettings(s);
  }
  sys::FakeClock clock{100.0};
  std::unique_ptr<ui::Driver> driver;
  std::unique_ptr<websvc::WebService> svc;
  TempDir config;
  TempDir game;
  std::unique_ptr<sys::UserSettings> store;
};

}  // namespace qv::test
