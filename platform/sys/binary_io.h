#pragma once
// Little-endian binary records as the game's files store them: Int (2 bytes), Long (4),
// Single (4), fixed-length ANSI texts padded with blanks, and texts stored as an unsigned 16-bit
// byte count followed by the bytes. Packed, no alignment gaps. Every read is bounds-checked.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"

namespace qv::sys {

// A read that runs past the end of the data, with the offset at which it was attempted.
class ShortRead : public Error {
 public:
  ShortRead(size_t offset, size_t wanted, size_t available);
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
};

class BinaryReader {
 public:
  explicit BinaryReader(std::span<const uint8_t> data) : data_(data) {}

  int16_t ReadInt();
  int32_t ReadLong();
  float ReadSingle();
  double ReadDouble();
  uint8_t ReadByte();
  // Exactly n bytes, kept as they are (blanks included).
  std::string ReadFixed(size_t n);
  // A 16-bit byte count, then that many bytes; the count is checked against what is left.
  std::string ReadText16();
  void ReadBytes(void* out, size_t n);
  void Skip(size_t n);

  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  const uint8_t* Take(size_t n);
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

class BinaryWriter {
 public:
  void WriteInt(int16_t v);
  void WriteLong(int32_t v);
  void WriteSingle(float v);
  void WriteDouble(double v);
  void WriteByte(uint8_t v);
  // Exactly n bytes: cut to n, or padded with blanks.
  void WriteFixed(std::string_view s, size_t n);
  // Throws Error(kErrOverflow) for a text over 65535 bytes.
  void WriteText16(std::string_view s);
  void WriteBytes(const void* p, size_t n);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a whole file. Never creates it: a missing file throws Error(kErrFileNotFound) naming it.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Replaces `path` whole or not at all: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the target. An existing target keeps its mode, and a
// symbolic link is followed so that the file it names is replaced, not the link. The temporary
// file is removed on every failure path. Throws Error naming the file on failure.
void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// For private files (the per-user settings and key): `mode` is given to the file whether or not
// it existed, and with `no_follow` a symbolic link at `path` is replaced by the file itself, so
// that nothing is ever written through a link.
struct AtomicWriteOptions {
  int mode = -1;  // -1: as above (kept, or from the umask)
  bool no_follow = false;
};
void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                     const AtomicWriteOptions& options);

// Trims blanks (spaces only) from both ends, as the game trims fixed-length texts.
std::string TrimBlanks(std::string_view s);

}  // namespace qv::sys
