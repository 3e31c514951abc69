#pragma once
// The default game folder the build wrote (QV_GAME_DIR) and the meshes linked into the program,
// with small helpers to look into them. Files are read once and kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rm/xfile.h"
#include "platform/sys/binary_io.h"
#include "platform/sys/paths.h"
#include "platform/sys/resources.h"

namespace qv::gamegen::test {

inline std::filesystem::path GameDir() { return QV_GAME_DIR; }

struct Blob {
  std::vector<uint8_t> bytes;
};

// A file of the game folder by its Windows-style name, matched as the game's resolver matches
// it; nullptr when there is none.
inline const Blob* FindFile(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Blob>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second.get();
  std::filesystem::path p = qv::sys::ResolvePath(GameDir(), name);
  std::unique_ptr<Blob> b;
  if (std::filesystem::is_regular_file(p)) b = std::make_unique<Blob>(Blob{qv::sys::ReadFileBytes(p)});
  return (cache[name] = std::move(b)).get();
}

// A linked mesh resource; nullptr when the program holds none.
inline const Blob* FindMesh(const std::string& type, const std::string& name) {
  static std::map<std::string, std::unique_ptr<Blob>> cache;
  std::string key = type + "/" + name;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<Blob> b;
  if (auto bytes = qv::sys::FindResource(type, name)) b = std::make_unique<Blob>(Blob{{bytes->begin(), bytes->end()}});
  return (cache[key] = std::move(b)).get();
}

inline qv::rm::XMesh Parse(const std::vector<uint8_t>& bytes, const std::string& name) {
  return qv::rm::ParseXFile(std::span<const uint8_t>(bytes), name);
}

}  // namespace qv::gamegen::test
