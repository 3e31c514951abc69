#pragma once
// The nick and password remembered for the user: application "Quarvex", section "Settings",
// keys "UID" and "PSW" of the per-user settings store, "PSW" protected under the user's key.
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/sys/user_settings.h"

namespace qv::online {

inline constexpr const char* kAnonymousNick = "Anonimo";

struct StoredLogin {
  std::string uid;
  std::string psw;
};

// The stored nick ("Anonimo" when missing or empty) and password (the default password when
// missing or empty; a stored value that does not open under the user's key is taken as plain
// text). With no default password the box starts empty and `log` says the setting is missing.
StoredLogin LoadStoredLogin(const qv::sys::UserSettings& store, const std::optional<std::string>& default_password,
                            std::ostream* log = nullptr);

// Stores both. The password is stored protected only: when no key can be made or read it is
// not stored at all and `log` says why. Throws qv::Error when the nick cannot be stored.
void SaveStoredLogin(qv::sys::UserSettings& store, const StoredLogin& login, std::ostream& log);

}  // namespace qv::online
