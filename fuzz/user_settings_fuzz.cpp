// The per-user settings file's text, and the protected values stored in it. The input's first
// byte chooses: even, the text (read, written and read back); odd, a protected value opened
// under a fixed key (the rest of the input after the key's 32 bytes).
#include "fuzz/fuzz_support.h"
#include "platform/sys/user_settings.h"

namespace {

// The entries as the file is written: each section once, where it first appears, with all its
// entries in their order (a section that comes back later in a file is joined to its first).
std::vector<qv::sys::SettingEntry> Grouped(const std::vector<qv::sys::SettingEntry>& entries) {
  std::vector<qv::sys::SettingEntry> out;
  std::vector<bool> taken(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (taken[i]) continue;
    for (size_t j = i; j < entries.size(); ++j)
      if (!taken[j] && entries[j].section == entries[i].section) {
        taken[j] = true;
        out.push_back(entries[j]);
      }
  }
  return out;
}

bool Same(const std::vector<qv::sys::SettingEntry>& a, const std::vector<qv::sys::SettingEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    const std::span<const uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
      const std::vector<qv::sys::SettingEntry> entries = qv::sys::ParseSettingsText(rest);
      const std::string text = qv::sys::SerialiseSettings(entries);
      const std::vector<qv::sys::SettingEntry> back =
          qv::sys::ParseSettingsText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      if (!Same(Grouped(entries), back)) qv::fuzz::Broken("the entries do not read back unchanged");
      if (!entries.empty()) qv::fuzz::Accepted();
    } else {
      if (rest.size() < 32) return 0;
      const std::string_view stored(reinterpret_cast<const char*>(rest.data() + 32), rest.size() - 32);
      std::optional<std::string> plain = qv::sys::UnprotectWithKey(stored, rest.first(32));
      if (plain) {
        if (plain->size() > stored.size()) qv::fuzz::Broken("the plain text is longer than the protected value");
        qv::sys::WipeSecret(*plain);
        qv::fuzz::Accepted();
      }
    }
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
