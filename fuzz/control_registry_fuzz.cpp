// The per-user control registry file: every key it names is looked up as a class identity, a
// ProgID and a type library, as hosts and the libraries' registration look them up.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "platform/com/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::MemFile file({data, size});
  qv::com::SetRegistryPath(file.path());
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> keys;
  for (size_t at = 0; keys.size() < 4 && (at = text.find('[', at)) != std::string_view::npos; ++at) {
    size_t sp = text.find(' ', at), end = text.find(']', at);
    if (sp == std::string_view::npos || end == std::string_view::npos || sp > end) continue;
    keys.emplace_back(text.substr(sp + 1, end - sp - 1));
  }
  bool found = false;
  for (const std::string& key : keys) {
    if (auto g = qv::com::Guid::Parse(key)) {
      if (auto c = qv::com::FindClass(*g)) found = found || c->clsid == *g;
      if (auto t = qv::com::FindTypeLib(*g)) found = found || t->id == *g;
    }
    if (auto c = qv::com::FindProgId(key)) found = true;
  }
  if (found) qv::fuzz::Accepted();
  qv::com::SetRegistryPath({});
  return 0;
}
