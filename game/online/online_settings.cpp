/*
 * Reads and writes the settings text and checks the web address. ReadOnlineSettings starts from an
 * empty struct, fills it through ParseOnlineSettings when the file exists, and applies the
 * environment variable last so that it wins over the file. CheckWebBase stands apart: neither
 * reading nor parsing calls it.
 */
#include "game/online/online_settings.h"

#include <cctype>
#include <cstdlib>

#include "platform/sys/binary_io.h"

namespace qv::online {

OnlineSettings ParseOnlineSettings(std::span<const uint8_t> bytes) {
  OnlineSettings s;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line without a newline, end is text.size(), so pos lands one past it and the loop
    // ends.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = qv::sys::TrimBlanks(line.substr(0, eq));
    // Only the first "=" splits the line: "DefaultPassword=a=b" gives "a=b".
    std::string value(line.substr(eq + 1));
    if (name == "WebBase") s.WebBase = qv::sys::TrimBlanks(value);
    else if (name == "DefaultPassword") s.DefaultPassword = value;
  }
  return s;
}

std::string EncodeOnlineSettings(const OnlineSettings& s) {
  std::string out = "; Quarvex online settings\n";
  out += "; WebBase: the web service's base address. Plain http carries the password in clear.\n";
  out += "WebBase=" + s.WebBase + "\n";
  // A password that is set but empty is still written, so it reads back as set, not as missing.
  if (s.DefaultPassword) out += "DefaultPassword=" + *s.DefaultPassword + "\n";
  return out;
}

OnlineSettings ReadOnlineSettings(const std::filesystem::path& game_folder) {
  OnlineSettings s;
  std::error_code ec;
  const std::filesystem::path file = game_folder / kOnlineSettingsFile;
  if (std::filesystem::is_regular_file(file, ec)) s = ParseOnlineSettings(qv::sys::ReadFileBytes(file));
  if (const char* env = std::getenv(kWebBaseOverride); env && *env) s.WebBase = qv::sys::TrimBlanks(env);
  return s;
}

std::string CheckWebBase(std::string_view web_base) {
  std::string lower;
  for (char c : web_base.substr(0, 8)) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return {};
  if (web_base.empty()) return "The setting WebBase is missing: the web service cannot be reached.";
  return "The setting WebBase must be an http or https address.";
}

}  // namespace qv::online
