#pragma once
// The current user's settings store: values by application, section and key, kept in an INI
// file in the user's config folder, and the per-user data protection that keeps a secret in that
// store readable by this user alone (libsodium's secretbox under a key file of the user's).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"

namespace qv::sys {

// The user's config folder for the program: $XDG_CONFIG_HOME/quarvex when that is an absolute
// path, else $HOME/.config/quarvex, else the same under the home folder of the user's account
// entry. Never the temporary folder: with no home at all this throws Error. Nothing is created.
std::filesystem::path UserConfigFolder();

// Makes `folder` (mode 0700; its parents with the default mode) or, when it exists, checks that
// it is a directory owned by the user and not a symbolic link, and sets it to 0700. Throws Error
// saying why the folder is refused.
void PreparePrivateFolder(const std::filesystem::path& folder);

// One entry of the settings file.
struct SettingEntry {
  std::string section;  // "<application>\<section>"
  std::string key;
  std::string value;
};

// Reads the settings file's text. Lines that are not a section head or a "key=value" line under
// one are skipped; escapes that do not decode are taken as they stand.
std::vector<SettingEntry> ParseSettingsText(std::span<const uint8_t> bytes);
// The file's text: every byte outside printable ASCII, and the characters that would end a
// name, are escaped, so any value reads back unchanged and none can make another key.
std::string SerialiseSettings(const std::vector<SettingEntry>& entries);

class UserSettings {
 public:
  // The store in `folder` (the user's config folder by default).
  UserSettings();
  explicit UserSettings(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "settings.ini"; }

  // The stored value, or nothing when the key, the file or a usable folder is missing.
  std::optional<std::string> Get(std::string_view app, std::string_view section, std::string_view key) const;
  // Stores the value (mode 0600, never through a link). Throws Error when the folder is refused
  // or the file cannot be written.
  void Save(std::string_view app, std::string_view section, std::string_view key, std::string_view value);

  // The protected form of `plain` under the user's key ("v1:" and the sealed bytes), made on
  // first use. Nothing when no key can be made or read; `why` then says why.
  std::optional<std::string> Protect(std::string_view plain, std::string* why = nullptr);
  // The plain text of a protected value; nothing when it is not one, or does not open under the
  // user's key (another key, altered bytes).
  std::optional<std::string> Unprotect(std::string_view stored) const;

 private:
  std::filesystem::path KeyFile() const { return folder_ / "user.key"; }
  std::optional<std::vector<uint8_t>> ReadKey(std::string* why) const;

  std::filesystem::path folder_;
};

// Opens a protected value under an explicit 32-byte key: for readers of outside bytes (and
// their fuzz targets) that have no key file.
std::optional<std::string> UnprotectWithKey(std::string_view stored, std::span<const uint8_t> key);

}  // namespace qv::sys
