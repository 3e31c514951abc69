/*
 * Looks up a linked resource by type and name in a straight scan of AllResources; the first entry
 * that matches both wins, and its span is returned without copying the bytes here.
 */
#include "tools/gamegen/mesh_resources.h"

#include <cctype>

namespace qv::res {

namespace {
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::optional<std::span<const uint8_t>> FindResource(std::string_view type, std::string_view name) {
  for (const ResourceEntry& e : AllResources())
    if (SameText(e.type, type) && SameText(e.name, name)) return e.bytes;
  return std::nullopt;
}

}  // namespace qv::res
