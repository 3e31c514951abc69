/*
 * Checks the online settings from text to use: encoding and parsing, reading the file from a
 * folder with an environment override on top, and judging the web address. An absent password is
 * kept apart from an empty one by an optional. The override test changes the process environment,
 * so it saves the old value and restores it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "game/online/online_settings.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qv::online;

// The span only points into the string, so it must be used before that string goes away.
std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(OnlineSettings, ReadBackWhatIsWrittenAndSkipOtherLines) {
  OnlineSettings s{"http://127.0.0.1:8642/quarvex/", "907153"};
  OnlineSettings back = ParseOnlineSettings(Bytes(EncodeOnlineSettings(s)));
  EXPECT_EQ(back.WebBase, s.WebBase);
  EXPECT_EQ(back.DefaultPassword, s.DefaultPassword);

  // Blanks around WebBase are dropped, but those in the password belong to it; only its line
  // ending goes.
  OnlineSettings odd = ParseOnlineSettings(Bytes("; note\r\nnonsense\r\n WebBase = https://h/quarvex/ \r\n"
                                                 "DefaultPassword= a b \r\n# DefaultPassword=x\r\n"));
  EXPECT_EQ(odd.WebBase, "https://h/quarvex/");
  EXPECT_EQ(odd.DefaultPassword, " a b ");
  EXPECT_EQ(ParseOnlineSettings(Bytes("WebBase=http://h/quarvex/\n")).DefaultPassword, std::nullopt);
}

TEST(OnlineSettings, TheEnvironmentOverridesWebBaseForOneRunWithoutWriting) {
  qv::test::TempDir dir;
  const std::string text = "WebBase=http://127.0.0.1:1/quarvex/\nDefaultPassword=907153\n";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first read.
  std::ofstream(dir.path() / kOnlineSettingsFile) << text;
  const char* old = std::getenv(kWebBaseOverride);
  // Copied, because the later setenv and unsetenv calls may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  ::unsetenv(kWebBaseOverride);
  EXPECT_EQ(ReadOnlineSettings(dir.path()).WebBase, "http://127.0.0.1:1/quarvex/");
  ::setenv(kWebBaseOverride, "http://127.0.0.1:2/quarvex/", 1);
  OnlineSettings s = ReadOnlineSettings(dir.path());
  EXPECT_EQ(s.WebBase, "http://127.0.0.1:2/quarvex/");
  EXPECT_EQ(s.DefaultPassword, "907153");
  std::ifstream in(dir.path() / kOnlineSettingsFile);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
  qv::test::TempDir empty;
  EXPECT_EQ(ReadOnlineSettings(empty.path()).DefaultPassword, std::nullopt);
  if (old) ::setenv(kWebBaseOverride, saved.c_str(), 1);
  else ::unsetenv(kWebBaseOverride);
}

// CheckWebBase returns an empty string for a good address and otherwise a message that names the
// setting.
TEST(OnlineSettings, OnlyWebAddressesAreAccepted) {
  for (const char* ok : {"http://127.0.0.1:8642/quarvex/", "https://example.org/quarvex/", "HTTP://h/quarvex/"})
    EXPECT_EQ(CheckWebBase(ok), "") << ok;
  for (const char* bad : {"", "file:///etc/", "ftp://h/quarvex/", "javascript:x", "127.0.0.1/quarvex/"})
    EXPECT_NE(CheckWebBase(bad).find("WebBase"), std::string::npos) << bad;
}

}  // namespace
