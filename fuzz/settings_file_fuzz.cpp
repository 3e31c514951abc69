// The settings file "SetUp": decoded, then put inside its ranges as the start window does.
#include <algorithm>
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "game/frontend/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const std::span<const uint8_t> bytes(data, size);
    qv::game::SettingsRecord r = qv::game::DecodeSettings(bytes);
    // The record is the file's first 116 bytes, zero-filled: nothing more, nothing less.
    const std::vector<uint8_t> again = qv::game::EncodeSettings(r);
    if (again.size() != qv::game::kSettingsBytes) qv::fuzz::Broken("the record does not encode to 116 bytes");
    const size_t kept = std::min(size, qv::game::kSettingsBytes);
    if (!std::equal(again.begin(), again.begin() + long(kept), bytes.begin()) ||
        std::any_of(again.begin() + long(kept), again.end(), [](uint8_t b) { return b != 0; }))
      qv::fuzz::Broken("the record does not encode back to the bytes read");
    const qv::game::SettingsLimits limits{3, 20, 4};
    qv::game::ValidateSettings(r, limits);
    // A record already inside its ranges has nothing left to replace.
    qv::game::SettingsRecord checked = r;
    if (!qv::game::ValidateSettings(checked, limits).empty() || !(checked == r))
      qv::fuzz::Broken("a validated record is changed by a second validation");
    qv::fuzz::Accepted();
  } catch (const qv::Error& e) {
    qv::fuzz::Refused(e);
  }
  return 0;
}
