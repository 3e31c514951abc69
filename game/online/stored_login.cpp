/*
 * Loads and saves the remembered nick and password through the per-user settings store. Loading
 * fills each gap with a fallback; saving seals the password before anything of it is written.
 */
#include "game/online/stored_login.h"

#include <ostream>

namespace qv::online {

StoredLogin LoadStoredLogin(const qv::sys::UserSettings& store, const std::optional<std::string>& default_password,
                            std::ostream* log) {
  StoredLogin out;
  // A missing key becomes an empty text, so one test below covers both cases.
  out.uid = store.Get("Quarvex", "Settings", "UID").value_or("");
  if (std::optional<std::string> psw = store.Get("Quarvex", "Settings", "PSW"))
    out.psw = store.Unprotect(*psw).value_or(*psw);
  if (out.uid.empty()) out.uid = kAnonymousNick;
  // Also reached when the stored value opens to an empty text. A default that is set but empty
  // logs nothing.
  if (out.psw.empty()) {
    out.psw = default_password.value_or("");
    if (!default_password && log) *log << "The setting DefaultPassword is missing: the password box starts empty.\n";
  }
  return out;
}

void SaveStoredLogin(qv::sys::UserSettings& store, const StoredLogin& login, std::ostream& log) {
  store.Save("Quarvex", "Settings", "UID", login.uid);
  std::string why;
  if (std::optional<std::string> sealed = store.Protect(login.psw, &why))
    store.Save("Quarvex", "Settings", "PSW", *sealed);
  else
    log << "The password is not remembered: " << why << "\n";
}

}  // namespace qv::online
