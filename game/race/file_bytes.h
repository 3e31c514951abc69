#pragma once
// What the road and camera file readers share: a missing file reads as empty, and a value the
// data ends before reads as 0 (the game reads these files without checking their size).
#include <cstdint>
#include <filesystem>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/sys/binary_io.h"
#include "platform/sys/numeric.h"

namespace qv::game {

// The bytes of the file at `path`, none when it does not exist; it is never created. A file
// that exists but cannot be read throws qv::Error.
inline std::vector<uint8_t> ReadBytesIfPresent(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  return sys::ReadFileBytes(path);
}

// Reads little-endian values one after another from `offset` on; one that the data ends before
// reads as 0.
class ZeroFillReader {
 public:
  ZeroFillReader(std::span<const uint8_t> bytes, size_t offset) : bytes_(bytes), pos_(offset) {}
  Int ReadInt() { return Read<Int>(); }
  Long ReadLong() { return Read<Long>(); }
  Single ReadSingle() { return Read<Single>(); }

 private:
  template <typename T>
  T Read() {
    size_t at = pos_;
    pos_ += sizeof(T);
    if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) return T{};
    sys::BinaryReader r(bytes_.subspan(at, sizeof(T)));
    if constexpr (std::is_same_v<T, Int>)
      return r.ReadInt();
    else if constexpr (std::is_same_v<T, Single>)
      return r.ReadSingle();
    else
      return r.ReadLong();
  }
  std::span<const uint8_t> bytes_;
  size_t pos_;
};

}  // namespace qv::game
