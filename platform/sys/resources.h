#pragma once
// Resources linked into the executable: bytes found by a type and a name, as a program finds its
// own resources. The program links a table of them, which registers itself at start-up; this
// layer holds only the lookup. Types and names match without regard to case, as resource names do.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::sys {

struct ResourceEntry {
  const char* type;
  const char* name;
  std::span<const uint8_t> bytes;
};

// Makes `table` the program's resources and returns the table it replaces (empty at first). The
// entries must live as long as they are registered.
std::span<const ResourceEntry> RegisterResources(std::span<const ResourceEntry> table);

// The registered table, in its own order.
std::span<const ResourceEntry> RegisteredResources();

// The bytes of resource (type, name), or nothing when the program holds no such resource.
std::optional<std::span<const uint8_t>> FindResource(std::string_view type, std::string_view name);

}  // namespace qv::sys
