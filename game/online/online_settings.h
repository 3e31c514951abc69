#pragma once
// The program's online settings, a small text file in the game folder: `WebBase`, the web
// service's base address (its path is "/quarvex/"), and `DefaultPassword`, the anonymous
// player's password. QUARVEX_WEB_BASE overrides `WebBase` for one run without writing anything.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::online {

inline constexpr const char* kOnlineSettingsFile = "Online.ini";
inline constexpr const char* kWebBaseOverride = "QUARVEX_WEB_BASE";

struct OnlineSettings {
  std::string WebBase;
  std::optional<std::string> DefaultPassword;  // missing: the password box starts empty
};

// "Name=value" lines; blank lines and lines starting with ";" or "#" are skipped, a later line
// wins, values keep their blanks. Reads outside bytes: safe on any input.
OnlineSettings ParseOnlineSettings(std::span<const uint8_t> bytes);
std::string EncodeOnlineSettings(const OnlineSettings& s);

// The settings of the game folder (nothing set when the file is missing), with the override
// of QUARVEX_WEB_BASE applied to WebBase.
OnlineSettings ReadOnlineSettings(const std::filesystem::path& game_folder);

// Empty when the address may be used; else the message naming the setting (only http and
// https are accepted).
std::string CheckWebBase(std::string_view web_base);

}  // namespace qv::online
