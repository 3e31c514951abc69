#include "platform/sys/resources.h"

#include <cctype>

namespace qv::sys {

namespace {

std::span<const ResourceEntry>& Table() {
  // Reached from the start-up registration of a table in another file, so it must exist
  // before any static of this one.
  static std::span<const ResourceEntry> table;
  return table;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::span<const ResourceEntry> RegisterResources(std::span<const ResourceEntry> table) {
  const auto previous = Table();
  Table() = table;
  return previous;
}

std::span<const ResourceEntry> RegisteredResources() { return Table(); }

std::optional<std::span<const uint8_t>> FindResource(std::string_view type, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const ResourceEntry& e : Table())
    if (SameText(e.type, type) && SameText(e.name, name)) return e.bytes;
  return std::nullopt;
}

}  // namespace qv::sys
