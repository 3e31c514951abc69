#pragma once
// The meshes linked into the program: resource type ("CAR" or "RACE") and name -> bytes.
// The generator (qv_gamegen) writes the registry's source at build time; link the library
// qv_mesh_resources to use it. Names match without regard to case, as resource names do.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv::res {

struct ResourceEntry {
  const char* type;
  const char* name;
  std::span<const uint8_t> bytes;
};

// Every linked resource, in the generator's order.
const std::vector<ResourceEntry>& AllResources();

// The bytes of resource (type, name), or nothing when the program holds no such resource.
std::optional<std::span<const uint8_t>> FindResource(std::string_view type, std::string_view name);

}  // namespace qv::res
